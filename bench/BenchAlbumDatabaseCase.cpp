/*
 * Times the adding of contents to a card's album database by the k2benchjob process against
 * sqlite3 inserting as many rows into an indexed table. Prepare makes the card's empty content
 * files and an empty database with k2xdb init. For each held count it also saves a filled project
 * database, a filled sqlite database and a script that adds the extra rows. MakeCase turns each
 * held count into a contender. Every contender first copies its saved database back into place and
 * runs an untimed sync, so no run sees another's writes. Verify reads the card back through the
 * device accessor; Prepare must run before any contender.
 */
#include "bench/BenchAlbumDatabaseCase.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "bench/BenchJob.h"
#include "camerastore/xdb/DeviceXdbAccessor.h"
#include "camerastore/xdb/IAlbumList.h"
#include "camerastore/xdb/IContentList.h"
#include "camerastore/xdb/IXdbAccessor.h"
#include "camerastore/xdb/XdbException.h"
#include "outside/fsk/k2xdb/K2xdbTool.h"
#include "platform/text/XpString.h"

namespace {

namespace fs = std::filesystem;

// The name the card's database folder carries; the empty copy, the saved held copies and the
// card's own database all end in it.
constexpr const char* kDatabaseFolder = "DBFILES";
// The DCF number of the first content folder; WriteInserts adds index / kContentsPerFolder to it.
constexpr int32_t kFirstFolderNumber = 100;

// Deleter that gives an accessor object back through its Release method rather than delete.
template <typename Object>
struct Releaser {
  void operator()(Object* object) const { object->Release(); }
};
using OwnedAccessor =
    std::unique_ptr<XdbAccessor::IXdbAccessor, Releaser<XdbAccessor::IXdbAccessor>>;

// The card root gets a trailing slash before it is handed to the accessor. On a failing result or
// a null accessor, error names the card and the numeric result, and an empty pointer comes back.
OwnedAccessor OpenCard(const std::string& cardRoot, std::string& error) {
  XdbAccessor::IXdbAccessor* accessor = nullptr;
  const XpResult result =
      XdbAccessor::CreateDeviceXdbAccessor(&accessor, XpString::FromUtf8(cardRoot + "/"));
  if (result != kXpOk || accessor == nullptr) {
    error = cardRoot + ": the album database does not open: result " +
            std::to_string(static_cast<int32_t>(result));
    return OwnedAccessor();
  }
  return OwnedAccessor(accessor);
}

// The albums that contents 0 .. count - 1 fall into.
int32_t AlbumsOf(int32_t count) {
  // Rounds up: with 100 contents per album, 250 contents give (250 + 99) / 100 = 3 albums, and 0
  // contents give 0.
  return (count + BenchJob::kContentsPerAlbum - 1) / BenchJob::kContentsPerAlbum;
}

// Clears the destination, makes its parent and copies the source recursively. Each filesystem call
// resets failure, so only the copy's outcome decides the result.
bool Replace(const std::string& from, const std::string& to, std::string& error) {
  std::error_code failure;
  fs::remove_all(to, failure);
  fs::create_directories(fs::path(to).parent_path(), failure);
  fs::copy(from, to, fs::copy_options::recursive, failure);
  if (failure) {
    error = to + ": cannot be copied from " + from + ": " + failure.message();
    return false;
  }
  return true;
}

}  // namespace

// Everything lives under folder: the card in card, the empty database in empty/DBFILES and the
// sqlite files in sqlite. tool is held by reference and must outlive the case.
BenchAlbumDatabaseCase::BenchAlbumDatabaseCase(Setup setup, std::string job,
                                               const std::string& folder, const BenchTool& tool)
    : setup_(std::move(setup)),
      job_(std::move(job)),
      folder_(folder),
      cardRoot_(folder + "/card"),
      emptyDatabase_(folder + "/empty/" + kDatabaseFolder),
      sqliteDatabase_(folder + "/sqlite/catalogue.db"),
      sqliteSchema_(folder + "/sqlite/schema.sql"),
      tool_(tool) {}

// The saved project database for a held count; for example, held 1000 gives
// folder/held-1000/DBFILES.
std::string BenchAlbumDatabaseCase::ProjectBase(int32_t held) const {
  return folder_ + "/held-" + std::to_string(held) + "/" + kDatabaseFolder;
}

std::string BenchAlbumDatabaseCase::SqliteBase(int32_t held) const {
  return folder_ + "/sqlite/held-" + std::to_string(held) + ".db";
}

// The script that adds setup_.addedCount rows after the held ones; Prepare writes it and RunSqlite
// feeds it to sqlite3.
std::string BenchAlbumDatabaseCase::SqliteInserts(int32_t held) const {
  return folder_ + "/sqlite/add-to-" + std::to_string(held) + ".sql";
}

// The sqlite contenders follow the project ones, one for each held count. With three held counts
// the smallest is at 3 and the largest at 4. With a single held count only one sqlite contender
// exists, so both choices give 1.
size_t BenchAlbumDatabaseCase::SqliteIndex(bool largest) const {
  return setup_.heldCounts.size() + (largest && setup_.heldCounts.size() > 1 ? 1 : 0);
}

bool BenchAlbumDatabaseCase::Prepare(std::string& error) {
  std::error_code failure;
  // heldCounts must not be empty, since its largest element is dereferenced.
  const int32_t mostHeld = *std::max_element(setup_.heldCounts.begin(), setup_.heldCounts.end());
  // Every content index up to the largest held count plus the added count gets an empty file on
  // the card. Its folder is made at the first index of each folder's group, so a folder that
  // cannot be made shows up as a file that cannot be created.
  for (int32_t index = 0; index < mostHeld + setup_.addedCount; ++index) {
    const fs::path path = cardRoot_ + "/" + BenchJob::ContentPath(index);
    if (index % BenchJob::kContentsPerFolder == 0) {
      fs::create_directories(path.parent_path(), failure);
    }
    std::ofstream file(path);
    if (!file) {
      error = path.string() + ": cannot be created";
      return false;
    }
  }
  fs::create_directories(fs::path(emptyDatabase_).parent_path(), failure);
  fs::create_directories(fs::path(sqliteDatabase_).parent_path(), failure);
  std::ostringstream out;
  std::ostringstream err;
  K2xdbTool k2xdb(out, err);
  // The empty database is made once here; every MakeBase starts from a copy of it.
  if (k2xdb.Run({"init", emptyDatabase_}) != K2xdbTool::kDone) {
    error = "k2xdb init: " + err.str();
    return false;
  }
  std::ofstream schema(sqliteSchema_);
  // The album index and the unique (folder, file) index make sqlite3 maintain indexes on every
  // insert.
  schema << "CREATE TABLE albums(id INTEGER PRIMARY KEY, title TEXT NOT NULL);\n"
            "CREATE TABLE contents(id INTEGER PRIMARY KEY, album INTEGER NOT NULL,\n"
            "  folder INTEGER NOT NULL, file INTEGER NOT NULL, path TEXT NOT NULL,\n"
            "  date TEXT NOT NULL, favorite INTEGER NOT NULL);\n"
            "CREATE INDEX contents_album ON contents(album);\n"
            "CREATE UNIQUE INDEX contents_dcf ON contents(folder, file);\n";
  if (!schema.flush()) {
    error = sqliteSchema_ + ": cannot be written";
    return false;
  }
  // Each held count gets its saved bases, then a script that adds addedCount rows numbered on from
  // held.
  for (const int32_t held : setup_.heldCounts) {
    if (!MakeBase(held, error) ||
        !WriteInserts(SqliteInserts(held), held, setup_.addedCount, error)) {
      return false;
    }
  }
  return true;
}

// The project's database holding held contents, added by the job in one
// commit, and sqlite3's holding as many rows.
bool BenchAlbumDatabaseCase::MakeBase(int32_t held, std::string& error) const {
  // The card starts empty. The job adds contents 0 .. held - 1 in one run, and the result is saved
  // as the held copy. The card is left holding it.
  if (!Replace(emptyDatabase_, cardRoot_ + "/" + kDatabaseFolder, error)) {
    return false;
  }
  // With held 0 the job is skipped, so the saved base is the empty database.
  if (held > 0 &&
      !tool_.Run({job_, "database", cardRoot_, "0", std::to_string(held)}).Succeeded()) {
    error = cardRoot_ + ": " + std::to_string(held) + " contents cannot be added";
    return false;
  }
  if (!Replace(cardRoot_ + "/" + kDatabaseFolder, ProjectBase(held), error)) {
    return false;
  }
  // base.sql is shared and rewritten for every held count.
  const std::string baseInserts = folder_ + "/sqlite/base.sql";
  std::error_code failure;
  // The old database file goes first, so that the schema and then the inserts build a fresh file.
  // -bail stops sqlite3 at its first error. Only WriteInserts fills error, which is why the reason
  // is appended only when it is set.
  fs::remove(SqliteBase(held), failure);
  if (!WriteInserts(baseInserts, 0, held, error) ||
      !tool_.Run({"sqlite3", SqliteBase(held)}, sqliteSchema_).Succeeded() ||
      !tool_.Run({"sqlite3", "-bail", SqliteBase(held)}, baseInserts).Succeeded()) {
    error = SqliteBase(held) + ": cannot be made" + (error.empty() ? "" : ": " + error);
    return false;
  }
  return true;
}

// Writes rows first .. first + count - 1 inside one transaction. Album ids and file numbers are
// 1-based. With 100 per album and 100 per folder, index 250 goes into album id 3, folder 102, file
// 51.
bool BenchAlbumDatabaseCase::WriteInserts(const std::string& path, int32_t first, int32_t count,
                                          std::string& error) const {
  std::ofstream inserts(path);
  // A rollback journal and full sync, matching the conditions the header describes for sqlite3.
  inserts << "PRAGMA journal_mode=DELETE;\nPRAGMA synchronous=FULL;\nBEGIN;\n";
  for (int32_t index = first; index < first + count; ++index) {
    const int32_t album = index / BenchJob::kContentsPerAlbum;
    // The first row may fall inside an album that the base script already stored, hence OR IGNORE.
    // After that, only album boundaries insert a new album row.
    if (index == first || index % BenchJob::kContentsPerAlbum == 0) {
      inserts << "INSERT OR IGNORE INTO albums VALUES(" << album + 1 << ", '"
              << BenchJob::AlbumTitle(album) << "');\n";
    }
    const XpDateTime date = BenchJob::ContentDate(index);
    char when[32];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", date.GetYear(),
                  date.GetMonth(), date.GetDay(), date.GetHour(), date.GetMinute(),
                  date.GetSecond());
    inserts << "INSERT INTO contents(album, folder, file, path, date, favorite) VALUES("
            << album + 1 << ", " << kFirstFolderNumber + index / BenchJob::kContentsPerFolder
            << ", " << index % BenchJob::kContentsPerFolder + 1 << ", '"
            << BenchJob::ContentPath(index) << "', '" << when << "', 0);\n";
  }
  inserts << "COMMIT;\n";
  if (!inserts.flush()) {
    error = path + ": cannot be written";
    return false;
  }
  return true;
}

BenchCase BenchAlbumDatabaseCase::MakeCase() {
  BenchCase benchCase;
  benchCase.title = setup_.title;
  benchCase.unit = "per run";
  // Project contenders come in the order of heldCounts, which is the order ProjectIndex relies on.
  // The lambdas capture this, so the case must outlive the BenchCase.
  for (const int32_t held : setup_.heldCounts) {
    benchCase.contenders.push_back(
        {"k2benchjob database, " + std::to_string(held) + " held",
         [this, held](BenchSample& s, std::string& e) { return RunProject(held, s, e); }});
  }
  // sqlite3 runs only on the first and the last held count, or on the one count when there is a
  // single one.
  std::vector<int32_t> sqliteHeld = {setup_.heldCounts.front()};
  if (setup_.heldCounts.size() > 1) {
    sqliteHeld.push_back(setup_.heldCounts.back());
  }
  for (const int32_t held : sqliteHeld) {
    benchCase.contenders.push_back(
        {"sqlite3, " + std::to_string(held) + " held",
         [this, held](BenchSample& s, std::string& e) { return RunSqlite(held, s, e); }});
  }
  benchCase.verify = [this](std::string& fault) { return Verify(fault); };
  return benchCase;
}

void BenchAlbumDatabaseCase::Settle() const {
  // A failed sync leaves the disk less settled; the timed run shows it.
  static_cast<void>(tool_.Run({"sync"}));
}

bool BenchAlbumDatabaseCase::ResetCard(int32_t held, std::string& error) const {
  std::error_code failure;
  // Removes the DBFILES.tmp and DBFILES.bak folders that a run may leave beside the database,
  // before the saved copy goes back.
  for (const char* leftover : {"DBFILES.tmp", "DBFILES.bak"}) {
    fs::remove_all(cardRoot_ + "/" + leftover, failure);
  }
  return Replace(ProjectBase(held), cardRoot_ + "/" + kDatabaseFolder, error);
}

bool BenchAlbumDatabaseCase::RunProject(int32_t held, BenchSample& sample,
                                        std::string& error) const {
  if (!ResetCard(held, error)) {
    return false;
  }
  Settle();
  // Only the job process is timed. It adds addedCount contents starting at index held. The sample
  // is filled even when the run fails.
  const BenchStopwatch stopwatch;
  const BenchToolRun run = tool_.Run({job_, "database", cardRoot_, std::to_string(held),
                                      std::to_string(setup_.addedCount)});
  sample.seconds = stopwatch.Seconds();
  sample.cpuSeconds = run.cpuSeconds;
  sample.peakRssKb = run.peakRssKb;
  if (!run.Succeeded()) {
    error = cardRoot_ + ": exit code " + std::to_string(run.exitCode);
    return false;
  }
  return true;
}

bool BenchAlbumDatabaseCase::RunSqlite(int32_t held, BenchSample& sample,
                                       std::string& error) const {
  std::error_code failure;
  // Removes any rollback journal a previous run left beside the database, then overwrites the
  // database with the saved held copy.
  fs::remove(sqliteDatabase_ + "-journal", failure);
  fs::copy_file(SqliteBase(held), sqliteDatabase_, fs::copy_options::overwrite_existing, failure);
  if (failure) {
    error = sqliteDatabase_ + ": cannot be copied: " + failure.message();
    return false;
  }
  Settle();
  const BenchStopwatch stopwatch;
  // Only sqlite3 running the insert script is timed.
  const BenchToolRun run = tool_.Run({"sqlite3", "-bail", sqliteDatabase_}, SqliteInserts(held));
  sample.seconds = stopwatch.Seconds();
  sample.cpuSeconds = run.cpuSeconds;
  sample.peakRssKb = run.peakRssKb;
  if (!run.Succeeded()) {
    error = sqliteDatabase_ + ": the inserts failed, exit code " + std::to_string(run.exitCode);
    return false;
  }
  return true;
}

// The card after the first contender's run: the smallest database with the
// added contents, in their albums.
bool BenchAlbumDatabaseCase::Verify(std::string& fault) const {
  // The card holds the first held count's database plus the added contents. With 100 per album,
  // 250 held and 100 added, it expects 350 contents in 3 + 1 = 4 albums.
  OwnedAccessor accessor = OpenCard(cardRoot_, fault);
  if (!accessor) {
    return false;
  }
  const int32_t held = setup_.heldCounts.front();
  const int32_t expectedContents = held + setup_.addedCount;
  const int32_t expectedAlbums = AlbumsOf(held) + AlbumsOf(setup_.addedCount);
  try {
    std::unique_ptr<XdbAccessor::IContentList> contents(accessor->GetAllContents());
    std::unique_ptr<XdbAccessor::IAlbumList> albums(accessor->GetAllAlbums());
    // A null list counts as zero, which then fails the comparison.
    const int32_t contentCount = contents ? contents->GetCount() : 0;
    const int32_t albumCount = albums ? albums->GetCount() : 0;
    if (contentCount != expectedContents || albumCount != expectedAlbums) {
      fault = cardRoot_ + ": reads back " + std::to_string(contentCount) + " contents in " +
              std::to_string(albumCount) + " albums instead of " +
              std::to_string(expectedContents) + " in " + std::to_string(expectedAlbums);
      return false;
    }
  } catch (const XdbAccessor::XdbException& thrown) {
    fault = cardRoot_ + ": reading back raised " +
            std::to_string(static_cast<int32_t>(thrown.GetCode()));
    return false;
  }
  return true;
}
