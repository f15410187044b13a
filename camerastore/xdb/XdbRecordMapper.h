#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "camerastore/xdb/XdbRecords.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/fs/XpTreeFolder.h"
#include "platform/result/XpResult.h"
#include "platform/text/XpString.h"
#include "platform/time/XpDateTime.h"


namespace XdbAccessor {

class AlbumInfo;
class ContentInfo;
class IAlbumInfo;

// An album record made from an album object. record.title points into
// title, so the record is valid while this object lives.
struct MappedAlbumRecord {
  MappedAlbumRecord() = default;
  MappedAlbumRecord(const MappedAlbumRecord&) = delete;
  MappedAlbumRecord& operator=(const MappedAlbumRecord&) = delete;

  XpString title;
  XdbAlbumRecord record{};
};

// Converts between the records of the album database glue and the layer's
// objects, and finds the file on the card that a content record stands for.
//
// The database keeps only a content's DCF folder and file numbers; the
// file is one of the names this system writes in "%03dZXDCF", else the best
// match of the DCF folders below "DCIM", which a mapper lists once (for
// every content it maps after) until its root is set again. The card is
// reached through a tree opened on the root: no link on it is followed. A
// folder for a content's file is told as the reason the content was not
// found; an entry that stands where its folder (or "DCIM") is named but is
// no folder (a link, a file, a pipe) leaves the file unseen, as a folder
// that cannot be read does: it may be in the folder that should be there.
//
// Records hold local date parts, objects UTC dates. The way back is not
// exact: RecordDateToUtc subtracts the offset that UtcToLocal adds at the
// local value itself, so within an hour of a daylight-saving change the
// result can be an hour off.
class XdbRecordMapper {
 public:
  // How deep below "DCIM" the folder search goes.
  static constexpr int32_t kMaxSearchDepth = 16;

  // The root of the card's volume, with one trailing '/'; "" (nothing is
  // found) until set.
  void SetRoot(const XpString& path);
  const XpString& GetRoot() const { return root_; }

  // The three digits in front of the DCF folder suffix: characters 1-3 of
  // the last 9 characters of the directory part, read as _wtoi does.
  static uint16_t GetFolderNumber(const XpString& path);
  // The last 4 characters of the base name, read as _wtoi does.
  static uint16_t GetFileNumber(const XpString& path);

  // Writes the local parts of a UTC date into the first six words of a
  // record; the other words keep their values. False when the date has no
  // local parts, and nothing was written.
  static bool DateToRecord(const XpDateTime& date, XdbContentRecord* record);
  static bool DateToRecord(const XpDateTime& date, XdbAlbumRecord* record);
  // Turns a local time into UTC (see the class comment).
  static void RecordDateToUtc(XpDateTime& date);
  // The short date of the user's locale of a UTC date's local time.
  static XpString FormatAlbumDate(const XpDateTime& date);

  // A zeroed record with the album's title and date.
  static void MakeAlbumRecord(const IAlbumInfo& album, MappedAlbumRecord* out);
  // The same with the six date words of a content record instead.
  static void MakeAlbumRecord(const IAlbumInfo& album, const XdbContentRecord& dated, MappedAlbumRecord* out);
  // A zeroed record with the date and the DCF numbers of path; dated, when
  // given, tells whether the date words were written.
  static XdbContentRecord MakeContentRecord(const XpDateTime& date, const XpString& path, bool* dated = nullptr);

  // New objects that the caller owns; null when they cannot be allocated.
  static AlbumInfo* MakeAlbumInfo(const XdbAlbumRecord& record, int32_t id, const XpString& root);
  // The file is searched below the root; when none is found the content
  // has an empty path and kind other.
  ContentInfo* MakeContentInfo(const XdbContentRecord& record, int32_t id) const;

  // The file of a content: kXpOk with *out set, or kXpErrFileNotFound with
  // *out empty and, when refusal is given, the first folder met in the
  // file's place, as a refusal that names it ("find
  // /media/CAM/DCIM/100ABCDE/DSC00001.JPG: is a folder"); empty when nothing
  // stood there; and, when unread is given, the first folder or entry on
  // the way that could not be read, with the call that failed, or that
  // stands in a folder's place and is no folder ("find
  // /media/CAM/DCIM/100ABCDE: is a link"): only with unread empty is the
  // file seen to be absent. The thread's
  // failure record is kept as it was.
  [[nodiscard]] XpResult FindContentPath(int32_t folder, int32_t file, XpString* out,
                                         XpSysFailure* refusal = nullptr, XpSysFailure* unread = nullptr) const;
  // Appends the DCF folders below path whose number is number, in the order
  // of preference: each "ZXDCF" at the front, then "_KAVO", then "_COPY",
  // then the others by suffix ignoring case. Symbolic links are not
  // followed and the walk ends kMaxSearchDepth levels below path.
  // kXpErrPathNotFound when path cannot be read or nothing was found.
  [[nodiscard]] static XpResult FindCandidateFolders(const XpString& path, int32_t number,
                                                     std::vector<XpString>* list);
  // The best DCF file numbered number directly in folder: kXpOk with *out,
  // or kXpErrFileNotFound.
  [[nodiscard]] static XpResult FindFileInFolder(const XpString& folder, int32_t number,
                                                 XpString* out);

 private:
  struct CardSearch;

  // What kept a search from seeing the whole way to a file.
  struct Seen {
    XpSysFailure refused;
    XpSysFailure unread;
  };

  [[nodiscard]] XpResult SearchCard(int32_t folder, int32_t file, XpString* out, Seen* seen) const;
  // The entries of the DCF folder at path whose base name ends in
  // fileDigits; the folder is listed once for every content.
  const std::vector<XpTreeFolder::Entry>& ListingOf(const XpString& path, const XpString& fileDigits,
                                                    Seen* seen) const;
  // The best DCF file numbered number in the listing of folder; a folder
  // with a file's name goes to *refused.
  // The file a record names when none was found: its number's first folder
  // on the card (an entry in that folder's place, else this system's own
  // name), and the name this system writes there or the camera's.
  XpString RecordPath(int32_t folder, int32_t file, bool movie) const;
  [[nodiscard]] static XpResult FindFileIn(const std::string& folder, const std::vector<XpTreeFolder::Entry>& entries,
                                           int32_t number, XpString* out, XpSysFailure* refused);

  XpString root_;
  // The card's tree, its DCF folders and the listings of the folders
  // searched, made at the first search after the root was set.
  mutable std::shared_ptr<CardSearch> search_;
};

}  // namespace XdbAccessor
