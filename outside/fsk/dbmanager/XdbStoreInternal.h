/*
 * Names the store's files, builds its integer index kinds, and holds the constants and helpers
 * that data rows, DCF numbers and day keys use. kOurNames gathers ten names: the store's own
 * files, the identity file, and the journal's file and part names. Either keeps the first failure
 * of two results. Run forwards work to XdbHostCall::Run with kXpErrBadArgument as its third
 * argument.
 */
#pragma once

// What the parts of XdbStore share: the names of its files, the kinds of
// its data rows, and small helpers. Only the store's own sources include it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "fsk/FskScript.h"
#include "outside/fsk/dbmanager/XdbHostCall.h"
#include "outside/fsk/dbmanager/XdbStore.h"
#include "outside/fsk/dbmanager/XdbStoreIdentity.h"
#include "platform/result/XpResult.h"

namespace xdbstore {

inline constexpr const char* kRecordName = "XDB.DAT";
inline constexpr const char* kFreelistName = "XDB.FRE";
inline constexpr const char* kIdsName = "IDS.BLK";
inline constexpr const char* kIdIndexName = "XDB.IND";
inline constexpr const char* kAlbumIndexName = "OAI.IND";
inline constexpr const char* kGuidIndexName = "GUID.IND";
inline constexpr const char* kRowsName = "DATA.BLK";
inline constexpr const char* kIdentityName = XdbStoreIdentity::kFileName;
inline constexpr const char* kOurNames[] = {kRecordName,    kFreelistName,  kIdsName,
                                            kIdIndexName,   kAlbumIndexName, kGuidIndexName,
                                            kRowsName,      kIdentityName,  XdbJournal::kFileName,
                                            XdbJournal::kPartName};

// The kind of our indexes, over integer keys.
inline XdbBtreeIndex::Kind IntegerIndex(bool unique, int32_t order) {
  // Only unique, keys and order are set. For example, IntegerIndex(true, 8) gives a unique index
  // over integer keys with order 8.
  XdbBtreeIndex::Kind kind;
  kind.unique = unique;
  kind.keys = XdbBtreeIndex::KeyKind::kInteger;
  kind.order = order;
  return kind;
}

inline constexpr int32_t kVersionShift = 16;
inline constexpr int32_t kOrderBits = 0xFFFF;
inline constexpr int64_t kDcfFolderFactor = 10000;

inline constexpr uint32_t kContentRow = 1;
inline constexpr uint32_t kAlbumRow = 2;
// The fields of a data row.
inline constexpr int32_t kKindField = 0;
inline constexpr int32_t kDcfField = 2;
inline constexpr int32_t kDayField = 3;
inline constexpr int32_t kShareField = 4;
inline constexpr int32_t kFavoriteField = 5;

// The first failure wins. Either(kXpOk, e) gives e, and Either(a, b) with a failed gives a.
[[nodiscard]] inline XpResult Either(XpResult first, XpResult second) {
  return XpFailed(first) ? first : second;
}

// The folder number is scaled by 10000 before the file number is added: folderID 100 and fileID 1
// give 1000001. The result is then cast to uint32_t.
inline uint32_t DcfOf(const XdbContent& content) {
  return static_cast<uint32_t>(content.folderID * kDcfFolderFactor + content.fileID);
}

[[nodiscard]] inline XpResult Run(FskMachine* the, XdbCallable<void()> work) {
  return XdbHostCall::Run(the, work, kXpErrBadArgument);
}

// Day keys: year * 10000 + month * 100 + day.
inline constexpr int64_t kYearFactor = 10000;
// Month and day fill the last four digits of the key: month 12 and day 31 add 1231 to year *
// 10000.
inline constexpr int64_t kMonthFactor = 100;
inline constexpr int32_t kMonths = 12;
inline constexpr int64_t kLongestMonth = 31;
// struct tm counts tm_year from 1900, so this is added back to get the calendar year.
inline constexpr int kTmYearBase = 1900;
inline constexpr double kMillisecondsPerSecond = 1000;
inline constexpr char kDayKeyHolder[] = "CatalogGrammarExt.dateField";

// NaN and the infinities fail isfinite. Negative values pass as long as their magnitude stays
// within kLargestDate, and the bound itself is included.
inline bool HasDay(double date) { return std::isfinite(date) && std::fabs(date) <= XdbStore::kLargestDate; }

}  // namespace xdbstore
