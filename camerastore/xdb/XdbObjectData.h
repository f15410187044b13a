#pragma once

#include <cstdint>

#include "camerastore/xdb/IContentInfo.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/text/XpString.h"
#include "platform/time/XpDateTime.h"

namespace XdbAccessor {

inline constexpr int32_t kXdbNoId = -1;

// The values of an album.
struct AlbumData {
  int32_t id = kXdbNoId;
  XpString title;
  XpDateTime date;  // UTC
};

// The values of a content.
struct ContentData {
  int32_t kind = kContentOther;
  XpString path;
  XpDateTime date;  // UTC
  int32_t shareFlags = 0;
  int32_t favorite = 0;
  int64_t guid = -1;
  int32_t albumId = kXdbNoId;
  int32_t id = kXdbNoId;
  // Why no file was found, when an entry in its place is not what it claims.
  XpSysFailure refusal;
  // Why no file was seen, when a folder or entry on its way could not be
  // read: the file is not known to be absent.
  XpSysFailure unread;
  // The record's DCF numbers, and the file it names when none was found.
  int32_t folderNumber = 0;
  int32_t fileNumber = 0;
  XpString recordPath;
};

}  // namespace XdbAccessor
