// Every card state the import and the export may meet between them, on the
// import demo's camera: each of its pictures (and its movie) deleted by
// hand or replaced by a folder, another file, a link or a pipe, and its DCF
// folder replaced the same way. Each state is followed by an export of one
// new picture and by imports with and without removal, then the entry comes
// back and the camera is imported again. Each picture reaches the PC at most
// once (exactly once unless it was seen to be gone), no record is lost while
// its file may come back, no two records hold one DCF number, and every line
// names what was seen.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "accessor/app/K2ImportOutcome.h"
#include "accessor/app/K2ImportReporter.h"
#include "accessor/import/K2ImportConfig.h"
#include "accessor/import/K2ImportResult.h"
#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/task/K2ExportTaskManager.h"
#include "accessor/task/K2ExportItem.h"
#include "accessor/tests/import/ImportTaskTestSupport.h"
#include "accessor/tests/task/TaskTestSupport.h"
#include "accessor/tests/tools/ExportFixture.h"
#include "accessor/tools/K2DemoTool.h"
#include "camerastore/xdb/DeviceXdbAccessor.h"
#include "camerastore/xdb/IAlbumInfo.h"
#include "camerastore/xdb/IContentInfo.h"
#include "camerastore/xdb/IXdbAccessor.h"
#include "camerastore/xdb/XdbCommitHooks.h"
#include "framework/strings/XfStringLookup.h"
#include "framework/strings/XfStringsManager.h"
#include "outside/fsk/k2xdb/K2xdbTool.h"
#include "platform/registry/XpRegistry.h"
#include "platform/text/XpStringA.h"

namespace task_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFolder = "DCIM/100ABCDE";
// The demo's items: each main file, and a movie's thumbnail.
constexpr const char* kItems[] = {"DSC00001.JPG", "DSC00002.JPG", "DSC00003.JPG", "DSC00004.JPG", "DSC00005.MPG"};
constexpr double kShootingDay = 45000.5;
constexpr int64_t kPlentyOfSpace = int64_t{1} << 40;
constexpr uint32_t kPreparationSeconds = 30;
constexpr const char16_t* kStayOnCameraBox = u"Messages/Informations/ImportFailed";

// What stands where the card's entry was.
enum class State { kDeleted, kFolder, kFile, kLink, kPipe };

const char* NameOf(State state) {
  switch (state) {
    case State::kDeleted:
      return "deleted";
    case State::kFolder:
      return "a folder";
    case State::kFile:
      return "another file";
    case State::kLink:
      return "a link";
    case State::kPipe:
      return "a pipe";
  }
  return "?";
}

// The entry is seen to be gone, with what it held: only then may a
// record go without its copy.
bool SeenGone(State state, bool folder) {
  return state == State::kDeleted || (!folder && state == State::kFolder);
}

struct ImportEnd {
  K2ImportReport report;
  K2ImportOutcome outcome;
  uint32_t copyCount = 0;
};

class K2CardStateSweep : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    // The boxes by their keys.
    XpSharedPtr<XfStringsManager> strings(new XfStringsManager());
    ASSERT_EQ(strings->Load(XpStringA(KAVO_ACCESSOR_TEST_STRINGS).ToWide()), kXpOk);
    ASSERT_EQ(XfSetStringsManagers({strings}), kXpOk);
    SetEnv("HOME", (Root() / "user").string());
    SetEnv("XDG_CONFIG_HOME", (Root() / "user" / ".config").string());
    SetEnv("XDG_DATA_HOME", DataHome().string());
    SetEnv("XDG_CACHE_HOME", (Root() / "user" / ".cache").string());
    std::ostringstream out;
    std::ostringstream err;
    K2DemoTool tool(out, err);
    ASSERT_EQ(tool.Run({"setup-import", Root().string()}), K2DemoTool::kDone) << err.str();
    fs::create_directories(TempFolder());
    WriteJpeg(Root() / "pc" / "new.JPG", ExifTagsWithDate("2024:05:06 07:08:09"));
    fs::create_directories(Outside());
    WriteBytes(Outside() / "outside.JPG", "the user's own bytes, outside the card\n");
    fs::create_directories(Outside() / "folder");
    fs::create_directories(Pristine());
    fs::copy(Cam(), Pristine() / "cam", fs::copy_options::recursive);
    fs::copy(Root() / "registry", Pristine() / "registry", fs::copy_options::recursive);
    previousClock_ = XdbAccessor::XdbSetWaitClock(&Clock());
  }
  void TearDown() override {
    XdbAccessor::XdbSetWaitClock(previousClock_);
    EXPECT_EQ(XfSetStringsManagers({}), kXpOk);
    TaskTest::TearDown();
  }

  fs::path Cam() const { return Root() / "cam"; }
  fs::path Pictures() const { return Root() / "user" / "Pictures"; }
  fs::path DataHome() const { return Root() / "user" / ".local" / "share"; }
  fs::path Pristine() const { return Root() / "pristine"; }
  fs::path Outside() const { return Root() / "outside"; }
  fs::path Aside() const { return Root() / "aside"; }

  void BackToPristine(bool removeAfterImport) {
    for (const fs::path& folder : {Cam(), Root() / "registry", Pictures(), DataHome(), Aside()}) {
      fs::remove_all(folder);
    }
    fs::copy(Pristine() / "cam", Cam(), fs::copy_options::recursive);
    fs::copy(Pristine() / "registry", Root() / "registry", fs::copy_options::recursive);
    fs::create_directories(Pictures());
    fs::create_directories(Aside());
    XpRegistry settings;
    ASSERT_EQ(settings.Open(u"Software\\Kavo Corporation\\QMV\\Accessor\\K2\\1.0", XpRegistry::kRootCurrentUser,
                            XpRegistry::kAccessWrite),
              kXpOk);
    ASSERT_EQ(settings.SetDword(u"RemoveAfterImport", removeAfterImport ? 1 : 0), kXpOk);
  }

  // Puts the entry aside and something else in its place; a movie deleted
  // by hand goes with its thumbnail.
  void Craft(const std::string& entry, State state) {
    const fs::path path = Cam() / entry;
    fs::rename(path, Aside() / path.filename());
    switch (state) {
      case State::kDeleted:
        if (path.extension() == ".MPG") fs::remove(fs::path(path).replace_extension(".THM"));
        break;
      case State::kFolder:
        fs::create_directory(path);
        break;
      case State::kFile:
        WriteBytes(path, "another file in its place: " + entry + "\n");
        break;
      case State::kLink:
        fs::create_symlink(fs::is_directory(Aside() / path.filename()) ? Outside() / "folder"
                                                                         : Outside() / "outside.JPG",
                           path);
        break;
      case State::kPipe:
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
        break;
    }
  }

  void Restore(const std::string& entry) {
    const fs::path path = Cam() / entry;
    fs::remove_all(path);
    fs::rename(Aside() / path.filename(), path);
  }

  // One export of the new picture.
  XpResult ExportOne() {
    HandOver handOver;
    handOver.Add(kK2ContentTypeJpeg, {XpString::FromUtf8((Root() / "pc" / "new.JPG").string())}, kShootingDay);
    K2ExportConfig config;
    config.SetTempDir(XpString::FromUtf8(TempFolder().string()));
    config.SetChangeImageFileSize(false);
    config.SetDestination(XpString::FromUtf8(Cam().string()));
    K2ExportTaskManager manager(Clock());
    manager.SetXdbAccessorFactory(XdbAccessor::CreateDeviceXdbAccessor);
    manager.SetFreeSpaceQuery([](const XpString&) { return kPlentyOfSpace; });
    Observer().SetManager(&manager);
    EXPECT_EQ(manager.Start(config, handOver.Document(), nullptr), kXpOk);
    EXPECT_EQ(manager.Interrupt(), kXpOk);
    const XpResult result = manager.WaitUntilFinished();
    Observer().SetManager(nullptr);
    return result;
  }

  // One import as the program runs it, with its lines, boxes and status.
  ImportEnd ImportOnce() {
    import_test::RecordingClock clock;
    K2ImportTaskManager manager(clock);
    K2ImportConfig config;
    (void)config.Load();
    config.SetSourcePath(XpString::FromUtf8(Cam().string()));
    ImportEnd end;
    K2ImportOutcome& outcome = end.outcome;
    outcome.importPath = XpString::FromUtf8(Cam().string());
    outcome.cameraRoot = XpString::FromUtf8(Cam().string()) + u"/";
    outcome.destination = config.GetDestDir();
    outcome.removeAfterImport = config.GetRemoveAfterImport();
    XpClearSysFailure();
    const XpResult started = manager.StartImport(config, nullptr);
    if (started != kXpOk) {
      outcome.end = K2ImportOutcome::End::kNotStarted;
      outcome.code = started;
      outcome.cause = XpLastSysFailure();
      end.report = K2ImportReporter::Compose(outcome);
      return end;
    }
    const K2ImportTaskManager::Preparation prepared = manager.WaitForPreparation(kPreparationSeconds);
    if (prepared.state == K2ImportTaskManager::PreparationState::kFailed) {
      (void)manager.WaitUntilFinished();
      if (prepared.code == kK2ErrNothingToImport) {
        outcome.end = K2ImportOutcome::End::kNothingNew;
        K2TakeImportOutcome(manager, outcome);
      } else {
        outcome.end = K2ImportOutcome::End::kNotPrepared;
        outcome.code = prepared.code;
        outcome.cause = manager.GetRunFailure();
      }
      end.report = K2ImportReporter::Compose(outcome);
      return end;
    }
    outcome.itemCount = prepared.itemCount;
    end.copyCount = prepared.copyCount;
    (void)manager.Confirm();
    const XpResult result = manager.WaitUntilFinished();
    const XpResult failure = manager.GetLastError() != kXpOk ? manager.GetLastError()
                                                             : (result != kXpOk ? result : kXpOk);
    K2TakeImportOutcome(manager, outcome);
    outcome.end = failure == kXpOk ? K2ImportOutcome::End::kDone : K2ImportOutcome::End::kFailed;
    outcome.code = failure;
    outcome.cause = manager.GetRunFailure();
    end.report = K2ImportReporter::Compose(outcome);
    return end;
  }

  // What "k2xdb ARGS CAM/DBFILES" answers, and its status.
  int Xdb(const std::string& command, std::string* answer) const {
    std::ostringstream out;
    std::ostringstream err;
    K2xdbTool tool(out, err);
    const int status = tool.Run({command, (Cam() / "DBFILES").string()});
    *answer = out.str() + err.str();
    return status;
  }

  // The DCF numbers of the records, as "k2xdb list" shows them.
  std::vector<std::string> RecordedNumbers() const {
    std::string listing;
    EXPECT_EQ(Xdb("list", &listing), K2xdbTool::kDone) << listing;
    std::vector<std::string> numbers;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find(" dcf=");
      if (line.rfind("content ", 0) == 0 && at != std::string::npos) {
        numbers.push_back(line.substr(at + 5, line.find(' ', at + 5) - at - 5));
      }
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }

  // How many files below the PC's pictures hold bytes.
  size_t CopiesOf(const std::string& bytes) const {
    size_t copies = 0;
    if (!fs::exists(Pictures())) return 0;
    for (const auto& entry : fs::recursive_directory_iterator(Pictures())) {
      if (entry.is_regular_file() && export_fixture::ReadBytes(entry.path()) == bytes) ++copies;
    }
    return copies;
  }

  // The lines of a run that are not what was seen: a call that was not
  // made, a name that is no file, a box that keeps on the camera what
  // went, a skipped item that names another entry.
  std::vector<std::string> LineFaults(const ImportEnd& run, const std::string& entry, size_t recordsBefore,
                                      size_t recordsAfter, size_t copiedThisRun) const {
    std::vector<std::string> faults;
    for (const K2ImportReport::Entry& line : run.report.entries) {
      if (line.kind != K2ImportReport::Kind::kFailure) continue;
      if (line.line.find(": find ") != std::string::npos || line.line.find("(the file of content") != std::string::npos) {
        faults.push_back("the line names no file or a call that was not made: " + line.line);
      }
      const bool tellsItem = line.line.find("not imported") != std::string::npos ||
                             line.line.find("still not on the camera") != std::string::npos;
      if (tellsItem && line.line.find(entry) == std::string::npos) {
        faults.push_back("the line does not name " + entry + ": " + line.line);
      }
    }
    const XpString stayBox = XfGetString(kStayOnCameraBox);
    for (const K2ImportReport::Entry& line : run.report.entries) {
      // Records that went without their copy: the items do not stay.
      if (line.kind == K2ImportReport::Kind::kBox && line.box == stayBox && recordsBefore > recordsAfter + copiedThisRun) {
        faults.push_back("the box says the items stay on the camera, but their records went");
      }
    }
    return faults;
  }

  // One row: the state, an export, two imports, the entry back, a last
  // import; what is wrong with it.
  std::vector<std::string> RunRow(const std::string& entry, State state, bool removeAfterImport) {
    std::vector<std::string> faults;
    BackToPristine(removeAfterImport);
    std::map<std::string, std::string> bytesOf;
    for (const char* item : kItems) bytesOf[item] = export_fixture::ReadBytes(Cam() / kFolder / item);
    const bool folder = entry == kFolder;
    Craft(entry, state);
    const std::string replacement = state == State::kFile && !folder ? export_fixture::ReadBytes(Cam() / entry) : "";

    const XpResult exported = ExportOne();
    if (exported != kXpOk) faults.push_back("the export ended " + std::to_string(exported));
    std::vector<std::string> numbers = RecordedNumbers();
    if (std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end()) {
      std::string all;
      for (const std::string& number : numbers) all += " " + number;
      faults.push_back("two records hold one DCF number:" + all);
      std::string checked;
      if (Xdb("check", &checked) == K2xdbTool::kDone) faults.push_back("k2xdb check says: " + checked);
    }
    const std::string newPicture = export_fixture::ReadBytes(Root() / "pc" / "new.JPG");

    // Another file in a picture's place is that content's file now.
    const bool replaced = state == State::kFile && !folder;
    const bool comesBack = !SeenGone(state, folder) && !replaced;
    // The copies of the card's pictures on the PC.
    const auto copiesNow = [&]() {
      size_t copies = CopiesOf(newPicture) + (replacement.empty() ? 0 : CopiesOf(replacement));
      for (const auto& [item, bytes] : bytesOf) copies += CopiesOf(bytes);
      return copies;
    };
    for (int run = 0; run < 2; ++run) {
      const size_t before = RecordedNumbers().size();
      const size_t copiesBefore = copiesNow();
      const ImportEnd end = ImportOnce();
      const size_t after = RecordedNumbers().size();
      const size_t copied = copiesNow() - copiesBefore;
      // A folder gone leaves only the records' DCF numbers to name.
      const std::string named = folder && state == State::kDeleted ? std::string(" dcf 100-") : entry;
      for (const std::string& fault : LineFaults(end, named, before, after, copied)) {
        faults.push_back("import " + std::to_string(run + 1) + ": " + fault);
      }
      if (run == 1 && end.report.status != K2ExportOutcome::kCompleted && !comesBack) {
        faults.push_back("the second import did not end done, though nothing was left to do");
      }
      // Records of what may come back stay.
      if (comesBack && removeAfterImport) {
        const size_t held = folder ? std::size(kItems) : 1;
        if (after < held) faults.push_back("import " + std::to_string(run + 1) + " dropped records of what may come back");
      }
    }
    if (comesBack) {
      Restore(entry);
      const ImportEnd end = ImportOnce();
      (void)end;
    }

    // Each picture on the PC once, unless it went or the history passes a
    // refused one.
    if (CopiesOf(newPicture) != 1) {
      faults.push_back("the exported picture is on the PC " + std::to_string(CopiesOf(newPicture)) + " times");
    }
    if (!replacement.empty() && CopiesOf(replacement) != 1) {
      faults.push_back("the file in the picture's place is on the PC " + std::to_string(CopiesOf(replacement)) +
                       " times");
    }
    for (const auto& [item, bytes] : bytesOf) {
      const bool affected = folder || fs::path(entry).filename() == item;
      size_t wanted = 1;
      if (affected && (SeenGone(state, folder) || replaced)) wanted = 0;
      // Without removal the history passes a file refused for what it is.
      if (affected && !folder && !removeAfterImport && (state == State::kLink || state == State::kPipe)) wanted = 0;
      const size_t copies = CopiesOf(bytes);
      if (copies != wanted) {
        faults.push_back(std::string(item) + " is on the PC " + std::to_string(copies) + " times, not " +
                         std::to_string(wanted));
      }
    }
    return faults;
  }

  XpWaitClock* previousClock_ = nullptr;
};

TEST_F(K2CardStateSweep, EachEntryReplacedKeepsEveryPictureOnceAndEveryRecordAndTellsWhatWasSeen) {
  std::vector<std::string> entries;
  for (const char* item : kItems) entries.push_back(std::string(kFolder) + "/" + item);
  entries.push_back(kFolder);
  std::vector<std::string> failed;
  int rows = 0;
  for (const std::string& entry : entries) {
    for (const State state : {State::kDeleted, State::kFolder, State::kFile, State::kLink, State::kPipe}) {
      if (entry == kFolder && state == State::kFolder) continue;
      for (const bool removeAfterImport : {true, false}) {
        ++rows;
        const std::vector<std::string> faults = RunRow(entry, state, removeAfterImport);
        if (faults.empty()) continue;
        std::string line = entry + " " + NameOf(state) + (removeAfterImport ? ", removing" : ", keeping");
        for (const std::string& fault : faults) line += "\n    " + fault;
        failed.push_back(line);
      }
    }
  }
  std::string report;
  for (const std::string& line : failed) report += line + "\n";
  EXPECT_TRUE(failed.empty()) << failed.size() << " of " << rows << " rows failed:\n" << report;
}

// What a content looked for as absent may come back as: an entry that is
// no file of its own.
struct Comeback {
  const char* name;
  void (*craft)(const fs::path& path, const fs::path& outside);
};

const Comeback kComebacks[] = {
    {"a link", [](const fs::path& path, const fs::path& outside) { fs::create_symlink(outside, path); }},
    {"a pipe", [](const fs::path& path, const fs::path&) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
    {"a second name", [](const fs::path& path, const fs::path& outside) { fs::create_hard_link(outside, path); }},
};

// A picture deleted by hand is told by the import that meets it; when an
// entry that is no file of its own comes back in its place, each later
// import only warns (exit 0), asks to copy nothing, leaves no journal and
// keeps its record; the picture back imports it once.
TEST_F(K2CardStateSweep, AnAbsentContentBackAsNoFileOfItsOwnOnlyWarns) {
  const std::string entry = std::string(kFolder) + "/DSC00002.JPG";
  for (const Comeback& comeback : kComebacks) {
    SCOPED_TRACE(comeback.name);
    BackToPristine(false);
    const std::string bytes = export_fixture::ReadBytes(Cam() / entry);
    Craft(entry, State::kDeleted);
    EXPECT_EQ(ImportOnce().report.status, K2ExportOutcome::kFailed);
    comeback.craft(Cam() / entry, Outside() / "outside.JPG");
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run);
      const ImportEnd end = ImportOnce();
      EXPECT_EQ(end.report.status, K2ExportOutcome::kCompleted);
      EXPECT_EQ(end.copyCount, 0u);
      std::vector<std::string> warnings;
      for (const K2ImportReport::Entry& line : end.report.entries) {
        if (line.kind == K2ImportReport::Kind::kFailure) warnings.push_back(line.line);
      }
      ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
      EXPECT_EQ(warnings[0].rfind("warning: ", 0), 0u) << warnings[0];
      EXPECT_NE(warnings[0].find(entry), std::string::npos) << warnings[0];
      for (const auto& file : fs::recursive_directory_iterator(DataHome())) {
        EXPECT_NE(file.path().filename().string().rfind("DCFRUN_", 0), 0u) << file.path();
      }
      EXPECT_EQ(RecordedNumbers().size(), std::size(kItems));
    }
    fs::remove(Cam() / entry);
    Restore(entry);
    EXPECT_EQ(ImportOnce().report.status, K2ExportOutcome::kCompleted);
    EXPECT_EQ(CopiesOf(bytes), 1u);
  }
}

// Two records at one DCF number, as an earlier build's export left them:
// "k2xdb check" reports them, and the import copies the file once, says
// which record kept it, and copies nothing the next time.
TEST_F(K2CardStateSweep, TwoRecordsAtOneNumberCopyTheFileOnce) {
  const std::string entry = std::string(kFolder) + "/DSC00002.JPG";
  for (const bool removeAfterImport : {true, false}) {
    SCOPED_TRACE(removeAfterImport);
    BackToPristine(removeAfterImport);
    {
      XdbAccessor::IXdbAccessor* database = nullptr;
      ASSERT_EQ(XdbAccessor::CreateDeviceXdbAccessor(&database, XpString::FromUtf8(Cam().string()) + u"/"), kXpOk);
      XdbAccessor::IAlbumInfo* album = database->CreateAlbum(u"Later");
      database->CreateContent(album, XpString::FromUtf8((Cam() / entry).string()), XpDateTime(2024, 1, 2, 3, 4, 5), 0)
          ->Release();
      album->Release();
      ASSERT_EQ(database->Commit(), 0);
      database->Release();
    }
    std::string checked;
    EXPECT_EQ(Xdb("check", &checked), K2xdbTool::kRefused) << checked;
    EXPECT_NE(checked.find("holds DCF number 100-0002"), std::string::npos) << checked;

    const std::string bytes = export_fixture::ReadBytes(Cam() / entry);
    const ImportEnd end = ImportOnce();
    EXPECT_EQ(end.report.status, K2ExportOutcome::kCompleted);
    EXPECT_EQ(CopiesOf(bytes), 1u);
    std::string told;
    for (const K2ImportReport::Entry& line : end.report.entries) {
      if (line.kind == K2ImportReport::Kind::kFailure) told += line.line + "\n";
    }
    EXPECT_NE(told.find("dcf 100-0002: " + (Cam() / entry).string() + " is the file of content "),
              std::string::npos)
        << told;
    const std::vector<std::string> numbers = RecordedNumbers();
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), "100-0002"), removeAfterImport ? 0 : 2);
    (void)ImportOnce();
    EXPECT_EQ(CopiesOf(bytes), 1u);
  }
}

}  // namespace
}  // namespace task_test
