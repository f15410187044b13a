/*
 * Builds the text names under which a camera's history and journals are kept. A camera key comes
 * from its USB serial in hex, or else from the volume serial with a "V" prefix. A database key is
 * a braced GUID reduced to its 32 hex digits. These are then combined: database-only names get an
 * "S" prefix, and a camera key and a second key are joined with "-". An empty result means no name
 * could be made.
 */
#include "accessor/import/K2CameraKey.h"

#include <string>

#include "platform/volume/XpStorageDevice.h"
#include "platform/volume/XpVolume.h"

namespace {

constexpr const char16_t* kDatabasePrefix = u"S";
constexpr const char16_t* kJournalJoin = u"-";
// "{" 8 "-" 4 "-" 4 "-" 4 "-" 12 "}".
constexpr size_t kGuidLength = 38;
constexpr size_t kDashes[] = {9, 14, 19, 24};

bool IsDashAt(size_t position) {
  for (size_t dash : kDashes) {
    if (dash == position) return true;
  }
  return false;
}

bool IsUpperHex(char16_t ch) { return (ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'F'); }

}  // namespace

// The serial is written in uppercase hex without padding, for example 0x1A2B becomes "1A2B".
// Without a serial, the volume key is used instead.
XpString K2CameraKey::OfCamera(const XpString& root, bool hasSerial, uint64_t serial) {
  XpString name;
  if (hasSerial) {
    (void)name.Format(u"%llX", static_cast<unsigned long long>(serial));
    return name;
  }
  return OfVolume(root);
}

// When the OS cannot report a serial or the device is not found, the call still succeeds but with
// *hasSerial false, so OfCamera falls back to the volume. Other failures are returned.
XpResult K2CameraKey::ReadSerial(const XpString& root, bool* hasSerial, uint64_t* serial) {
  const XpResult read = XpStorageDeviceGetUsbSerial(root, serial, true);
  *hasSerial = read == kXpOk;
  return read == kXpOk || read == kXpErrNotSupportedByOs || read == kXpErrFileNotFound ? kXpOk : read;
}

XpString K2CameraKey::OfVolume(const XpString& root) {
  XpString name;
  const uint32_t volume = XpVolume(root).GetVolumeSerial();
  // A zero volume serial gives no key. Otherwise the key is "V" plus eight hex digits, for example
  // 0x00ABCDEF becomes "V00ABCDEF".
  if (volume == 0 || name.Format(u"V%08X", volume) != kXpOk) {
    return XpString();
  }
  return name;
}

// Only the exact braced form passes: dashes at positions 9, 14, 19 and 24, and uppercase hex
// elsewhere. Lowercase or any other length gives an empty key.
XpString K2CameraKey::OfDatabase(const XpString& identity) {
  const std::u16string_view text = identity.View();
  if (text.size() != kGuidLength || text.front() != u'{' || text.back() != u'}') return XpString();
  std::u16string digits;
  for (size_t position = 1; position + 1 < text.size(); ++position) {
    const char16_t ch = text[position];
    if (IsDashAt(position) ? ch != u'-' : !IsUpperHex(ch)) return XpString();
    if (!IsDashAt(position)) digits.push_back(ch);
  }
  return XpString(digits);
}

XpString K2CameraKey::HistoryName(const XpString& camera, const XpString& database) {
  if (!camera.IsEmpty()) return camera;
  return database.IsEmpty() ? XpString() : XpString(kDatabasePrefix) + database;
}

// With no camera key this is the history name ("S" plus the database key, or empty). With no
// database key it is the camera key alone.
XpString K2CameraKey::JournalName(const XpString& camera, const XpString& database) {
  if (camera.IsEmpty()) return HistoryName(camera, database);
  return database.IsEmpty() ? camera : camera + kJournalJoin + database;
}

XpString K2CameraKey::StoreJournalName(const XpString& database) {
  return database.IsEmpty() ? XpString() : XpString(kDatabasePrefix) + database;
}

// With no database key and a camera key different from the volume key, the volume key takes the
// database's place, for example "1A2B-V00ABCDEF".
XpString K2CameraKey::CardJournalName(const XpString& camera, const XpString& database, const XpString& volume) {
  if (!database.IsEmpty() || camera.IsEmpty() || volume == camera) return JournalName(camera, database);
  return JournalName(camera, volume);
}
