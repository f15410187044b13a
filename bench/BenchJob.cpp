/*
 * Implements the three k2benchjob commands. Run dispatches on the first argument to Convert, Floor
 * or Database, each of which checks its own argument count and returns kDone, kFailed or kUsage.
 * Convert first makes sure the source carries a DateTimeOriginal and then runs the resize engine.
 * Floor hands the whole job to BenchCodecFloor::Transcode. Database opens the card's album
 * database, adds the contents and commits. The static helpers ContentPath, AlbumTitle and
 * ContentDate turn a content index into its file path, album title and date.
 */
#include "bench/BenchJob.h"

#include <charconv>
#include <cstdio>
#include <memory>

#include "accessor/resize/ResizeEngine.h"
#include "accessor/task/K2ExifTagHelper.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "bench/BenchCodecFloor.h"
#include "camerastore/xdb/DeviceXdbAccessor.h"
#include "camerastore/xdb/IAlbumInfo.h"
#include "camerastore/xdb/IContentInfo.h"
#include "camerastore/xdb/IXdbAccessor.h"
#include "camerastore/xdb/XdbException.h"
#include "platform/path/XpPath.h"
#include "platform/text/XpString.h"

namespace {

// Folder numbers start here, so indexes 0 to 99 fall in 100MSDCF and 100 to 199 in 101MSDCF.
constexpr int32_t kFirstFolderNumber = 100;
constexpr int32_t kBaseYear = 2024;
constexpr int32_t kBaseHour = 8;
constexpr int32_t kSecondsPerMinute = 60;
constexpr int32_t kSecondsPerHour = 3600;
// The shooting date an export item would carry; the inputs have their own
// DateTimeOriginal, which must win.
const XpDateTime kItemDate(2001, 2, 3, 4, 5, 6);
constexpr const char* kUsageText =
    "usage: k2benchjob convert SOURCE DESTINATION [--large] [--cut]\n"
    "       k2benchjob floor SOURCE DESTINATION SCALE QUALITY\n"
    "       k2benchjob database CARD FIRST COUNT\n";

// path taken from the working folder when it is relative.
XpString AbsolutePath(const std::string& path) {
  // A path that is already absolute is expected to pass through unchanged.
  return XpPathMakeAbsolute(XpString::FromUtf8(path));
}

bool ParseCount(const std::string& text, int32_t& value) {
  const char* end = text.data() + text.size();
  // The whole text must be digits and the value must not be negative: "12x", "", "-3" and a value
  // too large for int32_t all fail.
  const auto [last, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc() && last == end && value >= 0;
}

// Database objects are given back through Release rather than delete, so the owning pointers below
// call it.
template <typename Object>
struct Releaser {
  void operator()(Object* object) const { object->Release(); }
};
using OwnedAccessor =
    std::unique_ptr<XdbAccessor::IXdbAccessor, Releaser<XdbAccessor::IXdbAccessor>>;
using OwnedAlbum = std::unique_ptr<XdbAccessor::IAlbumInfo, Releaser<XdbAccessor::IAlbumInfo>>;
using OwnedContent =
    std::unique_ptr<XdbAccessor::IContentInfo, Releaser<XdbAccessor::IContentInfo>>;

// Adds the contents first .. first + count - 1 and commits; the commit's
// result (0 done).
int32_t AddAndCommit(XdbAccessor::IXdbAccessor& accessor, const std::string& card, int32_t first,
                     int32_t count) {
  OwnedAlbum album;
  // With a count of 0 no album is created and the empty commit still runs.
  for (int32_t index = first; index < first + count; ++index) {
    // A new album opens at the first index and at every multiple of kContentsPerAlbum. For
    // example, first 150 and count 100 put 150 to 199 in "Trip 2" and 200 to 249 in "Trip 3".
    // reset releases the previous album only after CreateAlbum has returned the next one.
    if (!album || index % BenchJob::kContentsPerAlbum == 0) {
      album.reset(accessor.CreateAlbum(
          XpString::FromUtf8(BenchJob::AlbumTitle(index / BenchJob::kContentsPerAlbum))));
    }
    // Each content is released again at the end of its iteration; only the album is held across
    // iterations.
    OwnedContent content(accessor.CreateContent(
        album.get(), XpString::FromUtf8(card + "/" + BenchJob::ContentPath(index)),
        BenchJob::ContentDate(index), 0));
  }
  return accessor.Commit();
}

}  // namespace

std::string BenchJob::ContentPath(int32_t index) {
  char path[64];
  // Index 250 gives folder 100 + 2 = 102 and file 250 % 100 + 1 = 51, so the path is
  // "DCIM/102MSDCF/DSC00051.JPG".
  std::snprintf(path, sizeof path, "DCIM/%03dMSDCF/DSC0%04d.JPG",
                kFirstFolderNumber + index / kContentsPerFolder, index % kContentsPerFolder + 1);
  return path;
}

std::string BenchJob::AlbumTitle(int32_t album) { return "Trip " + std::to_string(album + 1); }

XpDateTime BenchJob::ContentDate(int32_t index) {
  // Index 3725 gives hour 8 + 1 = 9, minute 3725 / 60 % 60 = 2 and second 5, so the date is
  // 09:02:05.
  return XpDateTime(kBaseYear, 5, 17, kBaseHour + index / kSecondsPerHour,
                    index / kSecondsPerMinute % kSecondsPerMinute, index % kSecondsPerMinute);
}

int32_t BenchJob::Quality() { return K2ChooseJpegQuality(false); }

int BenchJob::Usage() {
  err_ << kUsageText;
  return kUsage;
}

int BenchJob::Run(const std::vector<std::string>& arguments) {
  // With no arguments the command is empty, which falls through to the usage message and status 2.
  const std::string command = arguments.empty() ? std::string() : arguments.front();
  if (command == "-h" || command == "--help") {
    // Usage that was asked for goes to standard output with success; a bad command sends it to
    // standard error.
    out_ << kUsageText;
    return kDone;
  }
  if (command == "convert") {
    return Convert(arguments);
  }
  if (command == "floor") {
    return Floor(arguments);
  }
  if (command == "database") {
    return Database(arguments);
  }
  return Usage();
}

int BenchJob::Convert(const std::vector<std::string>& arguments) {
  // arguments[0] is the command itself, so fewer than three means the source or destination is
  // missing.
  if (arguments.size() < 3) {
    return Usage();
  }
  bool large = false;
  bool cutting = false;
  // A flag may be repeated, but any other extra word rejects the whole command line.
  for (size_t index = 3; index < arguments.size(); ++index) {
    if (arguments[index] == "--large") {
      large = true;
    } else if (arguments[index] == "--cut") {
      cutting = true;
    } else {
      return Usage();
    }
  }
  ResizeEngine engine(u"Orvane");
  // The result of SetQuality is discarded.
  static_cast<void>(engine.SetQuality(static_cast<uint32_t>(Quality())));
  engine.SetSizeMode(large ? ResizeEngine::kSizeModeLarge : ResizeEngine::kSizeModeSmall);
  engine.SetCutting(cutting);
  const K2ExifTagHelper helper;
  const XpString source = AbsolutePath(arguments[1]);
  XpSharedPtr<XpTiffTagManager> tags;
  // The engine only runs if the tags were obtained, because it needs them.
  XpResult result = helper.EnsureDateTimeOriginal(source, kItemDate, tags);
  if (result == kXpOk) {
    result = engine.Convert(source, AbsolutePath(arguments[2]), tags);
  }
  if (result != kXpOk) {
    // The error reports the argument as given, not its absolute form.
    err_ << "k2benchjob: " << arguments[1] << ": result " << static_cast<int32_t>(result) << "\n";
    return kFailed;
  }
  return kDone;
}

int BenchJob::Floor(const std::vector<std::string>& arguments) {
  int32_t scale = 0;
  int32_t quality = 0;
  if (arguments.size() != 5 || !ParseCount(arguments[3], scale) ||
      !ParseCount(arguments[4], quality)) {
    return Usage();
  }
  std::string error;
  if (!BenchCodecFloor::Transcode(arguments[1], scale, quality, arguments[2], error)) {
    err_ << "k2benchjob: " << error << "\n";
    return kFailed;
  }
  return kDone;
}

int BenchJob::Database(const std::vector<std::string>& arguments) {
  int32_t first = 0;
  int32_t count = 0;
  if (arguments.size() != 4 || !ParseCount(arguments[2], first) ||
      !ParseCount(arguments[3], count)) {
    return Usage();
  }
  const XpString root = AbsolutePath(arguments[1]);
  // The card root is also the prefix that AddAndCommit puts in front of every content path.
  const std::string card = root.ToMultiByte().ToStdString();
  XdbAccessor::IXdbAccessor* opened = nullptr;
  // The accessor is given the root with a trailing separator.
  const XpResult result = XdbAccessor::CreateDeviceXdbAccessor(&opened, root + u"/");
  if (result != kXpOk || opened == nullptr) {
    err_ << "k2benchjob: " << card << ": the album database does not open: result "
         << static_cast<int32_t>(result) << "\n";
    return kFailed;
  }
  // From here on the accessor is released on every path out, including the early returns and the
  // exception.
  OwnedAccessor accessor(opened);
  try {
    const int32_t committed = AddAndCommit(*accessor, card, first, count);
    if (committed != 0) {
      err_ << "k2benchjob: " << card << ": commit: result " << committed << "\n";
      return kFailed;
    }
  } catch (const XdbAccessor::XdbException& thrown) {
    err_ << "k2benchjob: " << card << ": the writer raised "
         << static_cast<int32_t>(thrown.GetCode()) << "\n";
    return kFailed;
  }
  out_ << count << " contents added\n";
  return kDone;
}
