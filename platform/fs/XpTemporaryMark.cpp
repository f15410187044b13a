#include "platform/fs/XpTemporaryMark.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>

#include "platform/fs/XpDirectoryOperations.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpWriteAll.h"
#include "platform/path/XpPath.h"
#include "platform/shell/XpSpecialFolder.h"
#include "platform/text/XpStringA.h"

namespace {

constexpr const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kAlphabetSize = sizeof(kAlphabet) - 1;
constexpr mode_t kMarkMode = 0600;
// The random tail of the name a new mark is staged under.
constexpr size_t kStagingTail = 8;

// The marks read or kept, by what the environment says of the folder of
// their file (a test moves it).
std::mutex gMarksMutex;
std::map<std::string, std::string> gMarks;
// The mark of a process that can keep none.
std::string gProcessMark;

// The path of the mark's file (UTF-8); "" when the folder cannot be told.
std::string MarkPath(std::string* folder) {
  const XpString appData = XpGetSpecialFolder(kXpFolderAppData, false);
  if (appData.IsEmpty()) {
    return std::string();
  }
  const XpString company = XpPathJoin(appData, XpStringA(XpTemporaryMark::kFolderName).ToWide());
  *folder = company.ToMultiByte().ToStdString();
  return XpPathJoin(company, XpStringA(XpTemporaryMark::kFileName).ToWide()).ToMultiByte().ToStdString();
}

// The mark held in the file at path; "" when there is none or the file
// holds anything else.
std::string ReadMark(XpSysCalls& calls, const std::string& path) {
  const int fd = calls.Open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) {
    return std::string();
  }
  char text[XpTemporaryMark::kLength + 1] = {};
  const ssize_t got = calls.Read(fd, text, sizeof text);
  (void)calls.Close(fd);  // only read
  const std::string mark(text, got > 0 ? static_cast<size_t>(got) : 0);
  return XpTemporaryMark::HasShape(mark) ? mark : std::string();
}

// Keeps a new mark at path: staged under a name of its own, flushed and
// renamed onto path; a damaged file there is replaced. The mark that path
// holds afterwards ("" when none could be kept).
std::string KeepMark(XpSysCalls& calls, const std::string& folder, const std::string& path) {
  (void)XpCreateDirectoryTree(XpStringA(folder.c_str()).ToWide());  // its failure shows in the open
  const std::string mark = XpTemporaryMark::Draw(XpTemporaryMark::kLength);
  const std::string staged = path + "." + XpTemporaryMark::Draw(kStagingTail);
  const int fd = calls.Open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kMarkMode);
  if (fd < 0) {
    return std::string();
  }
  bool written = XpWriteAll(calls, fd, mark.data(), mark.size(), nullptr) == kXpOk && calls.Fsync(fd) == 0;
  written = calls.Close(fd) == 0 && written;
  struct stat existing {};
  const bool damaged = calls.Lstat(path.c_str(), &existing) == 0;
  if (written && calls.Rename(staged.c_str(), path.c_str(), damaged ? 0 : RENAME_NOREPLACE) == 0) {
    (void)XpSyncFolder(folder.c_str());  // best effort: an unflushed mark is drawn again
    return mark;
  }
  (void)calls.Unlink(staged.c_str());
  // Another process kept its mark first.
  return ReadMark(calls, path);
}

// What names the folder of the mark's file: the variables it is told from.
std::string EnvironmentKey() {
  std::string key;
  for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
    const char* value = ::getenv(name);
    key += value != nullptr ? value : "";
    key += '\n';
  }
  return key;
}

}  // namespace

std::string XpTemporaryMark::Current() {
  const std::string key = EnvironmentKey();
  std::lock_guard<std::mutex> hold(gMarksMutex);
  const auto known = gMarks.find(key);
  if (known != gMarks.end()) {
    return known->second;
  }
  std::string folder;
  const std::string path = MarkPath(&folder);
  if (!path.empty()) {
    XpSysCalls& calls = XpSysCalls::Current();
    std::string mark = ReadMark(calls, path);
    if (mark.empty()) {
      mark = KeepMark(calls, folder, path);
    }
    if (!mark.empty()) {
      gMarks[key] = mark;
      return mark;
    }
  }
  if (gProcessMark.empty()) {
    gProcessMark = Draw(kLength);
  }
  return gProcessMark;
}

bool XpTemporaryMark::HasShape(std::string_view text) {
  if (text.size() != kLength) {
    return false;
  }
  for (const char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

std::string XpTemporaryMark::Draw(size_t count) {
  std::string bytes(count, '\0');
  if (::getrandom(bytes.data(), count, GRND_NONBLOCK) != static_cast<ssize_t>(count)) {
    // Any spread will do: O_EXCL settles a clash.
    uint64_t mixed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (char& byte : bytes) {
      mixed = mixed * 6364136223846793005ULL + 1442695040888963407ULL;
      byte = static_cast<char>(mixed >> 56);
    }
  }
  std::string text;
  for (const char byte : bytes) {
    text += kAlphabet[static_cast<unsigned char>(byte) % kAlphabetSize];
  }
  return text;
}
