/*
 * Keeps the in-memory map records_ in step with the record file, the three B-tree indexes, the row
 * file and the ID allocator. Loading either takes remembered records or scans the record file's
 * bytes into one Entry per ID. RebuildDerived then recreates from that map any index or the row
 * file that fails to open. Adds write the record, index it and write its row before the map learns
 * of it. Updates and flag changes edit the entry in place, then store it; album edits wait in
 * albumsToWrite_ for WriteAlbums. Any failure passed through Noted clears recordsMatchFile_, and
 * IDs whose payload does not decode back to the record are kept in notReadingBack_.
 */
#include "outside/fsk/dbmanager/XdbStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <set>
#include <span>
#include <variant>

#include "fsk/FskScript.h"
#include "outside/fsk/dbmanager/XdbHostCall.h"
#include "outside/fsk/dbmanager/XdbStoreInternal.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/result/XpResultTranslation.h"

using namespace xdbstore;

namespace {

// Whether the record reads back from its payload as it is.
bool ReadsBack(const XdbStore::Record& record, const std::vector<uint8_t>& payload) {
  // A record whose kind is not content is decoded and compared as an album.
  if (record.kind == XdbStore::Kind::kContent) {
    XdbContent decoded;
    return XdbStoreRecord::DecodeContent(payload, &decoded) && decoded == record.content;
  }
  XdbAlbum decoded;
  return XdbStoreRecord::DecodeAlbum(payload, &decoded) && decoded == record.album;
}


}  // namespace

// Passes the result through unchanged. A failure makes the next StoreRecord give the file a size
// of 0, so the record file finds the record's extent itself.
XpResult XdbStore::Noted(XpResult result) {
  if (XpFailed(result)) {
    recordsMatchFile_ = false;
  }
  return result;
}

// Remembered records spare a scan of the record file. Either way the guid counter is then raised
// to the largest guid seen. For example, a largest guid of 40 with a counter of 35 sets the
// counter to 40, so AddContent hands out 41 next.
XpResult XdbStore::LoadRecords() {
  if (!TakeRememberedRecords()) {
    XpResult result = ScanRecords();
    if (XpFailed(result)) {
      return result;
    }
  }
  // A counter behind a guid in use would hand that guid out again.
  if (files_->ids.Counter() < largestGuid_) {
    return files_->ids.SetCounter(largestGuid_);
  }
  return kXpOk;
}

XpResult XdbStore::ScanRecords() {
  // The record file is open, so the folder holds its bytes.
  const std::vector<uint8_t>* bytes = folder_.KnownBytes(kRecordName);
  if (bytes == nullptr) {
    return kXpErrInvalidFile;
  }
  bool sound = true;
  XpResult result = files_->records.ScanRecordBytes(
      *bytes, [&](const XdbRecordFile::Atom& atom, std::span<const uint8_t> payload) {
        sound = AddScanned(atom, payload);
        return sound;
      });
  // A scan that fails gives its own result. A scan that succeeds but met a record AddScanned
  // refused gives kXpErrInvalidFile.
  return XpFailed(result) || sound ? result : kXpErrInvalidFile;
}

bool XdbStore::AddScanned(const XdbRecordFile::Atom& atom, std::span<const uint8_t> payload) {
  // IDs must lie from 1 to limit_; any other ID marks the file as unsound.
  if (atom.id < 1 || atom.id > limit_) {
    return false;
  }
  // Records mostly follow each other by ID in the file.
  size_t count = records_.size();
  // The end hint is cheap when IDs come in ascending order. An unchanged size means the ID was
  // already present, so a duplicate counts as unsound.
  auto placed = records_.emplace_hint(records_.end(), atom.id, Entry());
  if (records_.size() == count) {
    return false;
  }
  Entry& entry = placed->second;
  entry.offset = atom.offset;
  entry.size = atom.size;
  entry.record.id = atom.id;
  // The guid is noted before the decode result is checked, and the decode result alone decides
  // soundness.
  if (atom.type == XdbStoreRecord::kContentType) {
    entry.record.kind = Kind::kContent;
    bool decoded = XdbStoreRecord::DecodeContent(payload, &entry.record.content);
    NoteGuid(entry.record.content.guid);
    return decoded;
  }
  // Any type other than content is tagged as an album, but only kAlbumType with a payload that
  // decodes counts as sound.
  entry.record.kind = Kind::kAlbum;
  return atom.type == XdbStoreRecord::kAlbumType && XdbStoreRecord::DecodeAlbum(payload, &entry.record.album);
}

// If one index fails to open, all three are recreated, because they are refilled together. The row
// file is recreated on its own. Each unreadable file adds a line to rebuilt_. The files are then
// refilled from records_ in ID order, stopping at the first failure. A row is written only when
// that entry's indexing succeeded.
XpResult XdbStore::RebuildDerived(bool* rebuilt) {
  struct Index {
    XdbBtreeIndex* index;
    const char* name;
    bool unique;
  };
  const Index indexes[] = {{&files_->idIndex, kIdIndexName, true},
                           {&files_->albumIndex, kAlbumIndexName, false},
                           {&files_->guidIndex, kGuidIndexName, true}};
  bool rebuildIndexes = false;
  for (const Index& index : indexes) {
    if (XpFailed(index.index->Open(PathOf(index.name)))) {
      rebuildIndexes = true;
      rebuilt_.push_back(std::string(index.name) + ": unreadable, rebuilt");
    }
  }
  bool rebuildRows = XpFailed(files_->rows.Open(PathOf(kRowsName)));
  if (rebuildRows) {
    rebuilt_.push_back(std::string(kRowsName) + ": unreadable, rebuilt");
  }
  *rebuilt = rebuildIndexes || rebuildRows;
  XpResult result = kXpOk;
  if (rebuildIndexes) {
    for (const Index& index : indexes) {
      // An index that did open is closed before Create replaces it.
      if (index.index->IsOpen()) {
        result = Either(result, index.index->Close());
      }
      result = Either(result, index.index->Create(PathOf(index.name), IntegerIndex(index.unique, order_)));
    }
  }
  if (rebuildRows) {
    (void)files_->rows.Close();
    result = Either(result, files_->rows.Create(PathOf(kRowsName)));
  }
  // When nothing needed rebuilding, the result is that of the closes and creates, which is kXpOk
  // here.
  if (!*rebuilt) {
    return result;
  }
  for (const auto& [id, entry] : records_) {
    if (XpFailed(result)) {
      return result;
    }
    if (rebuildIndexes) {
      result = IndexRecord(entry);
    }
    if (rebuildRows && XpSucceeded(result)) {
      result = WriteRow(entry);
    }
  }
  return result;
}

// The ID index maps each ID to its record-file offset, cast to int32_t. Albums get only that
// entry. Contents also go into the album index (albumID to ID) and the guid index (guid to ID). A
// failed album-index insert does not stop the guid insert.
XpResult XdbStore::IndexRecord(const Entry& entry) {
  const Record& record = entry.record;
  XpResult result = files_->idIndex.Insert(record.id, static_cast<int32_t>(entry.offset));
  if (XpFailed(result) || record.kind != Kind::kContent) {
    return result;
  }
  result = files_->albumIndex.Insert(record.content.albumID, record.id);
  return Either(result, files_->guidIndex.Insert(record.content.guid, record.id));
}

// Mirrors IndexRecord. The album index is not unique, so the pair of album and ID is removed. The
// removed flags are ignored.
XpResult XdbStore::UnindexRecord(const Entry& entry) {
  const Record& record = entry.record;
  bool removed = false;
  XpResult result = files_->idIndex.RemoveKey(record.id, &removed);
  if (XpFailed(result) || record.kind != Kind::kContent) {
    return result;
  }
  result = files_->albumIndex.RemoveKeyId(record.content.albumID, record.id, &removed);
  return Either(result, files_->guidIndex.RemoveKey(record.content.guid, &removed));
}

// Gives 0 for a date without a day and for any runtime failure. The script holder is looked up
// once and cached in dayKeyHolder_. Milliseconds are floored to seconds: 1500 gives 1 and -1 gives
// -1.
uint32_t XdbStore::DayKeyOf(double date) const {
  if (!HasDay(date)) {
    return 0;
  }
  int64_t key = 0;
  XpResult result = Run(the_, [&] {
    if (dayKeyHolder_.IsUndefined()) {
      dayKeyHolder_ = fsk::GetPath(the_, kDayKeyHolder);
    }
    fsk::Value seconds = fsk::Value::Number(std::floor(date / kMillisecondsPerSecond));
    key = fsk::ToInteger(the_, fsk::Call(the_, dayKeyHolder_, "dayKey", seconds));
  });
  return XpSucceeded(result) ? static_cast<uint32_t>(key) : 0;
}

// Album rows carry only their kind. Content rows hold kind, album, DCF number, day key, share flag
// and favorite flag, in that order.
XdbStore::RowValues XdbStore::RowOf(const Record& record) const {
  if (record.kind != Kind::kContent) {
    return {kAlbumRow, 0, 0, 0, 0, 0};
  }
  const XdbContent& content = record.content;
  return {kContentRow,
          static_cast<uint32_t>(content.albumID),
          DcfOf(content),
          DayKeyOf(content.date),
          static_cast<uint32_t>(content.shareFlag),
          static_cast<uint32_t>(content.favoriteFlag)};
}

XpResult XdbStore::WriteRow(const Entry& entry) {
  RowValues values = RowOf(entry.record);
  // Overwrites the whole row of the record's ID, starting at field 0.
  return files_->rows.SetFields(entry.record.id, 0, std::span<const uint32_t>(values));
}

// Gives null when the ID is absent or holds the other kind. The pointer stays valid until the
// entry is erased from records_.
XdbStore::Entry* XdbStore::Find(int32_t id, Kind kind) {
  auto found = records_.find(id);
  return found == records_.end() || found->second.record.kind != kind ? nullptr : &found->second;
}

// Writes entry's record to the record file (in place or anew) and its
// offset to XDB.IND.
XpResult XdbStore::StoreRecord(int32_t id, Entry* entry) {
  // The payload is encoded from the in-memory record, so callers change the entry first and store
  // it afterwards.
  const Record& record = entry->record;
  bool content = record.kind == Kind::kContent;
  int32_t type = content ? XdbStoreRecord::kContentType : XdbStoreRecord::kAlbumType;
  std::vector<uint8_t> payload =
      content ? XdbStoreRecord::EncodeContent(record.content) : XdbStoreRecord::EncodeAlbum(record.album);
  // After a failed change the file is asked where the record ends.
  XdbRecordFile::Span known{entry->offset, recordsMatchFile_ ? entry->size : 0};
  XdbRecordFile::Span placed;
  // Replace writes the record in place or anew and reports where it landed in placed.
  XpResult result = files_->records.Replace(known, id, type, payload, &placed);
  if (XpFailed(result)) {
    return result;
  }
  NoteReadingBack(id, ReadsBack(record, payload));
  int64_t oldOffset = entry->offset;
  entry->offset = placed.offset;
  entry->size = placed.size;
  // An unmoved record keeps its ID-index entry. A moved one has its offset removed and inserted
  // again.
  if (placed.offset == oldOffset) {
    return result;
  }
  bool removed = false;
  result = files_->idIndex.RemoveKey(id, &removed);
  return Either(result, files_->idIndex.Insert(id, static_cast<int32_t>(placed.offset)));
}

void XdbStore::NoteReadingBack(int32_t id, bool readsBack) {
  if (readsBack) {
    notReadingBack_.erase(id);
  } else {
    notReadingBack_.insert(id);
  }
}

// The entry takes the placed span even when Add fails. The caller then frees the ID and drops the
// entry.
XpResult XdbStore::AddToFile(Entry* entry, int32_t type, const std::vector<uint8_t>& payload) {
  XdbRecordFile::Span placed;
  XpResult result = files_->records.Add(entry->record.id, type, payload, &placed);
  entry->offset = placed.offset;
  entry->size = placed.size;
  NoteReadingBack(entry->record.id, ReadsBack(entry->record, payload));
  return result;
}

// Every path that adds nothing leaves *id at 0. This includes running out of IDs or guids, which
// still gives kXpOk, so callers test *id. The guid is counter + 1: a counter of 40 gives guid 41.
// If the file write fails, the ID is freed and the counter set back to 40. New contents start with
// both flags cleared. The map learns the entry only after the file, index and row writes succeed.
XpResult XdbStore::AddContent(const XdbContent& fields, int32_t* id) {
  *id = 0;
  if (!IsOpen()) {
    return kXpErrNotOpen;
  }
  if (Find(fields.albumID, Kind::kAlbum) == nullptr) {
    return kXpErrBadArgument;
  }
  uint32_t counter = files_->ids.Counter();
  if (counter >= static_cast<uint32_t>(kLargestGuid)) {
    return kXpOk;
  }
  int64_t newID = 0;
  // The guid counter moves with the ID's allocation, and back when the
  // record cannot be added.
  XpResult result = files_->ids.AllocateCounted(&newID, counter + 1);
  if (result == XdbIdAllocator::kXpErrNoFreeID) {
    return kXpOk;
  }
  if (XpFailed(result)) {
    return Noted(result);
  }
  Entry entry;
  entry.record.id = static_cast<int32_t>(newID);
  entry.record.kind = Kind::kContent;
  entry.record.content = fields;
  entry.record.content.shareFlag = 0;
  entry.record.content.favoriteFlag = 0;
  entry.record.content.guid = static_cast<int32_t>(counter + 1);
  result = AddToFile(&entry, XdbStoreRecord::kContentType, XdbStoreRecord::EncodeContent(entry.record.content));
  if (XpFailed(result)) {
    (void)files_->ids.Free(newID);
    (void)files_->ids.SetCounter(counter);
    return Noted(result);
  }
  result = IndexRecord(entry);
  result = Either(result, WriteRow(entry));
  if (XpFailed(result)) {
    return Noted(result);
  }
  records_[entry.record.id] = entry;
  NoteGuid(entry.record.content.guid);
  *id = entry.record.id;
  return kXpOk;
}

void XdbStore::NoteGuid(int32_t guid) { largestGuid_ = std::max(largestGuid_, static_cast<uint32_t>(guid)); }

// Like AddContent without a guid. The title is passed through ValidTitle before it is encoded.
XpResult XdbStore::AddAlbum(const XdbAlbum& album, int32_t* id) {
  *id = 0;
  if (!IsOpen()) {
    return kXpErrNotOpen;
  }
  int64_t newID = 0;
  XpResult result = files_->ids.Allocate(&newID);
  if (result == XdbIdAllocator::kXpErrNoFreeID) {
    return kXpOk;
  }
  if (XpFailed(result)) {
    return Noted(result);
  }
  Entry entry;
  entry.record.id = static_cast<int32_t>(newID);
  entry.record.kind = Kind::kAlbum;
  entry.record.album = album;
  entry.record.album.title = XdbStoreRecord::ValidTitle(album.title);
  result = AddToFile(&entry, XdbStoreRecord::kAlbumType, XdbStoreRecord::EncodeAlbum(entry.record.album));
  if (XpFailed(result)) {
    (void)files_->ids.Free(newID);
    return Noted(result);
  }
  result = IndexRecord(entry);
  result = Either(result, WriteRow(entry));
  if (XpFailed(result)) {
    return Noted(result);
  }
  records_[entry.record.id] = entry;
  *id = entry.record.id;
  return kXpOk;
}

// Only date, folder, file, album and misc are taken from fields; the guid and both flags keep
// their stored values. The new album must exist. The album index is moved only when the store
// succeeded and the album changed. The row is written whatever the store gave.
XpResult XdbStore::UpdateContent(int32_t id, const XdbContent& fields) {
  if (!IsOpen()) {
    return kXpErrNotOpen;
  }
  Entry* entry = Find(id, Kind::kContent);
  if (entry == nullptr || Find(fields.albumID, Kind::kAlbum) == nullptr) {
    return kXpErrBadArgument;
  }
  XdbContent& content = entry->record.content;
  int32_t oldAlbum = content.albumID;
  content.date = fields.date;
  content.folderID = fields.folderID;
  content.fileID = fields.fileID;
  content.albumID = fields.albumID;
  content.misc = fields.misc;
  XpResult result = StoreRecord(id, entry);
  if (XpSucceeded(result) && oldAlbum != content.albumID) {
    bool removed = false;
    result = files_->albumIndex.RemoveKeyId(oldAlbum, id, &removed);
    result = Either(result, files_->albumIndex.Insert(content.albumID, id));
  }
  return Noted(Either(result, WriteRow(*entry)));
}

// The whole album is replaced in memory, and nothing reaches the file here.
XpResult XdbStore::UpdateAlbum(int32_t id, const XdbAlbum& album) {
  if (!IsOpen()) {
    return kXpErrNotOpen;
  }
  Entry* entry = Find(id, Kind::kAlbum);
  if (entry == nullptr) {
    return kXpErrBadArgument;
  }
  entry->record.album = album;
  entry->record.album.title = XdbStoreRecord::ValidTitle(album.title);
  // Written by the next flush or close: a run of updates of one album
  // costs one write.
  albumsToWrite_.insert(id);
  return kXpOk;
}

// An ID that no longer finds an album is dropped without a write. Only failed writes stay queued.
XpResult XdbStore::WriteAlbums() {
  XpResult result = kXpOk;
  // An album whose write fails stays for the next flush.
  std::set<int32_t> unwritten;
  for (int32_t id : albumsToWrite_) {
    Entry* entry = Find(id, Kind::kAlbum);
    XpResult written = entry != nullptr ? Noted(StoreRecord(id, entry)) : kXpOk;
    if (XpFailed(written)) {
      unwritten.insert(id);
    }
    result = Either(result, written);
  }
  albumsToWrite_ = std::move(unwritten);
  return result;
}

// Sets or clears bits: flags 0b101 with value 0b100 and set false become 0b001.
XpResult XdbStore::SetShare(int32_t id, int32_t value, bool set) {
  if (!IsOpen()) {
    return kXpErrNotOpen;
  }
  Entry* entry = Find(id, Kind::kContent);
  if (entry == nullptr) {
    return kXpErrBadArgument;
  }
  int32_t& flag = entry->record.content.shareFlag;
  flag = set ? (flag | value) : (flag & ~value);
  return Noted(Either(StoreRecord(id, entry), WriteRow(*entry)));
}

// Unlike SetShare this is not bitwise: set stores value, and clear stores 0 whatever value is.
XpResult XdbStore::SetFavorite(int32_t id, int32_t value, bool set) {
  if (!IsOpen()) {
    return kXpErrNotOpen;
  }
  Entry* entry = Find(id, Kind::kContent);
  if (entry == nullptr) {
    return kXpErrBadArgument;
  }
  entry->record.content.favoriteFlag = set ? value : 0;
  return Noted(Either(StoreRecord(id, entry), WriteRow(*entry)));
}

// Any pending album write and read-back note go first. The row is zeroed only if freeing the
// record space and unindexing both succeeded. The ID is freed and the map entry erased whatever
// failed. Whether an album still holds contents is not checked here.
XpResult XdbStore::Delete(int32_t id, Kind kind) {
  if (!IsOpen()) {
    return kXpErrNotOpen;
  }
  Entry* entry = Find(id, kind);
  if (entry == nullptr) {
    return kXpErrBadArgument;
  }
  albumsToWrite_.erase(id);
  notReadingBack_.erase(id);
  XpResult result = files_->records.Free(entry->offset);
  result = Either(result, UnindexRecord(*entry));
  if (XpSucceeded(result)) {
    result = files_->rows.SetFields(id, 0, std::vector<uint32_t>(kRowFields, 0));
  }
  result = Either(result, files_->ids.Free(id));
  records_.erase(id);
  return Noted(result);
}

// Copies the record of either kind. An absent ID gives nullopt.
std::optional<XdbStore::Record> XdbStore::GetRecord(int32_t id) const {
  auto found = records_.find(id);
  if (found == records_.end()) {
    return std::nullopt;
  }
  return found->second.record;
}
