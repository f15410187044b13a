/*
 * Tests the album database tool end to end, mostly by calling its Run in process with string
 * streams for out and err, and in a few cases by running the built program through the shell. Each
 * test builds its database folders under the hermetic test's own folders, drives them with init
 * and edits, then compares exit codes, printed lines and what a later list or check shows. Failure
 * tests inject system call errors through FaultInjection, or through AfterJournalRename, which
 * adds its rules only once the journal has been renamed into place. Refusal tests craft damaged
 * copies of a folder and compare snapshots of file sizes and hashes to show nothing changed.
 */
#include "outside/fsk/k2xdb/K2xdbTool.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fsk/FskMain.h"
#include "fsk/FskScript.h"
#include "outside/fsk/dbmanager/XdbJournal.h"
#include "outside/fsk/dbmanager/XdbStore.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/testsupport/HermeticTest.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Fault;
using testsupport::SysCall;

// The fixture carries the tool's name, so inside it the tool class is reached as ::K2xdbTool;
// folder_ is a fresh card folder for each test.
class K2xdbTool : public testsupport::HermeticTest {
 protected:
  void SetUp() override {
    // The runtime is reset both here and in TearDown, so no machine state from an earlier run or
    // test carries into the next one.
    HermeticTest::SetUp();
    FskMainReset();
    folder_ = (Dir("card") / "DBFILES").string();
  }
  void TearDown() override {
    FskMainReset();
    HermeticTest::TearDown();
  }

  struct Outcome {
    int code = 0;
    std::string out;
    std::string err;
  };
  // answerLost: standard output refuses every write.
  Outcome Run(const std::vector<std::string>& arguments, bool answerLost = false) {
    // Each run gets its own streams, so out and err hold only this call's output.
    std::ostringstream out;
    std::ostringstream err;
    if (answerLost) {
      // With badbit set the stream takes no characters, so the tool sees its answer fail to write,
      // as it would with a closed or full standard output.
      out.setstate(std::ios::badbit);
    }
    ::K2xdbTool tool(out, err);
    Outcome outcome;
    outcome.code = tool.Run(arguments);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
  }
  // "$ command arguments" then the output and the exit code, for a
  // transcript.
  std::string Step(const std::vector<std::string>& arguments) {
    // Writing folder_ as F keeps the transcript the same whatever temporary folder the test got;
    // only an argument exactly equal to folder_ is replaced, and err is left out of the
    // transcript.
    Outcome outcome = Run(arguments);
    std::string text = "$";
    for (const std::string& argument : arguments) {
      text += " " + (argument == folder_ ? std::string("F") : argument);
    }
    return text + "\n" + outcome.out + "-> " + std::to_string(outcome.code) + "\n";
  }

  static std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // The search resumes just past the inserted text, so a to that itself contains from is not
    // replaced again; for example Replaced("a/x/a", "a", "F") gives "F/x/F".
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
    return text;
  }

  // Deletes the album through the runtime, as no tool would while it
  // holds contents.
  static void DeleteAlbumBehindTheTool(const std::string& folder, int32_t album) {
    // Follows the tool's own sequence: initialise, find the dbManager machine, make a Master,
    // open, act, flush, close, terminate. A failed ASSERT here returns only from this helper, not
    // from the test.
    ASSERT_EQ(FskMainInitialize(0, 0, nullptr), 0);
    FskECMAScript vm = nullptr;
    ASSERT_EQ(FskECMAScriptFindByName("dbManager", &vm), 0);
    FskMachine* the = FskECMAScriptGetXSMachine(vm);
    ASSERT_NE(the, nullptr);
    {
      // The bracket is scoped so that it ends before FskMainTerminate runs.
      fsk::HostBracket bracket(the);
      fsk::Value master = fsk::New(the, fsk::GetPath(the, "dbManager"), "Master");
      // The test accepts only 350 from open on this existing folder before it goes on.
      ASSERT_EQ(fsk::ToInteger(the, fsk::Call(the, master, "open", folder, nullptr)), 350);
      // deleteAlbum here goes past the tool's rule against deleting an album that holds contents,
      // so those contents stay behind naming it.
      fsk::Call(the, master, "deleteAlbum", album);
      fsk::Call(the, master, "flush");
      fsk::Call(the, master, "close");
    }
    EXPECT_EQ(FskMainTerminate(), 0);
  }

  std::string folder_;
};

TEST_F(K2xdbTool, GoldenTranscript) {
  // Albums and contents share one id sequence: the albums get 1 and 2, the contents 3 and 4, and
  // add-content prints the new id followed by the number that the list shows as guid.
  std::string transcript;
  transcript += Step({"init", folder_});
  transcript += Step({"add-album", folder_, "Trip"});
  // The title carries escaped bytes, double quotes and a backslash; the list shows it through
  // Quoted, with each '"' and '\' preceded by a backslash.
  transcript += Step({"add-album", folder_, "\xC3\x89t\xC3\xA9 \"quoted\" \\ here", "2009-03-15 00:00:00"});
  transcript += Step({"add-content", folder_, "1", "100", "1", "2009-03-15 00:00:00"});
  transcript += Step({"add-content", folder_, "2", "101", "23", "2010-12-31 23:59:59", "2"});
  // sf sets the share field of content 3 and ff sets the favorite field of content 4, which is why
  // the list shows share=2 and favorite=6.
  transcript += Step({"set-group", folder_, "3", "sf", "2"});
  transcript += Step({"set-group", folder_, "4", "ff", "6"});
  transcript += Step({"list", folder_});
  // Content 3 goes first; album 2 is then refused with exit 1 while content 4 still names it, and
  // it is deleted once content 4 is gone.
  transcript += Step({"delete", folder_, "3"});
  transcript += Step({"delete", folder_, "2"});
  transcript += Step({"delete", folder_, "4"});
  transcript += Step({"delete", folder_, "2"});
  transcript += Step({"list", folder_});
  transcript += Step({"check", folder_});
  // Album 1 was given no DATE and lists time 0 as 1970-01-01 00:00:00; content 3 was given no MISC
  // and lists misc=1; dcf pads the file number to four digits, so 1 shows as 0001.
  EXPECT_EQ(transcript,
            "$ init F\n-> 0\n"
            "$ add-album F Trip\n1\n-> 0\n"
            "$ add-album F \xC3\x89t\xC3\xA9 \"quoted\" \\ here 2009-03-15 00:00:00\n2\n-> 0\n"
            "$ add-content F 1 100 1 2009-03-15 00:00:00\n3 1\n-> 0\n"
            "$ add-content F 2 101 23 2010-12-31 23:59:59 2\n4 2\n-> 0\n"
            "$ set-group F 3 sf 2\n-> 0\n"
            "$ set-group F 4 ff 6\n-> 0\n"
            "$ list F\n"
            "album 1 date=1970-01-01 00:00:00 preference=3 title=\"Trip\"\n"
            "album 2 date=2009-03-15 00:00:00 preference=3 title=\"\xC3\x89t\xC3\xA9 \\\"quoted\\\" \\\\ here\"\n"
            "content 3 album=1 guid=1 dcf=100-0001 date=2009-03-15 00:00:00 misc=1 share=2 favorite=0\n"
            "content 4 album=2 guid=2 dcf=101-0023 date=2010-12-31 23:59:59 misc=2 share=0 favorite=6\n"
            "-> 0\n"
            "$ delete F 3\n-> 0\n"
            "$ delete F 2\n-> 1\n"
            "$ delete F 4\n-> 0\n"
            "$ delete F 2\n-> 0\n"
            "$ list F\n"
            "album 1 date=1970-01-01 00:00:00 preference=3 title=\"Trip\"\n"
            "-> 0\n"
            "$ check F\nok\n-> 0\n");
}

TEST_F(K2xdbTool, CheckFindsACutIndex) {
  ASSERT_EQ(Run({"init", folder_}).code, 0);
  ASSERT_EQ(Run({"add-album", folder_, "Trip"}).code, 0);
  ASSERT_EQ(Run({"add-content", folder_, "1", "100", "1", "2009-03-15 00:00:00"}).code, 0);
  fs::path copy = Dir("copy") / "DBFILES";
  fs::copy(folder_, copy, fs::copy_options::recursive);
  fs::path index = copy / "XDB.IND";
  ASSERT_TRUE(fs::exists(index));
  // Only the copy's XDB.IND is halved, so check must fail on the copy and print something other
  // than ok, while it still passes on the original.
  fs::resize_file(index, fs::file_size(index) / 2);
  Outcome checked = Run({"check", copy.string()});
  EXPECT_EQ(checked.code, 1) << checked.out << checked.err;
  EXPECT_FALSE(checked.out.empty());
  EXPECT_EQ(checked.out.find("ok\n"), std::string::npos) << checked.out;
  EXPECT_EQ(Run({"check", folder_}).out, "ok\n");
}

TEST_F(K2xdbTool, CheckNamesAFileWhoseCountsPassTheLimits) {
  // The rows of the pages that the limit's rows take, past the limit.
  constexpr uint32_t kRowsPastTheLimit = 40 * 1024;
  struct Case {
    const char* name;
    const char* file;
    std::streamoff at;
    uint32_t value;
    // Whole pages of 1024 rows of 32 bytes to give the file, else 0.
    uint32_t pages;
    std::string fault;
  };
  // 40 pages of 1024 rows make 40960 rows, past the limit of 40000 named in the expected line.
  const Case cases[] = {
      {"maxID", "IDS.BLK", 64, 0x7FFFFFFFu, 0, "IDS.BLK: maxID 2147483647 is outside 0 to 40000\n"},
      {"row count", "DATA.BLK", 24, kRowsPastTheLimit, 40, "DATA.BLK: row count 40960 is outside 0 to 40000\n"},
  };
  ASSERT_EQ(Run({"init", folder_}).code, 0);
  ASSERT_EQ(Run({"add-album", folder_, "Trip"}).code, 0);
  ASSERT_EQ(Run({"add-content", folder_, "1", "100", "1", "2009-03-15 00:00:00"}).code, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path copy = Dir(std::string("copy-") + c.file) / "DBFILES";
    fs::copy(folder_, copy, fs::copy_options::recursive);
    fs::path file = copy / c.file;
    // For 40 pages the file becomes 64 + 40 × 1024 × 32 = 1,310,784 bytes.
    if (c.pages != 0) {
      // Sparse: a few KB on the card.
      fs::resize_file(file, 64 + uint64_t{c.pages} * 1024 * 32);
    }
    {
      std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
      out.seekp(c.at);
      // The value goes out least significant byte first, so 0x7FFFFFFF is written as the bytes FF
      // FF FF 7F starting at offset at.
      for (int byte = 0; byte < 4; ++byte) {
        out.put(static_cast<char>(c.value >> (8 * byte)));
      }
      // good() after the puts catches a seek or a write that failed before check runs.
      ASSERT_TRUE(out.good());
    }
    // The crafted file looks like a copy of the database this process just
    // closed (its size and its time): it is read for what it holds.
    if (c.pages == 0) {
      fs::last_write_time(file, fs::last_write_time(fs::path(folder_) / c.file));
    }
    // check must exit 1 and print exactly the one line that names the file, the counted value and
    // the range it breaks.
    Outcome checked = Run({"check", copy.string()});
    EXPECT_EQ(checked.code, 1) << checked.err;
    EXPECT_EQ(checked.out, c.fault);
  }
}

TEST_F(K2xdbTool, RefusalsFailuresAndUsage) {
  ASSERT_EQ(Run({"init", folder_}).code, 0);
  struct Case {
    std::vector<std::string> arguments;
    int code;
  };
  const std::string missing = (Dir("nowhere") / "a" / "DBFILES").string();
  // Exit 2 marks a usage fault: no command, a missing or unknown command, too few operands, a bad
  // date, a non-numeric file number, an unknown group field, or a non-numeric id. Exit 1 marks a
  // refusal: init on an existing folder or under a missing parent, or an id that names nothing.
  const Case cases[] = {
      {{"init", folder_}, 1},
      {{"init", missing}, 1},
      {{"list", missing}, 1},
      {{}, 2},
      {{"list"}, 2},
      {{"frobnicate", folder_}, 2},
      {{"add-album", folder_}, 2},
      {{"add-album", folder_, "T", "2009-02-30 00:00:00"}, 2},
      {{"add-album", folder_, "T", "2009-03-15"}, 2},
      {{"add-content", folder_, "1", "100", "x", "2009-03-15 00:00:00"}, 2},
      {{"set-group", folder_, "1", "zz", "1"}, 2},
      {{"delete", folder_, "-"}, 2},
      {{"add-content", folder_, "7", "100", "1", "2009-03-15 00:00:00"}, 1},
      {{"set-group", folder_, "9", "sf", "1"}, 1},
      {{"delete", folder_, "9"}, 1},
  };
  for (const Case& entry : cases) {
    Outcome outcome = Run(entry.arguments);
    std::string name = entry.arguments.empty() ? "(none)" : entry.arguments[0];
    EXPECT_EQ(outcome.code, entry.code) << name << ": " << outcome.err;
    // Every case, usage fault or refusal, must say something on err.
    EXPECT_FALSE(outcome.err.empty()) << name;
  }
  // After all the cases, the database made by init still lists nothing, so no refused case left
  // anything behind.
  EXPECT_EQ(Run({"list", folder_}).out, "") << "nothing was added";
}

// init makes a store only where none was seen: a look at the folder, its
// record file or a copy beside it that fails (EIO) makes nothing and is
// told with the call.
TEST_F(K2xdbTool, InitAfterALookThatFailsMakesNothingAndTellsIt) {
  ASSERT_EQ(Run({"init", folder_}).code, 0);
  ASSERT_EQ(Run({"add-album", folder_, "Trip"}).code, 0);
  const std::string before = Run({"list", folder_}).out;
  ASSERT_FALSE(before.empty());
  // Each path that init looks at fails in turn: the record file, the .bak copy beside the folder,
  // and the folder itself.
  for (const std::string& looked : {folder_ + "/XDB.DAT", folder_ + ".bak", folder_}) {
    SCOPED_TRACE(looked);
    {
      // The injection is scoped so that its rule is gone before the list that checks nothing
      // changed.
      testsupport::FaultInjection faults;
      faults.Add(Fault(SysCall::kLstat, looked).Errno(EIO));
      const Outcome outcome = Run({"init", folder_});
      EXPECT_EQ(outcome.code, 1);
      // The line must name the call, the path and the text of the error.
      EXPECT_NE(outcome.err.find("stat " + looked + ": Input/output error"), std::string::npos) << outcome.err;
    }
    EXPECT_EQ(Run({"list", folder_}).out, before);
  }
}

TEST_F(K2xdbTool, TheProgramExitsWithTheCode) {
  // With no arguments the program must exit with kUsage, 2, to the shell, not only return it from
  // Run.
  int status = std::system((std::string(K2XDB_PROGRAM) + " >/dev/null 2>&1").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  const std::string d = Dir("by-hand").string() + "/DBFILES";
  const std::string k = K2XDB_PROGRAM;
  std::string out = (Dir("by-hand") / "out.txt").string();
  // The commands are chained with &&, so the file holds every expected line only if each step
  // exits 0; init prints nothing, add-album prints 1 and add-content prints "2 1".
  status = std::system(("(" + k + " init " + d + " && " + k + " add-album " + d + " Trip && " + k + " add-content " +
                        d + " 1 100 1 '2009-03-15 00:00:00' && " + k + " list " + d + " && " + k + " check " + d +
                        ") > " + out + " 2>&1")
                           .c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(out);
  std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(printed,
            "1\n2 1\n"
            "album 1 date=1970-01-01 00:00:00 preference=3 title=\"Trip\"\n"
            "content 2 album=1 guid=1 dcf=100-0001 date=2009-03-15 00:00:00 misc=1 share=0 favorite=0\n"
            "ok\n");
}

// Each injected failure of an add-content, before and after the commit
// (the journal renamed and its folder synced), and an answer that cannot be
// written: the exit code, the line on standard error, and what the next
// open shows, the old state (one content) or the new (two), never more.
TEST_F(K2xdbTool, EditsFailBeforeTheCommitAndSucceedAfterIt) {
  // Rows that fail before the commit point (the journal's write or sync, the folder's sync after
  // the rename) exit 1 and leave one content; rows that fail after it exit 0 with a warning and
  // leave two, because the next open finishes the change.
  struct Row {
    const char* name;
    // Where a call fails, under the database folder ("" for the folder).
    SysCall call;
    const char* file;
    int error;
    int nth;    // the first failing call
    int times;  // how many fail; -1 every one
    bool answerLost;
    int code;
    // The line on standard error, "F" for the folder; empty for none.
    const char* line;
    size_t contents;
  };
  // The expected lines use F for the folder; Replaced maps the run's folder to F before they are
  // compared.
  const std::string failed = "k2xdb: F: Error: flush failed (0x811A): ";
  const std::string pending =
      "k2xdb: F: warning: the change is committed and will be completed at the next open; completing it failed "
      "(0x811A): ";
  const std::string journalSync = failed + "fsync F/XDB.JNT: Input/output error\n";
  const std::string journalFull = "k2xdb: F: Error: flush failed (0x8109): write F/XDB.JNT: No space left on device\n";
  const std::string folderSync = failed + "fsync F: Input/output error\n";
  const std::string applyWrite = pending + "write F/DATA.BLK: Input/output error\n";
  const std::string fileSync = pending + "fsync F/XDB.DAT: Input/output error\n";
  const std::string removal = pending + "unlink F/XDB.JNL: Input/output error\n";
  const std::string lost = "k2xdb: F: the answer cannot be written, so nothing is changed\n";
  const Row rows[] = {
      {"journal sync", SysCall::kFsync, "/XDB.JNT", EIO, 1, -1, false, 1, journalSync.c_str(), 1},
      {"journal write, disk full", SysCall::kWrite, "/XDB.JNT", ENOSPC, 1, -1, false, 1, journalFull.c_str(), 1},
      {"folder sync after the rename", SysCall::kFsync, "", EIO, 2, 1, false, 1, folderSync.c_str(), 1},
      {"apply write", SysCall::kWrite, "/DATA.BLK", EIO, 1, -1, false, 0, applyWrite.c_str(), 2},
      {"file sync", SysCall::kFsync, "/XDB.DAT", EIO, 1, -1, false, 0, fileSync.c_str(), 2},
      {"journal removal", SysCall::kUnlink, "/XDB.JNL", EIO, 1, -1, false, 0, removal.c_str(), 2},
      {"file sync fails once, the close completes", SysCall::kFsync, "/XDB.DAT", EIO, 1, 1, false, 0, "", 2},
      {"answer lost", SysCall::kFsync, "/none", EIO, 1, -1, true, 1, lost.c_str(), 1},
  };
  // Each row gets its own folder with one album and one content, so no row sees another row's
  // faults.
  int number = 0;
  for (const Row& row : rows) {
    const std::string folder = (Dir("row" + std::to_string(++number)) / "DBFILES").string();
    ASSERT_EQ(Run({"init", folder}).code, 0);
    ASSERT_EQ(Run({"add-album", folder, "Trip"}).code, 0);
    ASSERT_EQ(Run({"add-content", folder, "1", "100", "1", "2009-03-15 00:00:00"}).code, 0);
    Outcome outcome;
    {
      testsupport::FaultInjection faults;
      // The rule fails row.call on the folder plus row.file, starting at the nth matching call,
      // for times calls (-1 for all of them).
      int rule = faults.Add(
          Fault(row.call, folder + row.file).Errno(row.error).FromCall(row.nth).Times(row.times));
      // Every row runs the same edit, a content with file number 2, so a success prints "3 2": the
      // new id 3 and the number 2.
      outcome = Run({"add-content", folder, "1", "100", "2", "2009-03-15 00:00:00"}, row.answerLost);
      // Every row except answer lost must hit its rule; the answer-lost row puts its rule on a
      // path that no call uses and must see zero hits.
      EXPECT_EQ(faults.Hits(rule) > 0, !row.answerLost) << row.name;
    }
    EXPECT_EQ(outcome.code, row.code) << row.name;
    EXPECT_EQ(Replaced(outcome.err, folder, "F"), row.line) << row.name;
    if (!row.answerLost) {
      EXPECT_EQ(outcome.out, "3 2\n") << row.name;
    }
    // This list is also the next open, which must finish any committed change and remove XDB.JNL.
    Outcome listed = Run({"list", folder});
    size_t contents = 0;
    // Counts the occurrences of "content "; album lines start with "album " and the titles used
    // here do not contain that word.
    for (size_t at = listed.out.find("content "); at != std::string::npos; at = listed.out.find("content ", at + 1)) {
      ++contents;
    }
    EXPECT_EQ(contents, row.contents) << row.name << "\n" << listed.out;
    EXPECT_FALSE(fs::exists(fs::path(folder) / "XDB.JNL")) << row.name << ": the open completed it";
    EXPECT_EQ(Run({"check", folder}).out, "ok\n") << row.name;
  }
}

// Calls arm once, right after a rename onto the journal's name has
// succeeded through the seam; passes every call on.
class AfterJournalRename : public XpSysCallsWrapper {
 public:
  explicit AfterJournalRename(std::function<void()> arm)
      : XpSysCallsWrapper(XpSysCalls::Current()), arm_(std::move(arm)) {
    // Installs itself as the current system calls and keeps the one it replaced so that the
    // destructor can restore it.
    previous_ = XpSysCalls::Install(this);
  }
  ~AfterJournalRename() override { XpSysCalls::Install(previous_); }
  // Copying is deleted because each copy's destructor would install previous_ again.
  AfterJournalRename(const AfterJournalRename&) = delete;
  AfterJournalRename& operator=(const AfterJournalRename&) = delete;

  // Both rename forms are watched, since the journal may be renamed through either one.
  int Rename(const char* from, const char* to, unsigned int flags) override {
    return Renamed(XpSysCallsWrapper::Rename(from, to, flags), to);
  }
  int Renameat(int fromDirFd, const char* from, int toDirFd, const char* to, unsigned int flags) override {
    return Renamed(XpSysCallsWrapper::Renameat(fromDirFd, from, toDirFd, to, flags), to);
  }

 private:
  int Renamed(int result, const char* to) {
    // Arms only after a rename that succeeded and whose target's file name is the journal's, and
    // only the first time, so later renames onto that name arm nothing.
    if (result == 0 && fs::path(to).filename() == XdbJournal::kFileName && !armed_) {
      armed_ = true;
      arm_();
    }
    return result;
  }

  std::function<void()> arm_;
  XpSysCalls* previous_ = nullptr;
  bool armed_ = false;
};

// A second fault after the journal's rename, while the folder's sync that
// makes it durable fails: the change is done when a later sync of the
// folder passes, and otherwise neither done nor not done. Then the tool
// says so in a line of its own and exits 3; the next open shows the old
// state or the new, never more.
TEST_F(K2xdbTool, DoubleFaultsAfterTheJournalsRenameTellWhatTheyLeave) {
  struct Row {
    const char* name;
    std::vector<std::string> edit;
    // Armed right after the journal's rename, on the folder.
    std::function<void(testsupport::FaultInjection&, const std::string& folder)> arm;
    int code;
    // The line on standard error, "F" for the folder.
    std::string line;
    // What the next open lists.
    size_t contents;
  };
  // Adds an EIO rule on the folder for each of these calls, with no FromCall or Times, as the rows
  // call a folder that fails every call from then on.
  const auto dying = [](testsupport::FaultInjection& faults, const std::string& folder) {
    for (const SysCall call : {SysCall::kOpen, SysCall::kWrite, SysCall::kFsync, SysCall::kUnlink, SysCall::kRename,
                               SysCall::kFtruncate, SysCall::kClose}) {
      faults.Add(Fault(call, folder).Errno(EIO));
    }
  };
  // Fails the folder's fsync once, so a later one passes, and fails every unlink of XDB.JNL.
  const auto syncOnceAndNoRemoval = [](testsupport::FaultInjection& faults, const std::string& folder) {
    faults.Add(Fault(SysCall::kFsync, folder).Errno(EIO).Times(1));
    faults.Add(Fault(SysCall::kUnlink, folder + "/XDB.JNL").Errno(EIO));
  };
  // Fails the folder's fsync twice.
  const auto bothSyncsOnce = [](testsupport::FaultInjection& faults, const std::string& folder) {
    faults.Add(Fault(SysCall::kFsync, folder).Errno(EIO).Times(2));
  };
  const std::string unknown =
      "k2xdb: F: the change may or may not be on the card: its journal may not have reached the medium (0x811B): "
      "fsync F: Input/output error; 1 file stays, F/XDB.JNL, which the next open replays and removes; check it "
      "with k2xdb list F before trying again\n";
  const std::string pending =
      "k2xdb: F: warning: the change is committed and will be completed at the next open; completing it failed "
      "(0x811A): unlink F/XDB.JNL: Input/output error\n";
  const std::vector<std::string> add = {"add-content", "F", "1", "100", "3", "2009-03-15 00:00:00"};
  const std::vector<std::string> remove = {"delete", "F", "3"};
  // The dying rows exit 3 with the unknown line, and the next list replays the journal that stays:
  // three contents after the add, one after the delete. The other rows exit 0, the middle pair
  // with the pending warning and the last pair with no line, and they leave the same new state.
  const Row rows[] = {
      {"add-content on a folder that fails every call from then on", add, dying, 3, unknown, 3},
      {"delete on a folder that fails every call from then on", remove, dying, 3, unknown, 1},
      {"add-content, the sync fails once and the journal is not removed", add, syncOnceAndNoRemoval, 0, pending, 3},
      {"delete, the sync fails once and the journal is not removed", remove, syncOnceAndNoRemoval, 0, pending, 1},
      {"add-content, the sync after the journal was taken back fails too", add, bothSyncsOnce, 0, "", 3},
      {"delete, the sync after the journal was taken back fails too", remove, bothSyncsOnce, 0, "", 1},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string folder = (Dir("double" + std::to_string(++number)) / "DBFILES").string();
    ASSERT_EQ(Run({"init", folder}).code, 0);
    ASSERT_EQ(Run({"add-album", folder, "Trip"}).code, 0);
    ASSERT_EQ(Run({"add-content", folder, "1", "100", "1", "2009-03-15 00:00:00"}).code, 0);
    // The contents have ids 2 and 3 before the edit, so delete 3 leaves one content and the add
    // makes three.
    ASSERT_EQ(Run({"add-content", folder, "1", "100", "2", "2009-03-15 00:00:00"}).code, 0);
    // The row's edit holds F as a placeholder; the row's own folder takes its place.
    std::vector<std::string> edit = row.edit;
    edit[1] = folder;
    Outcome outcome;
    {
      testsupport::FaultInjection faults;
      // armed is declared after faults, so it is destroyed and uninstalled first; its lambda adds
      // the row's rules to faults only once the journal's rename has succeeded.
      AfterJournalRename armed([&] { row.arm(faults, folder); });
      outcome = Run(edit);
    }
    EXPECT_EQ(outcome.code, row.code) << outcome.err;
    EXPECT_EQ(Replaced(outcome.err, folder, "F"), row.line);
    Outcome listed = Run({"list", folder});
    size_t contents = 0;
    for (size_t at = listed.out.find("content "); at != std::string::npos; at = listed.out.find("content ", at + 1)) {
      ++contents;
    }
    EXPECT_EQ(contents, row.contents) << listed.out << listed.err;
    EXPECT_FALSE(fs::exists(fs::path(folder) / "XDB.JNL")) << "the open completed it";
    EXPECT_EQ(Run({"check", folder}).out, "ok\n");
  }
}

TEST_F(K2xdbTool, TheProgramFailsWhenItsAnswerCannotBeWritten) {
  const std::string k = K2XDB_PROGRAM;
  const std::string d = Dir("by-hand").string() + "/DBFILES";
  // The database is made in process; only the commands whose output fails go through the shell.
  ASSERT_EQ(Run({"init", d}).code, 0);
  ASSERT_EQ(Run({"add-album", d, "Trip"}).code, 0);
  const std::string err = (Dir("by-hand") / "err.txt").string();
  struct Row {
    const char* name;
    const char* redirection;
    const char* reason;
  };
  // >&- closes standard output, so writes fail with Bad file descriptor; /dev/full makes every
  // write fail with No space left on device.
  const Row rows[] = {
      {"closed", ">&-", "Bad file descriptor"},
      {"full", ">/dev/full", "No space left on device"},
  };
  for (const Row& row : rows) {
    for (const std::string& edit : {"add-album " + d + " Other", "add-content " + d + " 1 100 1 '2009-03-15 00:00:00'",
                                    "list " + d}) {
      // Each command, both edits and the plain list, must exit 1 and print the one line naming the
      // folder and the error from writing standard output.
      int status = std::system((k + " " + edit + " " + row.redirection + " 2>" + err).c_str());
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 1) << row.name << ": " << edit;
      std::ifstream in(err);
      std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(printed, "k2xdb: " + d + ": the answer cannot be written, so nothing is changed: write standard "
                             "output: " + row.reason + "\n")
          << row.name << ": " << edit;
    }
  }
  // Neither the album Other nor a content reached the store.
  EXPECT_EQ(Run({"list", d}).out, "album 1 date=1970-01-01 00:00:00 preference=3 title=\"Trip\"\n");
}

// The bytes of every file under folder, by its path there.
std::map<std::string, std::string> FilesUnder(const fs::path& folder) {
  // Keys are paths relative to folder; directories and other entries that are not regular files
  // are skipped.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) {
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    files[fs::relative(entry.path(), folder).string()] =
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return files;
}

// Each file under folder as its size and a hash of its bytes.
std::map<std::string, std::string> StateUnder(const fs::path& folder) {
  std::map<std::string, std::string> state;
  for (const auto& [name, bytes] : FilesUnder(folder)) {
    // Two states compare equal when each path has the same size and the same hash; only names and
    // bytes count, not file times.
    state[name] = std::to_string(bytes.size()) + " #" + std::to_string(std::hash<std::string>()(bytes));
  }
  return state;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  // trunc leaves the file exactly bytes long, even when it was longer before.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Cards the store does not take: no store folder, a file of its own with another link, a
// file or a journal's change past what a store of the limit makes, a
// foreign folder with a journal. The edit fails with one line that names
// the file refused and why, and nothing on the card or beside it changes.
TEST_F(K2xdbTool, ARefusedCardIsNamedInOneLineAndLeftAsItWas) {
  // The free list's largest size for a store of the default limit; a craft below makes the file
  // one byte larger than this.
  const int64_t freelist = XdbStore::FileBounds(XdbStore::kDefaultLimit).files.at("XDB.FRE");
  const std::string past = " bytes, past its largest of " + std::to_string(freelist) + "\n";
  struct Row {
    const char* name;
    std::function<void(const fs::path& db, const fs::path& outside)> craft;
    std::vector<std::string> arguments;
    std::string line;
  };
  const Row rows[] = {
      {"no store folder", [](const fs::path& db, const fs::path&) { fs::remove_all(db); }, {"list", "F"},
       "k2xdb: F: there is no album database folder (open gave 351): open F: No such file or directory\n"},
      {"record file linked outside the card",
       [](const fs::path& db, const fs::path& outside) { fs::create_hard_link(db / "XDB.DAT", outside / "victim"); },
       {"add-album", "F", "Other"},
       "k2xdb: F: the folder holds no album database of this program (open gave 353): open F/XDB.DAT: has more than "
       "one link\n"},
      {"record file of random bytes",
       [](const fs::path& db, const fs::path&) {
         // A fixed seed makes the 400 bytes the same on every run; each byte takes bits 16 to 23
         // of the state.
         std::vector<uint8_t> noise(400);
         uint32_t state = 12345;
         for (uint8_t& byte : noise) {
           state = state * 1103515245u + 12345u;
           byte = static_cast<uint8_t>(state >> 16);
         }
         WriteFile(db / "XDB.DAT", noise);
       },
       {"list", "F"},
       "k2xdb: F: the folder holds no album database of this program (open gave 353): open F/XDB.DAT: does not "
       "hold the album database of this program\n"},
      {"free list past its bound",
       [&](const fs::path& db, const fs::path&) { fs::resize_file(db / "XDB.FRE", static_cast<uintmax_t>(freelist + 1)); },
       {"list", "F"},
       "k2xdb: F: the folder holds no album database of this program (open gave 353): open F/XDB.FRE: is " + std::to_string(freelist + 1) + past},
      {"journal growing the free list to 2^31 - 1 bytes",
       [](const fs::path& db, const fs::path&) {
         // A journal with a single change which, as the expected line shows, sets XDB.FRE to
         // INT32_MAX bytes.
         WriteFile(db / XdbJournal::kFileName, XdbJournal::Encode({{"XDB.FRE", false, INT32_MAX, {}}}));
       },
       {"check", "F"},
       "k2xdb: F: Error: open failed (0x8119): replay F/XDB.JNL: sets XDB.FRE to " + std::to_string(INT32_MAX) + past},
      {"foreign folder with a journal that makes the store's files",
       [](const fs::path& db, const fs::path&) {
         // Each store file is removed and turned into a journal change that carries its name, its
         // size and its bytes, so only the journal and a file the store does not make stay in the
         // folder.
         std::vector<XdbJournal::Change> made;
         for (const auto& [name, bytes] : FilesUnder(db)) {
           made.push_back({name, false, static_cast<int64_t>(bytes.size()), {{0, {bytes.begin(), bytes.end()}}}});
           fs::remove(db / name);
         }
         std::ofstream(db / "CAMERA.DB") << "a camera's own database";
         WriteFile(db / XdbJournal::kFileName, XdbJournal::Encode(made));
       },
       {"list", "F"},
       "k2xdb: F: the folder holds no album database of this program (open gave 353): replay F/XDB.JNL: the folder "
       "holds no database of ours to replay it into\n"},
  };
  ASSERT_EQ(Run({"init", folder_}).code, 0);
  ASSERT_EQ(Run({"add-album", folder_, "Trip"}).code, 0);
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path card = Dir("card" + std::to_string(++number));
    const fs::path db = card / "DBFILES";
    fs::copy(folder_, db, fs::copy_options::recursive);
    const fs::path outside = Dir("outside" + std::to_string(number));
    // The craft runs before the snapshots, so before and beside hold the crafted state that the
    // run must leave alone; the outside folder catches a write that goes through the hard link.
    row.craft(db, outside);
    const auto before = StateUnder(card);
    const auto beside = StateUnder(outside);
    std::vector<std::string> arguments = row.arguments;
    arguments[1] = db.string();
    Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(Replaced(outcome.err, db.string(), "F"), row.line);
    EXPECT_EQ(StateUnder(card), before);
    EXPECT_EQ(StateUnder(outside), beside);
  }
}

TEST_F(K2xdbTool, RelativeFoldersAreTakenFromTheWorkingFolder) {
  const std::string k = K2XDB_PROGRAM;
  const fs::path here = Dir("here");
  const std::string out = (here / "out.txt").string();
  // Each command runs in here with a relative folder: db, then db/ with a trailing slash, then .
  // from inside db.
  const std::string script = "cd " + here.string() + " && " + k + " init db && " + k +
                             " add-album db/ Trip >/dev/null && " + k + " list db > " + out + " 2>&1 && cd db && " +
                             k + " check . >> " + out + " 2>&1";
  int status = std::system(script.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(out);
  std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(printed, "album 1 date=1970-01-01 00:00:00 preference=3 title=\"Trip\"\nok\n");
  // init made the store under the working folder.
  EXPECT_TRUE(fs::exists(here / "db" / "XDB.DAT"));
}

TEST_F(K2xdbTool, DeleteRefusesAnAlbumThatHoldsContents) {
  ASSERT_EQ(Run({"init", folder_}).code, 0);
  ASSERT_EQ(Run({"add-album", folder_, "Trip"}).code, 0);
  ASSERT_EQ(Run({"add-content", folder_, "1", "100", "1", "2009-03-15 00:00:00"}).code, 0);
  ASSERT_EQ(Run({"add-content", folder_, "1", "100", "2", "2009-03-15 00:00:00"}).code, 0);
  const std::string before = Run({"list", folder_}).out;
  Outcome refused = Run({"delete", folder_, "1"});
  EXPECT_EQ(refused.code, 1);
  // The refusal counts the album's contents: "2 contents" here, and "1 content", singular, at the
  // next refusal.
  EXPECT_EQ(refused.err, "k2xdb: " + folder_ + ": album 1 holds 2 contents; it is not deleted\n");
  EXPECT_EQ(Run({"list", folder_}).out, before);
  ASSERT_EQ(Run({"delete", folder_, "2"}).code, 0);
  EXPECT_EQ(Run({"delete", folder_, "1"}).err, "k2xdb: " + folder_ + ": album 1 holds 1 content; it is not deleted\n");
  // The contents have ids 2 and 3; once both are gone, album 1 is deleted and the list is empty.
  ASSERT_EQ(Run({"delete", folder_, "3"}).code, 0);
  EXPECT_EQ(Run({"delete", folder_, "1"}).code, 0);
  EXPECT_EQ(Run({"list", folder_}).out, "");
}

TEST_F(K2xdbTool, CheckReportsContentsWhoseAlbumIsGone) {
  ASSERT_EQ(Run({"init", folder_}).code, 0);
  ASSERT_EQ(Run({"add-album", folder_, "Trip"}).code, 0);
  ASSERT_EQ(Run({"add-album", folder_, "Kept"}).code, 0);
  ASSERT_EQ(Run({"add-content", folder_, "1", "100", "1", "2009-03-15 00:00:00"}).code, 0);
  // The albums are 1 and 2 and the contents 3, 4 and 5; contents 3 and 5 are in album 1, so check
  // must name exactly those two, in that order.
  ASSERT_EQ(Run({"add-content", folder_, "2", "100", "2", "2009-03-15 00:00:00"}).code, 0);
  ASSERT_EQ(Run({"add-content", folder_, "1", "100", "3", "2009-03-15 00:00:00"}).code, 0);
  DeleteAlbumBehindTheTool(folder_, 1);
  Outcome checked = Run({"check", folder_});
  EXPECT_EQ(checked.code, 1);
  EXPECT_EQ(checked.out,
            "content 3 names album 1, which does not exist\n"
            "content 5 names album 1, which does not exist\n");
}

TEST_F(K2xdbTool, DatesRoundTrip) {
  // Covers a date before 1970, a leap day, and 2038-01-19 03:14:08, one second past the largest
  // count of seconds a signed 32-bit value holds.
  const char* const dates[] = {"1970-01-01 00:00:00", "2009-03-15 00:00:00", "2000-02-29 12:34:56",
                               "1969-12-31 23:59:59", "2038-01-19 03:14:08"};
  for (const char* text : dates) {
    double time = 0;
    ASSERT_TRUE(::K2xdbTool::ParseDate(text, &time)) << text;
    EXPECT_EQ(::K2xdbTool::FormatDate(time), text);
  }
  double time = 0;
  ASSERT_TRUE(::K2xdbTool::ParseDate("2009-03-15 00:00:00", &time));
  struct Edge {
    double time;
    const char* text;
  };
  // Plus and minus 8.64e15 ms are the outermost values that still format; a second beyond either,
  // and any larger, infinite or NaN value, prints invalid.
  const Edge edges[] = {{8.64e15, "275760-09-13 00:00:00"},
                        {-8.64e15, "-271821-04-20 00:00:00"},
                        {8.64e15 + 1000, "invalid"},
                        {-8.64e15 - 1000, "invalid"},
                        {9.3e21, "invalid"},
                        {-9.3e21, "invalid"},
                        {1e300, "invalid"},
                        {std::numeric_limits<double>::max(), "invalid"},
                        {-std::numeric_limits<double>::infinity(), "invalid"},
                        {std::numeric_limits<double>::quiet_NaN(), "invalid"}};
  for (const Edge& edge : edges) {
    EXPECT_EQ(::K2xdbTool::FormatDate(edge.time), edge.text) << edge.time;
  }
  // 2009-03-15 is 14318 days after 1970-01-01, and 14318 × 86400 s × 1000 gives 1237075200000 ms.
  EXPECT_EQ(time, 1237075200000.0);
  // Rejected: month 13, 29 February of a year that is not a leap year, hour 24, a T between the
  // date and the time, a signed year, and empty text.
  for (const char* bad : {"2009-13-01 00:00:00", "2001-02-29 00:00:00", "2009-03-15 24:00:00", "2009-03-15T00:00:00",
                          "+009-03-15 00:00:00", ""}) {
    EXPECT_FALSE(::K2xdbTool::ParseDate(bad, &time)) << bad;
  }
}

}  // namespace
