/*
 * Turns a task's numeric error code into a message key and box icon by a linear scan of a fixed
 * table, with fixed fallbacks for unlisted codes, uncertain outcomes and refused card entries. It
 * also builds the free-space message from a per-item byte estimate, and turns the model's
 * remaining-time estimate into a coarse phrase. All lookups and argument filling go through the
 * framework's string functions.
 */
#include "accessor/dialogs/K2ProgressTexts.h"

#include <array>

#include "accessor/dialogs/K2FormatByteSize.h"
#include "framework/strings/XfStringLookup.h"
#include "platform/result/XpResult.h"

namespace {

struct ErrorRow {
  uint32_t code;
  K2ProgressError error;
};

// Several codes share one key. Both lookups stop at the first row whose code matches, so a
// repeated code would only ever reach its earlier row.
constexpr std::array<ErrorRow, 18> kErrors = {{
    {0x8112, {u"Messages/Errors/CannotCreateFolderBecauseReadOnly", kK2IconExclamation}},
    {0x8113, {u"Messages/Errors/CannotCopyBecauseDiskFull", kK2IconExclamation}},
    {0xC000, {u"Messages/Errors/XdbAccessError", kK2IconExclamation}},
    {0xC001, {u"Messages/Errors/XdbCopyError", kK2IconExclamation}},
    {0xC002,
     {u"Messages/Errors/ProcessingWasDiscontinuedByTheReadingAttribute", kK2IconExclamation}},
    {0xC003, {u"Messages/Errors/CameraDisconnected", kK2IconHand}},
    {0xC004, {u"Messages/Errors/NotEnoughSpaceOnCamera", kK2IconExclamation}},
    {0xC005,
     {u"Messages/Errors/UnableToStartOperationBecauseOfTemporaryFolderWasNotFound",
      kK2IconExclamation}},
    {0xC006, {u"Messages/Warnings/NoNewImages", kK2IconInformation}},
    {0xC007, {u"Messages/Errors/DiskFull", kK2IconExclamation}},
    {0xC009, {u"Messages/Errors/NotEnoughSpaceOnCamera", kK2IconExclamation}},
    {0xC00B,
     {u"Messages/Errors/UnableToStartOperationBecauseOfTemporaryFolderWasNotFound",
      kK2IconExclamation}},
    {0xC00D, {u"Messages/Errors/CannotExportBecauseDCFError", kK2IconExclamation}},
    {kK2ErrorFreeSpaceDetail,
     {u"Messages/Errors/AbortOperationBecauseOfFreeSpaceSizeDetail", kK2IconExclamation}},
    // Not enough space on the PC for a salvage: the same text as 0xC007.
    {0xC00F, {u"Messages/Errors/DiskFull", kK2IconExclamation}},
    // A picture to export that cannot be read (no picture in the file, a
    // damaged one, one that cannot be re-encoded) ends the export: some
    // files could not be exported, and the failure line names it.
    {kXpErrImageNoTiffBlock, {u"Messages/Informations/ExportFailed", kK2IconExclamation}},
    {kXpErrImageMalformed, {u"Messages/Informations/ExportFailed", kK2IconExclamation}},
    {kXpErrImageBadRegion, {u"Messages/Informations/ExportFailed", kK2IconExclamation}},
}};

constexpr K2ProgressError kUnknownError = {u"Messages/Errors/UnkownError",
                                           kK2IconExclamation};
constexpr K2ProgressError kUnknownOutcome = {u"Messages/Warnings/ChangeMayNotBeOnCamera",
                                             kK2IconExclamation};
constexpr K2ProgressError kRefusedEntry = {u"Messages/Errors/CardEntryRefused",
                                           kK2IconExclamation};

constexpr uint64_t kBytesPerFullSizeItem = 512000;
constexpr uint64_t kBytesPerReducedItem = 102400;

constexpr int64_t kMinutesPerHour = 60;
constexpr int64_t kTens = 10;

int32_t Narrow(int64_t value) { return static_cast<int32_t>(value); }

}  // namespace

// An unlisted code is not an error here: it gets the generic unknown-error text. Callers that must
// tell the two apart ask K2ProgressHasErrorFor first.
K2ProgressError K2ProgressErrorFor(uint32_t code) {
  for (const ErrorRow& row : kErrors) {
    if (row.code == code) {
      return row.error;
    }
  }
  return kUnknownError;
}

bool K2ProgressHasErrorFor(uint32_t code) {
  for (const ErrorRow& row : kErrors) {
    if (row.code == code) {
      return true;
    }
  }
  return false;
}

K2ProgressError K2ProgressUnknownOutcome() { return kUnknownOutcome; }

K2ProgressError K2ProgressRefusedEntry() { return kRefusedEntry; }

// The refused entry arrives as UTF-8 and is converted before it fills the refused-entry key's
// template.
XpString K2RefusedEntryText(const std::string& refused) {
  return XfFormatString(kRefusedEntry.key, XpString::FromUtf8(refused));
}

XpString K2FreeSpaceDetailText(const XpString& temporaryRoot, uint64_t exportableCount,
                               bool fullSizeImages) {
  // Example: 10 exportable full-size items give 10 × 512,000 = 5,120,000 bytes to format; reduced
  // images give 1,024,000.
  const uint64_t perItem = fullSizeImages ? kBytesPerFullSizeItem : kBytesPerReducedItem;
  const XpString title = XfGetString(u"UI/ExportProgress/0-0");
  const XpString needed = K2FormatByteSize(exportableCount * perItem);
  return XfFormatMessage(u"Messages/Errors/AbortOperationBecauseOfFreeSpaceSizeDetail",
                         temporaryRoot, title, needed);
}

const char16_t* K2CountKey(const char16_t* manyKey, const char16_t* oneKey, int64_t count) {
  return count == 1 ? oneKey : manyKey;
}

// Worked cases: minutes 1 shows the seconds; minutes 0 or -1 shows the calculating text; minutes 5
// gives m 4, "4 min"; minutes 38 gives m 37, rounded down to 30; minutes 135 gives m 134, 2 hours
// plus 14 rounded down to 10; minutes 65 gives m 64, 1 hour with no minutes.
XpString K2FormatRemainingTime(int64_t seconds, int64_t minutes) {
  // Only the low 32 bits of the seconds count.
  const int32_t lowSeconds = static_cast<int32_t>(static_cast<uint32_t>(seconds));
  const int64_t m = minutes - 1;
  // This is checked before the minutes, so low seconds bits of zero show one second whatever the
  // minute estimate says.
  if (lowSeconds == 0) {
    return XfFormatString(u"Format/Duration/OneSecL", int32_t{1});
  }
  if (m == 0) {
    return XfFormatString(K2CountKey(u"Format/Duration/SecL", u"Format/Duration/OneSecL", lowSeconds), lowSeconds);
  }
  // A started-minute count of 0 or the -1 "no estimate" both land here.
  if (m < 0) {
    return XfGetString(u"Format/Duration/Calculating");
  }
  if (m < kTens) {
    return XfFormatString(K2CountKey(u"Format/Duration/MinL", u"Format/Duration/OneMinL", m), Narrow(m));
  }
  if (m < kMinutesPerHour) {
    // From ten minutes on, only whole tens are shown, for example 37 becomes 30.
    return XfFormatString(u"Format/Duration/MinMinL", Narrow(m / kTens * kTens));
  }
  const int64_t hours = m / kMinutesPerHour;
  const int64_t rest = m % kMinutesPerHour;
  // Leftover minutes under ten are dropped, so only the hours are shown.
  if (rest < kTens) {
    return XfFormatString(K2CountKey(u"Format/Duration/HourL", u"Format/Duration/OneHourL", hours), Narrow(hours));
  }
  return XfFormatString(K2CountKey(u"Format/Duration/HourMinL", u"Format/Duration/OneHourMinL", hours),
                        Narrow(hours), Narrow(rest / kTens * kTens));
}
