/*
 * A command-line tool that runs one command against an album database folder. RunCommand opens the
 * folder's parent once into an XdbStoreFolders and shares it by reference with Session and the
 * lookups. Every command but init first completes or undoes an interrupted commit. A Session
 * starts the script runtime, opens a dbManager Master on the folder, runs the command's work,
 * writes its answer, then flushes and closes. The exit codes kDone, kRefused, kFailed and kUnknown
 * tell apart success, a refusal, a failure and a change that may or may not be on the medium.
 * Dates are converted to and from milliseconds since 1970-01-01 UTC with civil-day arithmetic.
 */
#include "outside/fsk/k2xdb/K2xdbTool.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <utility>
#include <sstream>
#include <system_error>

#include "fsk/FskException.h"
#include "fsk/FskMain.h"
#include "fsk/FskScript.h"
#include "outside/fsk/dbmanager/XdbDbManager.h"
#include "outside/fsk/dbmanager/XdbJournal.h"
#include "outside/fsk/dbmanager/XdbStore.h"
#include "outside/fsk/dbmanager/XdbStoreFolders.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/process/XpToolArguments.h"
#include "platform/result/XpResultTranslation.h"

namespace {

namespace fs = std::filesystem;
using fsk::Value;

// The status Master's open gives on success; any other status ends the run.
constexpr int kOpened = 350;
// The width passed to createIndex for the guid index each Commit makes.
constexpr int kGuidIndexWidth = 64;
// The preference every album made by add-album gets.
constexpr int kAlbumPreference = 3;
constexpr int kDefaultMisc = 1;
// The date add-album uses when DATE is not given.
constexpr const char* kDefaultDate = "1970-01-01 00:00:00";
// A file that only a database of ours holds.
constexpr const char* kRecordFileName = "XDB.DAT";
constexpr int64_t kMillisecondsPerDay = 86400000;
constexpr int64_t kSecondsPerDay = 86400;

// The whole text must be the number. from_chars takes a leading '-' but not '+', and an
// out-of-range value fails: "-5" is accepted, "+5" and "" are not.
bool ParseInt32(const std::string& text, int32_t* value) {
  const char* end = text.data() + text.size();
  auto [last, error] = std::from_chars(text.data(), end, *value);
  return !text.empty() && error == std::errc() && last == end;
}

// Days from 1970-01-01 of a date in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Years start in March so the leap day ends the year. For 2000-03-01 the era is 5, the year of
  // era 0 and the day of year 0, giving 730485 - 719468 = 11017 days.
  year -= month <= 2 ? 1 : 0;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t yearOfEra = year - era * 400;
  int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The inverse of DaysFromCivil: 0 days gives era 4, year of era 369, day of year 306, and so
// 1970-01-01.
void CivilFromDays(int64_t days, int64_t* year, int64_t* month, int64_t* day) {
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t dayOfEra = days - era * 146097;
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t shifted = (5 * dayOfYear + 2) / 153;
  *day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  *month = shifted < 10 ? shifted + 3 : shifted - 9;
  *year = yearOfEra + era * 400 + (*month <= 2 ? 1 : 0);
}

// The distance to the first of the next month, with December wrapping to January: February 2024
// gives 29.
int64_t DaysInMonth(int64_t year, int64_t month) {
  return DaysFromCivil(month == 12 ? year + 1 : year, month == 12 ? 1 : month + 1, 1) -
         DaysFromCivil(year, month, 1);
}

std::string Hex(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(code));
  return text;
}

// Whether the store folder of folders holds an entry called name (a link
// counts, as itself); looked at through the held folder only. A look that
// fails gives its result, the call recorded.
XpResult LookForEntry(const XdbStoreFolders& folders, const char* name, bool* there) {
  using Which = XdbStoreFolders::Which;
  *there = false;
  // With the parent not open, the entry counts as absent and the result is kXpOk.
  if (!folders.IsOpen()) {
    return kXpOk;
  }
  XpRootedTree::Kind kind = XpRootedTree::Kind::kMissing;
  XpResult result = folders.Inspect(Which::kDatabase, &kind);
  // A store path that is missing or is not a folder holds no entry, and Inspect's result is given.
  if (result != kXpOk || kind != XpRootedTree::Kind::kFolder) {
    return result;
  }
  int fd = -1;
  result = folders.OpenFolder(Which::kDatabase, &fd);
  if (result != kXpOk) {
    return result;
  }
  struct stat status {};
  // The look goes relative to the opened folder and does not follow a final link. Only ENOENT
  // means absent; any other errno becomes a result naming the path.
  if (XpSysCalls::Current().Fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
    *there = true;
  } else if (errno != ENOENT) {
    result = XpResultFromErrno(errno, (folders.PathOf(Which::kDatabase) + "/" + name).c_str());
  }
  (void)XpSysCalls::Current().Close(fd);  // read only
  return result;
}

// Why the store did not open, in words.
const char* WhyNotOpened(int64_t status) {
  if (status == XdbStore::kNoFolder) {
    return "there is no album database folder";
  }
  if (status == XdbStore::kNotOurs) {
    return "the folder holds no album database of this program";
  }
  // Every status other than the two named ones falls to this phrase.
  return "the album database cannot be opened";
}

// One run of the runtime with folder open in a Master, as the glue does it;
// work's exit code, or kFailed when the runtime, open or a call fails.
// What work prints for its caller goes to out before the change is
// committed: a caller that cannot read the answer gets no change either.
class Session {
 public:
  using Work = std::function<int(FskMachine* the, const Value& master, std::ostream& answer)>;

  // The folders object is held by reference, so it must outlive the session.
  Session(std::ostream& out, std::ostream& err, std::string folder, const XdbStoreFolders& folders)
      : out_(out), err_(err), folder_(std::move(folder)), folders_(folders) {}

  // The folder is held only when it exists as a folder, and TellUncertain uses it only when its
  // descriptor is not negative. The runtime is terminated after RunMachine whatever code it gave.
  int Run(const Work& work) {
    // Held for the run, so that what a failed commit leaves can be told
    // whatever the folder's later calls do.
    if (folders_.IsOpen() && folders_.IsFolder(XdbStoreFolders::Which::kDatabase)) {
      (void)folders_.OpenFolder(XdbStoreFolders::Which::kDatabase, &database_.fd);
    }
    if (FskMainInitialize(0, 0, nullptr) != 0) {
      err_ << "k2xdb: the runtime does not start\n";
      return K2xdbTool::kFailed;
    }
    int code = RunMachine(work);
    (void)FskMainTerminate();
    return code;
  }

 private:
  // A failed lookup or a missing machine ends the run before any work. Any FskException from
  // opening, the work or committing that WithMaster does not settle becomes kFailed with its text
  // and the recorded system failure.
  int RunMachine(const Work& work) {
    FskECMAScript vm = nullptr;
    FskErr error = FskECMAScriptFindByName(XdbDbManager::kMachineName, &vm);
    FskMachine* the = FskECMAScriptGetXSMachine(vm);
    if (error != 0 || the == nullptr) {
      err_ << "k2xdb: the dbManager machine: error " << Hex(static_cast<uint32_t>(error)) << "\n";
      return K2xdbTool::kFailed;
    }
    fsk::HostBracket bracket(the);
    try {
      return WithMaster(the, work);
    } catch (const FskException& thrown) {
      err_ << "k2xdb: " << folder_ << ": " << thrown.what() << XpSysFailureSuffix() << "\n";
      return K2xdbTool::kFailed;
    }
  }

  // Each step clears the failure record, so that a failure line names the
  // step's own cause.
  int WithMaster(FskMachine* the, const Work& work) {
    Value master = fsk::New(the, fsk::GetPath(the, "dbManager"), "Master");
    XpClearSysFailure();
    // The folder is passed as an absolute path, since RunCommand made it one.
    int64_t status = fsk::ToInteger(the, fsk::Call(the, master, "open", folder_, nullptr));
    if (status != kOpened) {
      err_ << "k2xdb: " << folder_ << ": " << WhyNotOpened(status) << " (open gave " << status << ")"
           << XpSysFailureSuffix() << "\n";
      return K2xdbTool::kFailed;
    }
    // The store is taken before the work so that the catch below can read its last completion
    // after any throw.
    const XdbStore* store = XdbDbManager::StoreOf(the, master);
    try {
      return Commit(the, master, work);
    } catch (const FskException&) {
      // A change that may be on the medium is neither done nor not done,
      // whatever failed after it.
      if (store != nullptr && store->LastCompletion().uncertain) {
        return TellUncertain(store->LastCompletion());
      }
      // A failure with no uncertain completion goes on to RunMachine's report.
      throw;
    }
  }

  // The answer is buffered and delivered before deleteIndex and flush. A caller that cannot read
  // it gets kFailed before anything is flushed. A throw from deleteIndex or flush reaches
  // WithMaster. A throw from close is kept as text and does not change the exit code.
  int Commit(FskMachine* the, const Value& master, const Work& work) {
    fsk::Call(the, master, "createIndex", "guid", kGuidIndexWidth, nullptr);
    XpClearSysFailure();
    std::ostringstream answer;
    int code = work(the, master, answer);
    if (!Deliver(answer.str())) {
      return K2xdbTool::kFailed;
    }
    fsk::Call(the, master, "deleteIndex", "guid");
    XpClearSysFailure();
    fsk::Call(the, master, "flush");
    // Committed, or perhaps when the store says so: what the close meets
    // from here is no failure of the change.
    XpClearSysFailure();
    const XdbStore* store = XdbDbManager::StoreOf(the, master);
    std::string closeFailure;
    int64_t closed = XdbDbManager::kComplete;
    try {
      closed = fsk::ToInteger(the, fsk::Call(the, master, "close"));
    } catch (const FskException& thrown) {
      closeFailure = thrown.what() + XpSysFailureSuffix();
    }
    // An uncertain completion outranks both pending and a close failure, and gives kUnknown.
    if (store != nullptr && store->LastCompletion().uncertain) {
      return TellUncertain(store->LastCompletion());
    }
    // A pending completion is warned of whether close said so or the store's record did, and then
    // a close failure is not reported separately.
    if (closed == XdbDbManager::kCompletionPending || (store != nullptr && store->LastCompletion().pending)) {
      WarnPending(store);
    } else if (!closeFailure.empty()) {
      err_ << "k2xdb: " << folder_ << ": warning: the change is committed; closing the database failed: "
           << closeFailure << "\n";
    }
    return code;
  }

  // The change may or may not be on the medium: one line of its own, and
  // the journal that stays, which the next open replays.
  int TellUncertain(const XdbStore::Completion& completion) {
    // The journal is looked for through the held descriptor, and the line mentions it only when it
    // is there.
    err_ << "k2xdb: " << folder_ << ": the change may or may not be on the card: its journal may not have "
         << "reached the medium (" << Hex(completion.result) << ")";
    if (!completion.failure.Empty()) {
      err_ << ": " << XpDescribeSysFailure(completion.failure);
    }
    const fs::path journal = fs::path(folder_) / XdbJournal::kFileName;
    struct stat journalStatus {};
    if (database_.fd >= 0 && XpSysCalls::Current().Fstatat(database_.fd, XdbJournal::kFileName, &journalStatus,
                                                           AT_SYMLINK_NOFOLLOW) == 0) {
      err_ << "; 1 file stays, " << journal.string() << ", which the next open replays and removes";
    }
    err_ << "; check it with k2xdb list " << folder_ << " before trying again\n";
    // kUnknown tells the caller that the outcome could not be settled either way.
    return K2xdbTool::kUnknown;
  }

  bool Deliver(const std::string& text) {
    // A command without an answer writes nothing, so it cannot fail here.
    if (text.empty()) {
      return true;
    }
    // errno is cleared so that only a value the write set is recorded.
    errno = 0;
    out_ << text;
    out_.flush();
    if (out_) {
      return true;
    }
    if (errno != 0) {
      XpRecordSysFailure("write", "standard output", errno);
    }
    err_ << "k2xdb: " << folder_ << ": the answer cannot be written, so nothing is changed" << XpSysFailureSuffix()
         << "\n";
    return false;
  }

  // The change is durable; what finishing it met is named.
  void WarnPending(const XdbStore* store) {
    // When store is not null, its completion result is printed even if only close reported
    // pending.
    err_ << "k2xdb: " << folder_ << ": warning: the change is committed and will be completed at the next open";
    if (store != nullptr) {
      const XdbStore::Completion& completion = store->LastCompletion();
      err_ << "; completing it failed (" << Hex(completion.result) << ")";
      if (!completion.failure.Empty()) {
        err_ << ": " << XpDescribeSysFailure(completion.failure);
      }
    }
    err_ << "\n";
  }

  std::ostream& out_;
  std::ostream& err_;
  std::string folder_;
  const XdbStoreFolders& folders_;
  // The database folder held for the run.
  XdbHeldFolder database_;
};

// Reads the set through its script calls: count, then getID for each position from 0.
std::vector<int64_t> IdsOf(FskMachine* the, const Value& set) {
  std::vector<int64_t> ids;
  int64_t count = fsk::ToInteger(the, fsk::Call(the, set, "count"));
  for (int64_t position = 0; position < count; ++position) {
    ids.push_back(fsk::ToInteger(the, fsk::Call(the, set, "getID", position)));
  }
  return ids;
}

int64_t IntegerOf(FskMachine* the, const Value& object, const char* name) {
  return fsk::ToInteger(the, fsk::Get(the, object, name));
}

void ListAlbums(FskMachine* the, const Value& master, std::ostream& out) {
  // Lists, one line each, the IDs Master's search gives for "ad", each with its date, preference
  // and quoted title.
  for (int64_t id : IdsOf(the, fsk::Call(the, master, "search", "ad", nullptr))) {
    Value album = fsk::Call(the, master, "getRecord", id);
    out << "album " << id << " date=" << K2xdbTool::FormatDate(fsk::ToNumber(the, fsk::Get(the, album, "albumDate")))
        << " preference=" << IntegerOf(the, album, "preference")
        << " title=" << K2xdbTool::Quoted(fsk::ToString(the, fsk::Get(the, album, "title"))) << "\n";
  }
}

// One line for each content whose album does not exist.
std::vector<std::string> ContentsWithoutAlbum(FskMachine* the, const Value& master) {
  std::vector<std::string> faults;
  // A content whose albumID makes getRecordA undefined is reported.
  for (int64_t id : IdsOf(the, fsk::Call(the, master, "search", "d", nullptr))) {
    int64_t album = IntegerOf(the, fsk::Call(the, master, "getRecord", id), "albumID");
    if (fsk::Call(the, master, "getRecordA", album).IsUndefined()) {
      faults.push_back("content " + std::to_string(id) + " names album " + std::to_string(album) +
                       ", which does not exist");
    }
  }
  return faults;
}

// One line for each content whose DCF number an earlier content holds.
std::vector<std::string> ContentsSharingANumber(FskMachine* the, const Value& master) {
  std::vector<std::string> faults;
  std::map<std::pair<int64_t, int64_t>, int64_t> holders;
  // The first content seen with a folder and file pair keeps it. Each later one is reported
  // against it, printed as in (100, 7) giving "100-0007".
  for (int64_t id : IdsOf(the, fsk::Call(the, master, "search", "d", nullptr))) {
    const Value content = fsk::Call(the, master, "getRecord", id);
    const std::pair<int64_t, int64_t> number{IntegerOf(the, content, "folderID"), IntegerOf(the, content, "fileID")};
    const auto [holder, first] = holders.emplace(number, id);
    if (!first) {
      char dcf[32];
      std::snprintf(dcf, sizeof dcf, "%03lld-%04lld", static_cast<long long>(number.first),
                    static_cast<long long>(number.second));
      faults.push_back("content " + std::to_string(id) + " holds DCF number " + dcf + ", as content " +
                       std::to_string(holder->second) + " does");
    }
  }
  return faults;
}

// The number of contents that album holds.
int64_t ContentsOf(FskMachine* the, const Value& master, int64_t album) {
  // Counts the set Master's search gives for "a" with that album.
  return fsk::ToInteger(the, fsk::Call(the, fsk::Call(the, master, "search", "a", album), "count"));
}

// path against the working folder; as given when it cannot be.
std::string Absolute(const std::string& path) {
  std::error_code error;
  // An empty path stays empty. Trailing slashes are trimmed but a lone "/" is kept, so "a/b/"
  // under /home becomes "/home/a/b".
  fs::path absolute = path.empty() ? fs::path() : fs::absolute(path, error).lexically_normal();
  std::string text = absolute.string();
  while (text.size() > 1 && text.back() == '/') {
    text.pop_back();
  }
  return error || text.empty() ? path : text;
}

void ListContents(FskMachine* the, const Value& master, std::ostream& out) {
  // Prints one line per content from the "d" search, with its album, guid, DCF number, date, misc
  // and both flags.
  for (int64_t id : IdsOf(the, fsk::Call(the, master, "search", "d", nullptr))) {
    Value content = fsk::Call(the, master, "getRecord", id);
    char dcf[32];
    std::snprintf(dcf, sizeof dcf, "%03lld-%04lld", static_cast<long long>(IntegerOf(the, content, "folderID")),
                  static_cast<long long>(IntegerOf(the, content, "fileID")));
    out << "content " << id << " album=" << IntegerOf(the, content, "albumID")
        << " guid=" << IntegerOf(the, content, "guid") << " dcf=" << dcf
        << " date=" << K2xdbTool::FormatDate(fsk::ToNumber(the, fsk::Get(the, content, "date")))
        << " misc=" << IntegerOf(the, content, "misc") << " share=" << IntegerOf(the, content, "shareFlag")
        << " favorite=" << IntegerOf(the, content, "favoriteFlag") << "\n";
  }
}

// The sibling of the store folder that holds the store while the folder is
// missing or empty (a commit stopped between its two renames); empty when
// none.
XpResult WaitingCopy(const XdbStoreFolders& folders, std::string* path) {
  // With the parent not open there is nothing to look at, and path stays empty with kXpOk.
  path->clear();
  if (!folders.IsOpen()) {
    return kXpOk;
  }
  XdbStoreFolders::Which waiting = XdbStoreFolders::Which::kDatabase;
  XpResult looked = XdbStoreRecovery::Waiting(folders, &waiting);
  // Waiting answering with the database folder itself means no sibling is waiting.
  if (looked != kXpOk || waiting == XdbStoreFolders::Which::kDatabase) {
    return looked;
  }
  bool holds = false;
  looked = folders.LookHoldsStore(waiting, &holds);
  // Only a sibling that holds a store is named.
  if (looked == kXpOk && holds) {
    *path = folders.PathOf(waiting);
  }
  return looked;
}

}  // namespace

// A missing path counts as nothing to recover, so the command goes on. Any other failure ends the
// run with the code in hex.
bool K2xdbTool::RecoverFolders(const XdbStoreFolders& folders, const std::string& folder) {
  XpClearSysFailure();
  if (!folders.IsOpen()) {
    // Nothing to recover beside a folder whose parent cannot be opened: the
    // open names it.
    return true;
  }
  const XpResult recovered = XdbStoreRecovery::Recover(folders);
  if (recovered == kXpOk || recovered == kXpErrPathNotFound) {
    return true;
  }
  err_ << "k2xdb: " << folder << ": the commit that was interrupted cannot be completed or undone ("
       << Hex(static_cast<uint32_t>(recovered)) << ")" << XpSysFailureSuffix() << "\n";
  return false;
}

bool K2xdbTool::ParseDate(const std::string& text, double* time) {
  constexpr size_t kLength = 19;
  // Only the exact 19-character layout "YYYY-MM-DD HH:MM:SS" is accepted.
  if (text.size() != kLength || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':') {
    return false;
  }
  int32_t fields[6];
  const size_t starts[6] = {0, 5, 8, 11, 14, 17};
  const size_t lengths[6] = {4, 2, 2, 2, 2, 2};
  for (size_t i = 0; i < 6; ++i) {
    std::string part = text.substr(starts[i], lengths[i]);
    // The digit check rejects the sign that ParseInt32 would take, so no field can be negative.
    if (part.find_first_not_of("0123456789") != std::string::npos || !ParseInt32(part, &fields[i])) {
      return false;
    }
  }
  auto [year, month, day, hours, minutes, seconds] = fields;
  // Days are checked against the real month: "2024-02-30 00:00:00" fails because February 2024 has
  // 29.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hours > 23 || minutes > 59 ||
      seconds > 59) {
    return false;
  }
  // For example, "1970-01-02 00:00:01" gives 86400000 + 1000 = 86401000 ms.
  int64_t days = DaysFromCivil(year, month, day);
  *time = static_cast<double>(days * kMillisecondsPerDay + (hours * 3600LL + minutes * 60LL + seconds) * 1000LL);
  return true;
}

std::string K2xdbTool::FormatDate(double time) {
  // A non-finite time, or one beyond kLargestDate either way, prints as "invalid".
  if (!std::isfinite(time) || std::fabs(time) > XdbStore::kLargestDate) {
    return "invalid";
  }
  int64_t seconds = static_cast<int64_t>(std::floor(time / 1000.0));
  // Days round toward minus infinity, so -1000 ms gives seconds -1, days -1 and 86399 seconds into
  // the day, printed "1969-12-31 23:59:59".
  int64_t days = seconds >= 0 ? seconds / kSecondsPerDay : -((-seconds + kSecondsPerDay - 1) / kSecondsPerDay);
  int64_t ofDay = seconds - days * kSecondsPerDay;
  int64_t year = 0;
  int64_t month = 0;
  int64_t day = 0;
  CivilFromDays(days, &year, &month, &day);
  char text[160];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(ofDay / 3600),
                static_cast<long long>(ofDay / 60 % 60), static_cast<long long>(ofDay % 60));
  return text;
}

// Only '"' and '\' are escaped with a backslash: a"b prints as "a\"b".
std::string K2xdbTool::Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
    }
    quoted += c;
  }
  return quoted + "\"";
}

XpToolArguments K2xdbTool::Arguments() {
  return XpToolArguments("k2xdb",
                         "usage: k2xdb init FOLDER\n"
                         "       k2xdb list FOLDER\n"
                         "       k2xdb add-album FOLDER TITLE [DATE]\n"
                         "       k2xdb add-content FOLDER ALBUM FOLDER-NO FILE-NO DATE [MISC]\n"
                         "       k2xdb set-group FOLDER ID sf|ff VALUE\n"
                         "       k2xdb delete FOLDER ID\n"
                         "       k2xdb check FOLDER\n"
                         "DATE is \"YYYY-MM-DD HH:MM:SS\" (UTC)\n");
}

int K2xdbTool::Usage(const std::string& what) {
  XpToolArguments arguments = Arguments();
  // What Refuse gives is discarded; Answer prints the refusal and gives the exit code.
  static_cast<void>(arguments.Refuse(what));
  return arguments.Answer(out_, err_);
}

int K2xdbTool::Run(const std::vector<std::string>& arguments) {
  XpToolArguments parsed = Arguments();
  // A parse that is not kDone, such as a help request or a bad option, is answered without running
  // a command.
  if (parsed.Parse(arguments) != XpToolArguments::Outcome::kDone) {
    return parsed.Answer(out_, err_);
  }
  return RunCommand(parsed.Operands());
}

int K2xdbTool::RunCommand(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) {
    return Usage("missing operand");
  }
  const std::string& command = arguments[0];
  // The folder operand is made absolute before anything opens it.
  const std::string folder = Absolute(arguments[1]);
  size_t count = arguments.size();
  // The folder that holds FOLDER is opened once and held for the run: the
  // store and its siblings are reached through that descriptor only.
  XdbStoreFolders folders;
  XpClearSysFailure();
  // The open's failure is kept for init alone, since other commands let the Master's open report
  // it.
  const XpResult held = folders.Open(folder);
  const XpSysFailure heldFailure = XpLastSysFailure();
  Session session(out_, err_, folder, folders);

  // Init refuses when a commit is waiting in a sibling or the folder already has a record file.
  // Only then does the earlier open failure count. It makes the database folder when it is not
  // one, and runs a session with no work so the Master opens and commits it.
  if (command == "init" && count == 2) {
    // A store is made only where none was seen: a look that fails ends
    // the run, told.
    std::string waiting;
    bool holds = false;
    XpClearSysFailure();
    XpResult looked = WaitingCopy(folders, &waiting);
    if (looked == kXpOk) {
      looked = LookForEntry(folders, kRecordFileName, &holds);
    }
    if (looked != kXpOk) {
      err_ << "k2xdb: " << folder << ": cannot be looked at" << XpSysFailureSuffix() << "\n";
      return kFailed;
    }
    if (!waiting.empty()) {
      err_ << "k2xdb: " << folder << ": a commit was interrupted and " << waiting
           << " holds the album database; k2xdb list " << folder << " puts it back\n";
      return kRefused;
    }
    if (holds) {
      err_ << "k2xdb: " << folder << ": holds an album database already\n";
      return kRefused;
    }
    if (held != kXpOk) {
      XpSetSysFailure(heldFailure);
      err_ << "k2xdb: " << folder << ": cannot create the folder" << XpSysFailureSuffix() << "\n";
      return kFailed;
    }
    XpClearSysFailure();
    XpRootedTree::Kind kind = XpRootedTree::Kind::kMissing;
    looked = folders.Inspect(XdbStoreFolders::Which::kDatabase, &kind);
    if (looked == kXpOk && kind != XpRootedTree::Kind::kFolder) {
      looked = folders.Make(XdbStoreFolders::Which::kDatabase);
    }
    if (looked != kXpOk) {
      err_ << "k2xdb: " << folder << ": cannot create the folder" << XpSysFailureSuffix() << "\n";
      return kFailed;
    }
    return session.Run([](FskMachine*, const Value&, std::ostream&) { return kDone; });
  }
  // Every other command first completes or undoes an interrupted commit.
  if (command != "init" && !RecoverFolders(folders, folder)) {
    return kFailed;
  }
  if (command == "list" && count == 2) {
    return session.Run([](FskMachine* the, const Value& master, std::ostream& answer) {
      ListAlbums(the, master, answer);
      ListContents(the, master, answer);
      return kDone;
    });
  }
  // Collects lines for rebuilt files, the store's own check, contents without an album, and shared
  // DCF numbers. Any line makes the exit code kRefused; none prints "ok".
  if (command == "check" && count == 2) {
    return session.Run([](FskMachine* the, const Value& master, std::ostream& answer) {
      XdbStore* store = XdbDbManager::StoreOf(the, master);
      std::vector<std::string> faults = store->Rebuilt();
      for (const std::vector<std::string>& found :
           {store->Check(), ContentsWithoutAlbum(the, master), ContentsSharingANumber(the, master)}) {
        faults.insert(faults.end(), found.begin(), found.end());
      }
      for (const std::string& fault : faults) {
        answer << fault << "\n";
      }
      if (faults.empty()) {
        answer << "ok\n";
      }
      return faults.empty() ? kDone : kRefused;
    });
  }
  // A DATE that is not given takes kDefaultDate. A negative ID from createAlbum means no ID was
  // free.
  if (command == "add-album" && (count == 3 || count == 4)) {
    double date = 0;
    if (!ParseDate(count == 4 ? arguments[3] : kDefaultDate, &date)) {
      return Usage("bad operands for " + command);
    }
    const std::string& title = arguments[2];
    return session.Run([this, date, &title](FskMachine* the, const Value& master, std::ostream& answer) {
      Value album = fsk::New(the, fsk::GetPath(the, "dbManager"), "ContentAlbumInfo", date, title, kAlbumPreference);
      int64_t id = fsk::ToInteger(the, fsk::Call(the, master, "createAlbum", album));
      if (id < 0) {
        err_ << "k2xdb: no free ID\n";
        return kFailed;
      }
      answer << id << "\n";
      return kDone;
    });
  }
  // MISC defaults to kDefaultMisc. The answer is the new ID and the guid the store gave it.
  if (command == "add-content" && (count == 6 || count == 7)) {
    int32_t album = 0;
    int32_t folderNumber = 0;
    int32_t fileNumber = 0;
    int32_t misc = kDefaultMisc;
    double date = 0;
    if (!ParseInt32(arguments[2], &album) || !ParseInt32(arguments[3], &folderNumber) ||
        !ParseInt32(arguments[4], &fileNumber) || !ParseDate(arguments[5], &date) ||
        (count == 7 && !ParseInt32(arguments[6], &misc))) {
      return Usage("bad operands for " + command);
    }
    return session.Run([&, this](FskMachine* the, const Value& master, std::ostream& answer) {
      Value content = fsk::New(the, fsk::GetPath(the, "dbManager"), "ContentMaster", date, folderNumber, fileNumber,
                               album, misc, 0);
      int64_t id = fsk::ToInteger(the, fsk::Call(the, master, "addPhoto", content));
      if (id < 0) {
        err_ << "k2xdb: no free ID or guid\n";
        return kFailed;
      }
      Value record = fsk::Call(the, master, "getRecord", id);
      answer << id << " " << IntegerOf(the, record, "guid") << "\n";
      return kDone;
    });
  }
  // Only "sf" and "ff" are passed to addPhotoToGroup, with the ID and value unchecked beyond
  // parsing.
  if (command == "set-group" && count == 5) {
    int32_t id = 0;
    int32_t value = 0;
    const std::string& group = arguments[3];
    if (!ParseInt32(arguments[2], &id) || (group != "sf" && group != "ff") || !ParseInt32(arguments[4], &value)) {
      return Usage("bad operands for " + command);
    }
    return session.Run([&](FskMachine* the, const Value& master, std::ostream&) {
      fsk::Call(the, master, "addPhotoToGroup", group, id, value);
      return kDone;
    });
  }
  // getRecordA decides whether the ID is an album. An album that still holds contents is refused,
  // and any other ID goes to deletePhoto.
  if (command == "delete" && count == 3) {
    int32_t id = 0;
    if (!ParseInt32(arguments[2], &id)) {
      return Usage("bad operands for " + command);
    }
    return session.Run([this, id, &folder](FskMachine* the, const Value& master, std::ostream&) {
      bool album = !fsk::Call(the, master, "getRecordA", id).IsUndefined();
      // As the accessor does, only an empty album goes.
      int64_t held = album ? ContentsOf(the, master, id) : 0;
      if (held > 0) {
        err_ << "k2xdb: " << folder << ": album " << id << " holds " << held
             << (held == 1 ? " content" : " contents") << "; it is not deleted\n";
        return kRefused;
      }
      fsk::Call(the, master, album ? "deleteAlbum" : "deletePhoto", id);
      return kDone;
    });
  }
  // Any command name or operand count not matched above ends here.
  return Usage("unknown command or wrong number of operands: " + command);
}
