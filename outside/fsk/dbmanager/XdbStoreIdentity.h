#pragma once

#include <cstdint>
#include <string>

#include "platform/result/XpResult.h"

// The identifier an album database keeps for itself in the file "XDB.UID"
// of its folder: a random GUID in upper-case braced form
// ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 bytes, nothing else). A new
// store gets one when it is made; a store made before the file existed
// gets one with its next commit. Two stores made apart never share one:
// the bytes come from the system's random source, not from the time.
//
// The file is read and written through the runtime's file calls, so inside
// a mounted store folder it changes only with the folder's flush.
class XdbStoreIdentity {
 public:
  static constexpr const char* kFileName = "XDB.UID";
  static constexpr int64_t kFileSize = 38;

  // A new identifier; "" when the system has no random bytes to give.
  static std::string Make();
  // Whether text is an identifier as Make gives it.
  static bool IsWellFormed(const std::string& text);
  // The identifier in the file at path; "" when there is no file or it
  // holds no well-formed identifier. A failed read is its result.
  [[nodiscard]] static XpResult Read(const std::string& path, std::string* identity);
  // Writes identity as the whole file at path, made when missing.
  [[nodiscard]] static XpResult Write(const std::string& path, const std::string& identity);
};
