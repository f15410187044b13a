#pragma once

#include <cstdint>

#include "platform/fs/XpSysFailure.h"
#include "platform/text/XpString.h"
#include "platform/time/XpDateTime.h"

namespace XdbAccessor {

class IAlbumInfo;

// Content kinds.
inline constexpr int32_t kContentOther = 0;
inline constexpr int32_t kContentPicture = 1;
inline constexpr int32_t kContentMovie = 2;

// A picture or movie of the album database.
class IContentInfo {
 public:
  // kContentPicture, kContentMovie or kContentOther.
  virtual int32_t GetKind() const = 0;
  // The file on the card; "" when it was not found.
  virtual XpString GetPath() const = 0;
  // When no file was found: the entry in its place, or its folder's, that
  // is not what it claims ("find /media/CAM/DCIM/100ABCDE: is a link");
  // empty when nothing stood there.
  virtual XpSysFailure GetPathRefusal() const { return {}; }
  // When no file was found because a folder or entry on its way could not
  // be read: the call that failed ("readdir /media/CAM/DCIM: Input/output
  // error"); the file may well be there. Empty when the search saw all.
  virtual XpSysFailure GetPathUnread() const { return {}; }
  // The DCF folder and file numbers of the record; 0 when not known.
  virtual int32_t GetFolderNumber() const { return 0; }
  virtual int32_t GetFileNumber() const { return 0; }
  // When no file was found: the file the record names, in the card's
  // folder of its number ("/media/CAM/DCIM/100ABCDE/DSC00002.JPG"); "" when
  // not known.
  virtual XpString GetRecordPath() const { return XpString(); }
  // A movie's thumbnail file; "" for other kinds.
  virtual XpString GetThumbnailPath() const = 0;
  // UTC.
  virtual XpDateTime GetDate() const = 0;
  virtual int32_t GetShareFlags() const = 0;
  virtual int32_t GetFavoriteFlags() const = 0;
  virtual int64_t GetGuid() const = 0;
  // The content's album as a new object that the caller releases; null when
  // the database cannot answer.
  virtual IAlbumInfo* GetAlbum() const = 0;
  virtual int64_t GetId() const = 0;
  // Deletes the object.
  virtual void Release() = 0;
  virtual ~IContentInfo() = 0;
};

}  // namespace XdbAccessor
