/*
 * Keeps the card's transfer marker: a small file in the card's root whose text names the DCF
 * folder an export filled. Writing stages the text in a temporary file and removes any old marker.
 * It then copies the staging file into the root as a pending file, which is flushed and published
 * under the marker's name, and the root is flushed too. Reading opens the marker through the
 * rooted tree and refuses anything over kK2MaxTransferMarkerBytes or not of the form "/" + DCF
 * root + "/" + DCF folder name; K2FindMarkedFolder then checks what stands at that path. Refusals
 * are recorded with XpRecordSysRefusal so a failure line can name the marker and the reason.
 */
#include "accessor/task/helpers/K2TransferMarker.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "camerastore/dcf/XpDCFNames.h"
#include "platform/fs/XpDirectoryOperations.h"
#include "platform/fs/XpFile.h"
#include "platform/fs/XpFileOperations.h"
#include "platform/fs/XpFileTransfer.h"
#include "platform/fs/XpTreeFolder.h"
#include "platform/fs/XpPendingFile.h"
#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/fs/XpTempFiles.h"
#include "platform/path/XpPath.h"
#include "platform/result/XpResultTranslation.h"
#include "platform/shell/XpSpecialFolder.h"
#include "platform/text/XpStringA.h"

namespace {

// Count of digits in the number that makes each staging file's name unique.
constexpr uint32_t kStagingDigits = 8;
// Reasons appended to a path in a refusal; kNotDcfFolder starts with a comma because it follows
// the quoted marker text.
constexpr const char kIsLink[] = "is a link";
constexpr const char kNotFolder[] = "is not a folder";
constexpr const char kNotDcfFolder[] = ", not a DCF folder of the card";
// The bytes of a marker's text a failure line shows as they are.
constexpr unsigned char kFirstShown = 0x20;
constexpr unsigned char kLastShown = 0x7E;

// Writes text as multibyte bytes into path; an empty text writes no bytes. The file is closed even
// after a failed write, and the write's failure wins over the close's, so a close failure is
// reported only when the write went through.
[[nodiscard]] XpResult WriteText(const XpString& path, const XpString& text) {
  XpFile file;
  XpResult result = file.OpenPath(path, kXpOpenWrite);
  if (result != kXpOk) {
    return result;
  }
  const XpStringA bytes = text.ToMultiByte();
  uint64_t done = 0;
  if (bytes.GetLength() > 0) {
    result = file.Write(bytes.CStr(), static_cast<uint64_t>(bytes.GetLength()), &done);
  }
  const XpResult closed = file.Close();
  return result != kXpOk ? result : closed;
}

XpString RootOf(const XpRootedTree& card) { return XpString::FromUtf8(card.RootPath()); }

// The marker always sits directly in the card's root, under kK2TransferMarkerName.
XpString MarkerPathOf(const XpRootedTree& card) {
  return XpPathJoin(RootOf(card), kK2TransferMarkerName);
}

std::string Utf8(const XpString& path) { return path.ToMultiByte().ToStdString(); }

// A marker that is not one of ours: refused with why, for the failure line.
[[nodiscard]] XpResult RefuseMarker(const std::string& path, const std::string& reason) {
  // EINVAL and the reason are recorded as a refused read of path, and the caller gets
  // kXpErrInvalidFile as its result.
  XpRecordSysRefusal("read", path, EINVAL, reason);
  return kXpErrInvalidFile;
}

// The text in quotes as a failure line can show it: printable ASCII as it
// is, any other byte, the quote and the backslash as \xNN.
std::string Quoted(const std::string& text) {
  // Example: a"b followed by a line feed is shown as "a\x22b\x0A", so a failure line never carries
  // raw control bytes or an unbalanced quote.
  std::string shown = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= kFirstShown && byte <= kLastShown && c != '"' && c != '\\') {
      shown += c;
      continue;
    }
    char escaped[8];
    // The escape is four characters plus the NUL, well within the eight-byte buffer.
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    shown += escaped;
  }
  return shown + "\"";
}

// Only ASCII letters, digits and the underscore.
bool IsDcfNameByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The DCF folder's name in a marker's text "/DCIM/<name>"; empty for any
// other text.
XpString MarkedFolderName(const std::string& text) {
  const std::string prefix = "/" + Utf8(XpDCFGetRootName(kXpDCFRootImage)) + "/";
  // A text shorter than prefix compares unequal, so it is refused like any other mismatch.
  if (text.compare(0, prefix.size(), prefix) != 0) {
    return XpString();
  }
  const std::string name = text.substr(prefix.size());
  // Checking the bytes first keeps a nested path, a line end or a non-ASCII byte from reaching
  // XpDCFIsDirectoryName, since each fails IsDcfNameByte.
  if (!std::all_of(name.begin(), name.end(), IsDcfNameByte)) {
    return XpString();
  }
  const XpString wide = XpString::FromUtf8(name);
  return XpDCFIsDirectoryName(wide) ? wide : XpString();
}

// Reads up to size bytes of fd; a file that shrank gives what it held.
[[nodiscard]] XpResult ReadUpTo(int fd, size_t size, const std::string& path, std::string* text) {
  // The buffer is sized to the stat size first. A file that shrank since then ends the loop on a
  // zero-byte read and is cut to done; a file that grew is read only up to size.
  text->assign(size, '\0');
  XpSysCalls& calls = XpSysCalls::Current();
  size_t done = 0;
  while (done < size) {
    const ssize_t got = calls.Read(fd, text->data() + done, size - done);
    if (got < 0) {
      // A failed read ends at once, with errno turned into a result that names path.
      return XpResultFromErrno(errno, path.c_str());
    }
    if (got == 0) {
      break;
    }
    done += static_cast<size_t>(got);
  }
  text->resize(done);
  return kXpOk;
}

// The bytes of the card's marker; present false when there is none.
[[nodiscard]] XpResult ReadMarkerText(const XpRootedTree& card, std::string* text, bool* present) {
  *present = false;
  const XpString path = MarkerPathOf(card);
  int fd = -1;
  struct stat info {};
  // info carries the size that bounds the read below.
  const XpResult opened = card.OpenForReading(path, &fd, &info);
  // Both not-found results mean there is no marker: ok, with present still false.
  if (opened == kXpErrFileNotFound || opened == kXpErrPathNotFound) {
    return kXpOk;
  }
  if (opened != kXpOk) {
    return opened;
  }
  XpResult result = kXpOk;
  // The size is checked before reading, so an oversized file is never read: 65 bytes is refused,
  // 64 is read.
  if (info.st_size > kK2MaxTransferMarkerBytes) {
    result = RefuseMarker(Utf8(path), "is larger than a marker (" + std::to_string(info.st_size) +
                                          " bytes)");
  } else {
    result = ReadUpTo(fd, static_cast<size_t>(info.st_size), Utf8(path), text);
  }
  (void)XpSysCalls::Current().Close(fd);  // read-only: nothing to lose
  *present = result == kXpOk;
  // present is true only when the bytes were read, so a refused or failed read never looks like a
  // marker.
  return result;
}

// Copies staging into the card's root as its marker: made, flushed,
// published and flushed again relative to the root's descriptor, never
// replacing an entry that took the marker's name meanwhile.
[[nodiscard]] XpResult PublishMarker(const XpRootedTree& card, const XpString& staging) {
  // The copy, publish and flush all act on this one opened root folder.
  XpTreeFolder root;
  XpResult result = card.OpenFolder(RootOf(card), &root);
  if (result != kXpOk) {
    return result;
  }
  const std::string leaf = Utf8(XpString(kK2TransferMarkerName));
  XpPendingFile pending;
  result = XpTransferCopyToPendingIn(staging, root, leaf, XpFileTransferOptions(), &pending);
  if (result == kXpOk) {
    // The pending file's data is flushed before it gets its name, so the name is not published
    // ahead of the data.
    result = pending.Sync();
  }
  if (result == kXpOk) {
    // false keeps PublishLeaf from replacing an existing entry, which is why K2WriteTransferMarker
    // removes the old marker first.
    result = pending.PublishLeaf(leaf, false);
  }
  // The root is flushed last so that the new name itself is stored.
  return result == kXpOk ? root.Sync() : result;
}

}  // namespace

XpString K2TransferMarkerText(const XpString& markedPath) {
  // Example: a relative path DCIM/100ZXDCF/ gives /DCIM/100ZXDCF, the form MarkedFolderName
  // accepts.
  XpString text = XpString(u"/") + XpPathRelativeToRoot(markedPath);
  XpPathRemoveTrailingBackslash(text);
  return text;
}

[[nodiscard]] XpResult K2WriteTransferMarker(const XpRootedTree& card, const XpString& markedPath) {
  // Stages in the system's temporary folder.
  return K2WriteTransferMarker(card, markedPath, XpGetSpecialFolder(kXpFolderTemp, false));
}

[[nodiscard]] XpResult K2WriteTransferMarker(const XpRootedTree& card, const XpString& markedPath,
                                             const XpString& stagingFolder) {
  // Each call makes a new numbered file; an empty name means none could be made.
  const XpString staging =
      XpCreateUniqueNumberedFile(stagingFolder, u"K2Marker", kStagingDigits, u"", u".tmp");
  if (staging.IsEmpty()) {
    return kXpErrOpenForWriteFailed;
  }
  XpResult result = WriteText(staging, K2TransferMarkerText(markedPath));
  if (result == kXpOk) {
    // The old marker is removed first because PublishMarker does not replace an entry. A missing
    // marker is fine; any other refusal stops the call before publishing.
    const XpResult removed = card.RemoveEntry(MarkerPathOf(card));
    result = removed == kXpOk || removed == kXpErrFileNotFound ? PublishMarker(card, staging)
                                                               : removed;
  }
  (void)XpDeleteFile(staging);
  return result;
}

[[nodiscard]] XpResult K2RemoveTransferMarker(const XpRootedTree& card, bool* removed) {
  // A missing marker comes back as the removal's error, with *removed false and no flush.
  const XpResult deleted = card.RemoveEntry(MarkerPathOf(card));
  if (removed != nullptr) {
    *removed = deleted == kXpOk;
  }
  if (deleted != kXpOk) {
    return deleted;
  }
  XpTreeFolder root;
  // The root is flushed only after a removal, so that the deletion holds across a pulled card.
  const XpResult opened = card.OpenFolder(RootOf(card), &root);
  return opened == kXpOk ? root.Sync() : opened;
}

XpString K2TransferMarkerPath(const XpRootedTree& card) { return MarkerPathOf(card); }

XpResult K2ReadTransferMarker(const XpRootedTree& card, XpString* marked) {
  *marked = XpString();
  std::string text;
  bool present = false;
  const XpResult read = ReadMarkerText(card, &text, &present);
  // An empty marker names the root, where nothing is cleared.
  if (read != kXpOk || !present || text.empty()) {
    return read;
  }
  const XpString name = MarkedFolderName(text);
  if (name.IsEmpty()) {
    // Example: a marker holding /DCIM/1/x is refused, since '/' is not a DCF name byte; the reason
    // reads: names "/DCIM/1/x", not a DCF folder of the card.
    return RefuseMarker(Utf8(MarkerPathOf(card)), "names " + Quoted(text) + kNotDcfFolder);
  }
  *marked = XpPathJoin(XpPathJoin(RootOf(card), XpDCFGetRootName(kXpDCFRootImage)), name);
  // The folder is rebuilt from the card's root, the DCF root name and the checked name rather than
  // the raw text, and ends with a separator.
  XpPathAddTrailingBackslash(*marked);
  return kXpOk;
}

XpResult K2FindMarkedFolder(const XpRootedTree& card, XpString* folder) {
  *folder = XpString();
  XpString marked;
  XpResult result = K2ReadTransferMarker(card, &marked);
  if (result != kXpOk || marked.IsEmpty()) {
    return result;
  }
  // Starts as missing so that only Inspect's answer sets the kind.
  XpRootedTree::Kind kind = XpRootedTree::Kind::kMissing;
  // A link or a file on the way is refused here.
  result = card.Inspect(marked, &kind);
  if (result != kXpOk) {
    return result;
  }
  XpString path = marked;
  // The refusals below name the path without its trailing separator.
  XpPathRemoveTrailingBackslash(path);
  switch (kind) {
    case XpRootedTree::Kind::kMissing:
      return kXpOk;
    case XpRootedTree::Kind::kFolder:
      *folder = marked;
      return kXpOk;
    case XpRootedTree::Kind::kLink:
      XpRecordSysRefusal("open", Utf8(path), ELOOP, kIsLink);
      return kXpErrAccessDenied;
    // Any other kind, such as a file, is refused as not a folder.
    default:
      XpRecordSysRefusal("open", Utf8(path), ENOTDIR, kNotFolder);
      return kXpErrInvalidFile;
  }
}
