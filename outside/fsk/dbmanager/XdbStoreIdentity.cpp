/*
 * Creates, checks, reads and writes a store's identifier file through the runtime's file calls.
 * Make takes GUID text from the volume GUID generator and keeps it only when IsWellFormed accepts
 * it. Read and Write open the file by path and end every path after the open through Closed, so an
 * earlier failure is reported ahead of the close's result. Read treats a missing file, or one of
 * another size, as holding no identifier and leaves the text empty.
 */
#include "outside/fsk/dbmanager/XdbStoreIdentity.h"

#include <cerrno>

#include "fsk/FskFile.h"
#include "platform/text/XpStringA.h"
#include "platform/volume/XpVolumeGuidFile.h"

namespace {

// Where the dashes of a braced GUID stand.
constexpr size_t kDashes[] = {9, 14, 19, 24};

// A linear search of the four dash positions, counted from the opening brace at index 0: position
// 9 gives true, position 10 gives false.
bool IsDashAt(size_t position) {
  for (size_t dash : kDashes) {
    if (dash == position) {
      return true;
    }
  }
  return false;
}

// Lower-case 'a' to 'f' do not pass, so GUID text in lower case is not well formed.
bool IsUpperHex(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'); }

// Closes file, keeping result when it failed already.
XpResult Closed(FskFile file, XpResult result) {
  const int32_t closed = FskFileClose(file);
  // If the read failed and the close returned 0, the read's error is kept; if the read succeeded,
  // the close's own code is returned.
  return result != kXpOk ? result : static_cast<XpResult>(closed);
}

}  // namespace

std::string XdbStoreIdentity::Make() {
  const XpStringA guid = XpVolumeGuidFile::NewGuidText();
  std::string text(guid.View());
  // Text that fails the check gives "" rather than a malformed identifier.
  return IsWellFormed(text) ? text : std::string();
}

bool XdbStoreIdentity::IsWellFormed(const std::string& text) {
  // The size test comes first, so front() and back() are never called on empty text, since size 0
  // differs from 38.
  if (static_cast<int64_t>(text.size()) != kFileSize || text.front() != '{' || text.back() != '}') {
    return false;
  }
  // Visits indexes 1 to 36, the characters inside the braces: four dashes and 32 hex digits.
  for (size_t position = 1; position + 1 < text.size(); ++position) {
    const bool fits = IsDashAt(position) ? text[position] == '-' : IsUpperHex(text[position]);
    if (!fits) {
      return false;
    }
  }
  return true;
}

XpResult XdbStoreIdentity::Read(const std::string& path, std::string* identity) {
  identity->clear();
  FskFile file = nullptr;
  const int32_t opened = FskFileOpen(path.c_str(), kFskFilePermissionReadOnly, &file);
  if (opened != 0) {
    // A missing file, as errno reports after the failed open, gives kXpOk with identity left
    // empty.
    return errno == ENOENT ? kXpOk : static_cast<XpResult>(opened);
  }
  int64_t size = 0;
  XpResult result = static_cast<XpResult>(FskFileGetSize(file, &size));
  if (result != kXpOk || size != kFileSize) {
    // Another size holds no identifier; the next commit writes one.
    return Closed(file, result);
  }
  std::string text(static_cast<size_t>(kFileSize), '\0');
  result = static_cast<XpResult>(FskFileRead(file, text.size(), text.data(), nullptr));
  // The file is closed before the text is checked, so the descriptor is released whether or not
  // the text is well formed.
  result = Closed(file, result);
  // 38 bytes that are not an identifier still give kXpOk, with identity empty.
  if (result == kXpOk && IsWellFormed(text)) {
    *identity = text;
  }
  return result;
}

XpResult XdbStoreIdentity::Write(const std::string& path, const std::string& identity) {
  FskFile file = nullptr;
  int32_t opened = FskFileOpen(path.c_str(), kFskFilePermissionReadWrite, &file);
  // Only a missing file is created; any other open failure is returned by the check below.
  if (opened != 0 && errno == ENOENT) {
    const int32_t created = FskFileCreate(path.c_str());
    if (created != 0) {
      return static_cast<XpResult>(created);
    }
    opened = FskFileOpen(path.c_str(), kFskFilePermissionReadWrite, &file);
  }
  if (opened != 0) {
    return static_cast<XpResult>(opened);
  }
  // Truncating first means older, longer content leaves no tail behind the new text; identity is
  // written as given, without checking its form.
  XpResult result = static_cast<XpResult>(FskFileSetSize(file, 0));
  if (result == kXpOk) {
    result = static_cast<XpResult>(FskFileWrite(file, identity.size(), identity.data(), nullptr));
  }
  return Closed(file, result);
}
