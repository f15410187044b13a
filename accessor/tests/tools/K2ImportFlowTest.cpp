#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "accessor/app/CK2AccessorWinApp.h"
#include "accessor/app/ExclusionChecker.h"
#include "accessor/import/K2ImportConfig.h"
#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "accessor/tests/import/ImportManagerTestSupport.h"
#include "accessor/tests/task/TaskTestSupport.h"
#include "accessor/tests/tools/ExportFixture.h"
#include "accessor/tools/K2DemoTool.h"
#include "camerastore/xdb/DeviceXdbAccessor.h"
#include "camerastore/xdb/IContentInfo.h"
#include "camerastore/xdb/IContentList.h"
#include "camerastore/xdb/XdbCommitHooks.h"
#include "framework/strings/XfStringLookup.h"
#include "framework/tests/ui/UiTestSupport.h"
#include "framework/ui/host/XfUiHost.h"
#include "platform/registry/XpRegistry.h"
#include "platform/registry/XpRegistryStore.h"
#include "platform/testsupport/BindMount.h"
#include "platform/testsupport/FakeSysfs.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/testsupport/TmpfsMount.h"
#include "platform/text/XpStringA.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using import_test::CardContent;
using import_test::ImportCard;

constexpr auto kPauseLimit = std::chrono::seconds(20);
constexpr int64_t kFileBytes = 100;

// The application's import manager over the fake album database; the
// first deletion from the camera can wait until the progress window pauses
// the run to ask whether to stop.
class FlowImportManager : public K2ImportTaskManager {
 public:
  bool holdFirstDeletionUntilPaused = false;
  // Not 0: the user stops the run at that report of a copy's or a
  // deletion's progress, counted from 1.
  int stopAtProgressReport = 0;
  int progressReports = 0;

  ~FlowImportManager() override { static_cast<void>(WaitUntilFinished()); }

  bool OnFileOpProgress(double percent) override {
    if (stopAtProgressReport != 0 && ++progressReports == stopAtProgressReport) {
      Stop();
    }
    if (holdFirstDeletionUntilPaused && !held_) {
      held_ = true;
      std::unique_lock<std::mutex> lock(mutex_);
      pausedSeen_.wait_for(lock, kPauseLimit, [this] { return paused_; });
    }
    return K2ImportTaskManager::OnFileOpProgress(percent);
  }

  void Pause() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      paused_ = true;
    }
    pausedSeen_.notify_all();
    K2ImportTaskManager::Pause();
  }

 private:
  bool held_ = false;
  std::mutex mutex_;
  std::condition_variable pausedSeen_;
  bool paused_ = false;
};

// The program's process object over the test's import manager, with both
// output streams kept.
class ImportFlowApp : public CK2AccessorWinApp {
 public:
  ImportFlowApp(XfUiHost& host, const XpString& folder, FlowImportManager& manager)
      : CK2AccessorWinApp(host, folder), manager_(manager) {
    SetRequiredFiles({});
  }

  std::vector<std::string> errorLines;
  std::vector<std::string> outputLines;

 protected:
  K2ImportTaskManager& GetImportTaskManager() override { return manager_; }
  void WriteErrorLine(const std::string& line) override { errorLines.push_back(line); }
  void WriteOutputLine(const std::string& line) override { outputLines.push_back(line); }

 private:
  FlowImportManager& manager_;
};

class K2ImportFlow : public testsupport::HermeticTest {
 protected:
  void SetUp() override {
    HermeticTest::SetUp();
    program_ = Dir("program");
    for (const char* name : {"Strings.xml", "PreviousBrowserStrings.xml", "PreviousCommonStrings.xml"}) {
      fs::copy_file(KAVO_ACCESSOR_TEST_STRINGS, program_ / name);
    }
    fake_ = std::make_unique<testsupport::FakeSysfs>(Root() / "sysroot");
    testsupport::FakeVolume camera;
    camera.mountPoint = Cam().string();
    camera.vendorId = export_fixture::kCameraVendor;
    camera.productId = export_fixture::kCameraProduct;
    camera.serial = "A1B2";
    fake_->AddVolume(camera);
    fs::create_directories(Cam() / "DBFILES");
    fs::create_directories(Pictures());
    card_ = std::make_shared<ImportCard>(Cam());
    manager_ = std::make_unique<FlowImportManager>();
    manager_->SetXdbAccessorFactory(
        import_test::MakeImportXdbFactory(std::make_shared<task_test::XdbLedger>(), card_));
  }

  void TearDown() override {
    app_.reset();
    host_.reset();
    manager_.reset();
    XfSetStringsSource(XpSharedPtr<IXfStringsSource>());
    HermeticTest::TearDown();
  }

  fs::path Cam() const { return Root() / "cam"; }
  fs::path Pictures() const { return Root() / "home" / "Pictures"; }
  fs::path Documents() const { return Root() / "home" / "Documents"; }

  // Two pictures on the camera, listed in one album.
  void AddTwoPictures() {
    for (int64_t id : {1, 2}) {
      CardContent content;
      content.id = id;
      content.path = "DCIM/100ABCDE/DSC0000" + std::to_string(id) + ".JPG";
      export_fixture::WriteBytes(Cam() / content.path, std::string(kFileBytes, static_cast<char>('a' + id)));
      card_->Add(content);
    }
  }

  int Run(const std::string& script, const fs::path& importPath) {
    host_ = ui_test::MakeScriptedHost(script, lines_);
    app_ = std::make_unique<ImportFlowApp>(*host_, XpString::FromUtf8(program_.string()) + u"/",
                                           *manager_);
    const std::string path = importPath.string();
    const char* argv[] = {"TLVK2Accessor", "-import", path.c_str()};
    return app_->Run(3, argv);
  }

  std::vector<std::string> Boxes() const { return ui_test::LinesStartingWith(*lines_, "box \""); }
  std::string Transcript() const {
    std::string text;
    for (const std::string& line : *lines_) text += line + "\n";
    return text;
  }

  fs::path program_;
  std::unique_ptr<testsupport::FakeSysfs> fake_;
  std::shared_ptr<ImportCard> card_;
  ui_test::Lines lines_ = std::make_shared<std::vector<std::string>>();
  std::unique_ptr<FlowImportManager> manager_;
  std::unique_ptr<XfUiHost> host_;
  std::unique_ptr<ImportFlowApp> app_;
};

TEST_F(K2ImportFlow, EachEndGivesItsBoxesAndExitStatus) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string script;
    // Where the import points; the camera when empty.
    fs::path importPath;
    // Each box in order, as a part of its transcript line.
    std::vector<std::string> boxes;
    int status;
    // Standard error lines, and a part of the first.
    size_t errorLines;
    std::string errorPart;
    bool cameraUnchanged;
  };
  std::unique_ptr<ExclusionChecker> otherImport;
  const std::string confirm = "\"[UI/ImportConfirm/0-0]\" \"[Messages/Confirms/ImportStartAndRemove] 2 " +
                              Pictures().string() + "\" style 0x21 ";
  const std::vector<Case> cases = {
      {"an empty database", nullptr, "box * press ok\n", {},
       {"\"[UI/ImportConfirm/0-0]\" \"[Messages/Warnings/NoNewImages]\" style 0x40 "}, 0, 0, "", true},
      {"cancel at the confirmation", [this] { AddTwoPictures(); }, "box \"ImportStart\" press cancel\n", {},
       {confirm}, 2, 0, "", true},
      {"the exclusion refused",
       [&] {
         AddTwoPictures();
         otherImport = std::make_unique<ExclusionChecker>();
         ASSERT_EQ(otherImport->Check(kExclusionDirectionImport), kExclusionNone);
       },
       "", {}, {}, 1, 1, "refused", true},
      // The folder of a camera that was pulled out.
      {"a path on no mounted volume", [this] { AddTwoPictures(); }, "", Root() / "unplugged" / "cam", {}, 1, 1,
       "is not a folder on a mounted volume", true},
      // Without a pictures folder the destination is the documents folder,
      // which this home lacks too.
      {"no destination folder",
       [this] {
         AddTwoPictures();
         fs::remove_all(Pictures());
       },
       "box * press ok\n", {}, {"\"[UI/ImportConfirm/0-0]\" \"[Messages/Errors/DestinationFolderNotFound]\""}, 1,
       1,
       "the import cannot start: the pictures folder " + Pictures().string() +
           " does not exist, nor does the documents folder " + Documents().string() +
           " that stands in for it (0x8106): stat " + Documents().string() + ": No such file or directory",
       true},
      {"yes to the stop question",
       [this] {
         AddTwoPictures();
         manager_->holdFirstDeletionUntilPaused = true;
       },
       "option clock real\nbox \"ImportStart\" press ok\nform 132 press 2\nbox \"ImportingStop\" press yes\n"
       "box \"ImportStopped\" press ok\n",
       {},
       {confirm, "\"[UI/ImportProgress/0-0]\" \"[Messages/Confirms/ImportingStop]\"",
        "\"[UI/ImportProgress/0-0]\" \"[Messages/Informations/ImportStopped] 0 2\""},
       2, 1, "the import was stopped: 0 of 2 items were imported", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app_.reset();
    host_.reset();
    manager_ = std::make_unique<FlowImportManager>();
    manager_->SetXdbAccessorFactory(
        import_test::MakeImportXdbFactory(std::make_shared<task_test::XdbLedger>(), card_));
    card_->Clear();
    fs::remove_all(Cam() / "DCIM");
    fs::remove_all(Pictures());
    fs::create_directories(Pictures());
    lines_->clear();
    otherImport.reset();
    if (c.arrange) c.arrange();
    const auto camBefore = export_fixture::Snapshot(Cam());

    EXPECT_EQ(Run(c.script, c.importPath.empty() ? Cam() : c.importPath), c.status) << Transcript();

    const std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), c.boxes.size()) << Transcript();
    for (size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_THAT(boxes[i], HasSubstr(c.boxes[i]));
    }
    ASSERT_EQ(app_->errorLines.size(), c.errorLines) << ::testing::PrintToString(app_->errorLines);
    if (c.errorLines > 0) {
      EXPECT_THAT(app_->errorLines[0], HasSubstr(c.errorPart));
    }
    EXPECT_THAT(app_->outputLines, ::testing::IsEmpty());
    if (c.cameraUnchanged) {
      EXPECT_EQ(export_fixture::Snapshot(Cam()), camBefore);
      EXPECT_THAT(export_fixture::Snapshot(Pictures()), ::testing::IsEmpty());
    }
  }
}

TEST_F(K2ImportFlow, AConfirmedImportListsItsCopiesAndEmptiesTheCamera) {
  AddTwoPictures();
  const std::string first = export_fixture::ReadBytes(Cam() / "DCIM/100ABCDE/DSC00001.JPG");

  EXPECT_EQ(Run("option clock real\nbox \"ImportStart\" press ok\n", Cam()), 0) << Transcript();

  const fs::path album = Pictures() / "Album";
  EXPECT_THAT(app_->outputLines, ::testing::ElementsAre((album / "DSC00001.JPG").string(),
                                                        (album / "DSC00002.JPG").string()));
  EXPECT_EQ(export_fixture::ReadBytes(album / "DSC00001.JPG"), first);
  EXPECT_FALSE(fs::exists(Cam() / "DCIM/100ABCDE/DSC00001.JPG"));
  EXPECT_FALSE(fs::exists(Cam() / "DCIM/100ABCDE/DSC00002.JPG"));
  EXPECT_THAT(card_->Ids(), ::testing::IsEmpty());
  EXPECT_THAT(app_->errorLines, ::testing::IsEmpty());
  // No browser: the record is not kept.
  EXPECT_FALSE(fs::exists(manager_->GetRecordFilePath().ToMultiByte().ToStdString()));
}

TEST_F(K2ImportFlow, SkippedItemsEndTheRunWithOneLineNamingTheFirst) {
  struct Case {
    const char* name;
    // The contents whose camera file is missing.
    std::vector<int64_t> missing;
    // The copies listed on standard output.
    std::vector<std::string> listed;
    std::string errorLine;
  };
  const fs::path album = Pictures() / "Album";
  const auto cameraFile = [this](int64_t id) {
    return (Cam() / ("DCIM/100ABCDE/DSC0000" + std::to_string(id) + ".JPG")).string();
  };
  const auto missingCause = [&](int64_t id) {
    return " (0x8105): open " + cameraFile(id) + ": No such file or directory";
  };
  const std::vector<Case> cases = {
      {"one of three", {2}, {(album / "DSC00001.JPG").string(), (album / "DSC00003.JPG").string()},
       "TLVK2Accessor: 1 item was not imported: " + cameraFile(2) + missingCause(2)},
      {"two of three", {1, 3}, {(album / "DSC00002.JPG").string()},
       "TLVK2Accessor: 2 items were not imported, the first: " + cameraFile(1) + missingCause(1)},
      // Nothing imported: no record to list, and still one line.
      {"all three", {1, 2, 3}, {},
       "TLVK2Accessor: 3 items were not imported, the first: " + cameraFile(1) + missingCause(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app_.reset();
    host_.reset();
    manager_ = std::make_unique<FlowImportManager>();
    manager_->SetXdbAccessorFactory(
        import_test::MakeImportXdbFactory(std::make_shared<task_test::XdbLedger>(), card_));
    card_->Clear();
    fs::remove_all(Cam() / "DCIM");
    fs::remove_all(Pictures());
    fs::create_directories(Pictures());
    lines_->clear();
    for (int64_t id : {1, 2, 3}) {
      CardContent content;
      content.id = id;
      content.path = "DCIM/100ABCDE/DSC0000" + std::to_string(id) + ".JPG";
      export_fixture::WriteBytes(Cam() / content.path, std::string(kFileBytes, static_cast<char>('a' + id)));
      card_->Add(content);
    }
    for (int64_t id : c.missing) fs::remove(cameraFile(id));
    // Each case starts without the history of the one before: the camera's
    // and the database's own.
    for (const auto& entry : fs::directory_iterator(K2GetAppDataFolder().ToMultiByte().ToStdString())) {
      if (entry.path().filename().string().rfind("DCFIND_", 0) == 0) fs::remove(entry.path());
    }

    EXPECT_EQ(Run("option clock real\nbox \"ImportStart\" press ok\n", Cam()), 1) << Transcript();

    EXPECT_THAT(app_->errorLines, ::testing::ElementsAre(c.errorLine));
    EXPECT_EQ(app_->outputLines, c.listed);
    // What was imported left the camera; the records of the files that are
    // gone went with it.
    EXPECT_TRUE(card_->Ids().empty());
    EXPECT_THAT(export_fixture::Snapshot(Cam() / "DCIM/100ABCDE"), ::testing::IsEmpty());
    EXPECT_EQ(manager_->GetFailedItemCount(), c.missing.size());
  }
}

// The demo camera of "k2demo setup-import" with its own album database:
// five contents in two albums.
class K2ImportFlowOnTheCard : public K2ImportFlow {
 protected:
  void SetUp() override {
    K2ImportFlow::SetUp();
    MakeCard();
  }

  // A fresh card, an empty pictures folder, no history and a new manager
  // on the card's database.
  void MakeCard() {
    app_.reset();
    host_.reset();
    lines_->clear();
    fs::remove_all(Cam());
    fs::remove_all(Pictures());
    fs::create_directories(Pictures());
    fs::remove(fs::path(K2GetAppDataFolder().ToMultiByte().ToStdString()) / "DCFIND_A1B2.dat");
    std::ostringstream out;
    std::ostringstream err;
    ::K2DemoTool tool(out, err);
    ASSERT_EQ(tool.Run({"setup-import", Root().string()}), ::K2DemoTool::kDone) << err.str();
    NewManager();
  }

  void NewManager() {
    manager_ = std::make_unique<FlowImportManager>();
    manager_->SetXdbAccessorFactory(&XdbAccessor::CreateDeviceXdbAccessor);
  }

  // The program starts again, as the user runs it after the last run.
  void NextRun() {
    app_.reset();
    host_.reset();
    lines_->clear();
    NewManager();
  }

  // "RemoveAfterImport" 0 in the user's settings.
  void KeepFilesOnTheCamera() {
    XpRegistry settings;
    ASSERT_EQ(settings.Open(u"Software\\Kavo Corporation\\QMV\\Accessor\\K2\\1.0", XpRegistry::kRootCurrentUser,
                            XpRegistry::kAccessWrite),
              kXpOk);
    ASSERT_EQ(settings.SetDword(u"RemoveAfterImport", 0), kXpOk);
  }

  // The files the card's album database lists at its next open.
  std::vector<std::string> Listed() const {
    std::vector<std::string> names;
    XdbAccessor::IXdbReader* reader = nullptr;
    EXPECT_EQ(XdbAccessor::CreateXdbReader(&reader, XpString::FromUtf8(Cam().string()) + u"/"),
              kXpOk);
    if (reader == nullptr) return names;
    {
      std::unique_ptr<XdbAccessor::IContentList> contents(reader->GetAllContents());
      for (int32_t position = 0; contents && position < contents->GetCount(); ++position) {
        names.push_back(fs::path(contents->GetAt(position)->GetPath().ToMultiByte().ToStdString())
                            .filename()
                            .string());
      }
    }
    reader->Release();
    return names;
  }

  std::vector<std::string> PicturesOnThePc() const {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : export_fixture::Snapshot(Pictures())) {
      if (bytes != "<folder>") names.push_back(name);
    }
    return names;
  }

  testsupport::FaultInjection faults_;
};

// A Stop at any point of the run is told as what it left: an import that a
// late Stop did not cut short is done (exit 0), and a stopped one says how
// many items it imported and how many of those it removed from the camera,
// as the camera's album database then lists them.
TEST_F(K2ImportFlowOnTheCard, AStopAnywhereIsToldAsWhatItLeft) {
  constexpr size_t kContents = 5;
  const std::regex stoppedLine(
      "TLVK2Accessor: the import was stopped: ([0-9]) of 5 items? (was|were) imported(.*)");
  int stopsThatStopped = 0;
  int stopsTooLate = 0;
  for (int report = 1;; ++report) {
    SCOPED_TRACE("stop at progress report " + std::to_string(report));
    // The confirmation, and the box of a stopped import; a script must be
    // met whole, so a run that ends without the second is run again
    // without it.
    MakeCard();
    manager_->stopAtProgressReport = report;
    int status = Run("option clock real\nbox * press ok\nbox \"ImportStopped\" press ok\n", Cam());
    if (Boxes().size() == 1) {
      MakeCard();
      manager_->stopAtProgressReport = report;
      status = Run("option clock real\nbox * press ok\n", Cam());
    }
    if (manager_->progressReports < report) {
      // The run ended before this report: every position was tried.
      EXPECT_EQ(status, 0);
      break;
    }
    const size_t listed = Listed().size();
    if (status == 0) {
      ++stopsTooLate;
      EXPECT_EQ(listed, 0u) << Transcript();
      EXPECT_THAT(app_->errorLines, ::testing::Each(::testing::Not(HasSubstr("stopped"))));
      continue;
    }
    ++stopsThatStopped;
    ASSERT_EQ(status, 2) << Transcript() << ::testing::PrintToString(app_->errorLines);
    ASSERT_FALSE(app_->errorLines.empty());
    std::smatch match;
    const std::string line = app_->errorLines.back();
    ASSERT_TRUE(std::regex_match(line, match, stoppedLine)) << line;
    const size_t imported = std::stoul(match[1].str());
    // Contents not imported stay listed; imported ones until removed.
    ASSERT_GE(listed, kContents - imported) << line;
    const size_t removed = kContents - listed;
    const std::string told = match[3].str();
    if (imported == 0) {
      EXPECT_EQ(told, "") << line;
    } else if (removed == 0) {
      EXPECT_THAT(told, HasSubstr("; the camera still holds them")) << line;
    } else if (removed == imported) {
      EXPECT_THAT(told, HasSubstr("; they were removed from the camera")) << line;
    } else {
      EXPECT_THAT(told, HasSubstr("; " + std::to_string(removed) +
                                  " of them were removed from the camera, which still holds the others"))
          << line;
    }
  }
  EXPECT_GT(stopsThatStopped, 0);
  EXPECT_GT(stopsTooLate, 0);
  std::printf("[ sweep    ] %d stops stopped the import, %d came too late to stop it\n", stopsThatStopped,
              stopsTooLate);
}

// A camera whose recorded files are all gone has nothing to import, but its
// box says so only when nothing else is to be told: the items not imported
// are told by line and box.
TEST_F(K2ImportFlowOnTheCard, NothingImportableIsToldAsTheItemsNotImported) {
  for (const auto& entry : fs::directory_iterator(Cam() / "DCIM/100ABCDE")) {
    fs::remove(entry.path());
  }

  const int status = Run("option clock real\nbox * press ok\n", Cam());

  EXPECT_EQ(status, 1) << Transcript();
  // Their files are gone: nothing of them stays on the camera.
  EXPECT_THAT(Boxes(), ::testing::ElementsAre(HasSubstr("[Messages/Informations/ImportFailedGone]")));
  ASSERT_EQ(app_->errorLines.size(), 1u) << ::testing::PrintToString(app_->errorLines);
  EXPECT_THAT(app_->errorLines[0], HasSubstr("items were not imported, the first: "));
  EXPECT_THAT(PicturesOnThePc(), ::testing::IsEmpty());
}

// A content whose camera file is gone is named by the file its record
// gives and its DCF number as "k2xdb list" shows it, with what was seen.
TEST_F(K2ImportFlowOnTheCard, AMissingFileIsNamedByTheContentK2xdbLists) {
  // dcf 100-0002: record 3, guid 2 in the demo's database.
  fs::remove(Cam() / "DCIM/100ABCDE/DSC00002.JPG");

  EXPECT_EQ(Run("option clock real\nbox * press ok\nbox * press ok\n", Cam()), 1) << Transcript();
  ASSERT_EQ(app_->errorLines.size(), 1u) << ::testing::PrintToString(app_->errorLines);
  EXPECT_THAT(app_->errorLines[0],
              HasSubstr("1 item was not imported: " + (Cam() / "DCIM/100ABCDE/DSC00002.JPG").string() +
                        ", dcf 100-0002 (0x8105): is not on the card"));
  // Its record went with the run: it does not stay on the camera.
  ASSERT_FALSE(Boxes().empty());
  EXPECT_THAT(Boxes().back(), HasSubstr("[Messages/Informations/ImportFailedGone]"));
}

// An entry of the card that is not what its name claims refuses the import
// before anything is copied; the box names it and why as the line does.
TEST_F(K2ImportFlowOnTheCard, ARefusedEntryIsNamedInTheBoxAsInTheLine) {
  const fs::path outside = Root() / "outside";
  fs::create_directories(outside);
  fs::rename(Cam() / "DCIM", outside / "DCIM");
  fs::create_directory_symlink(outside / "DCIM", Cam() / "DCIM");

  const int status = Run("option clock real\nbox * press ok\n", Cam());

  EXPECT_EQ(status, 1) << Transcript();
  const std::string refused = "open " + (Cam() / "DCIM").string() + ": is a link";
  EXPECT_THAT(Boxes(), ::testing::ElementsAre(HasSubstr("[Messages/Errors/CardEntryRefused] " + refused)));
  ASSERT_EQ(app_->errorLines.size(), 1u) << ::testing::PrintToString(app_->errorLines);
  EXPECT_THAT(app_->errorLines[0], ::testing::EndsWith(refused));
  EXPECT_THAT(PicturesOnThePc(), ::testing::IsEmpty());
}

// The album database's entries are card entries too: a refused one is
// named in the box that names card entries; a store that is not ours keeps
// the album database's own box, with the line telling why.
TEST_F(K2ImportFlowOnTheCard, ARefusedStoreEntryIsNamedInTheBoxAsInTheLine) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& store, const fs::path& outside)> craft;
    const char* box;
    const char* refusal;
  };
  const Case cases[] = {
      {"the record file a link to an outside file",
       [](const fs::path& store, const fs::path& outside) {
         fs::rename(store / "XDB.DAT", outside / "XDB.DAT");
         fs::create_symlink(outside / "XDB.DAT", store / "XDB.DAT");
       },
       "[Messages/Errors/CardEntryRefused] ", ": is a link"},
      {"the ID file a pipe",
       [](const fs::path& store, const fs::path&) {
         fs::remove(store / "IDS.BLK");
         ASSERT_EQ(::mkfifo((store / "IDS.BLK").c_str(), 0600), 0);
       },
       "[Messages/Errors/CardEntryRefused] ", ": is a pipe, not a regular file"},
      {"the record file not this program's",
       [](const fs::path& store, const fs::path&) {
         export_fixture::WriteBytes(store / "XDB.DAT", std::string(400, '\x5A'));
       },
       "[Messages/Errors/XdbAccessError]", ": does not hold the album database of this program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeCard();
    const fs::path outside = Root() / "outside" / c.name;
    fs::create_directories(outside);
    c.craft(Cam() / "DBFILES", outside);

    const int status = Run("option clock real\nbox * press ok\n", Cam());

    EXPECT_EQ(status, 1) << Transcript();
    const std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << Transcript();
    EXPECT_THAT(boxes[0], HasSubstr(c.box));
    ASSERT_EQ(app_->errorLines.size(), 1u) << ::testing::PrintToString(app_->errorLines);
    EXPECT_THAT(app_->errorLines[0], HasSubstr((Cam() / "DBFILES").string() + "/"));
    EXPECT_THAT(app_->errorLines[0], ::testing::EndsWith(c.refusal));
    EXPECT_THAT(PicturesOnThePc(), ::testing::IsEmpty());
  }
}

// A history that cannot be saved is told, with its file and why. The
// journal keeps what the history does not count, so that alone is a warning
// and the next import copies nothing again; with the journal lost too the
// run fails, as a later import may copy those contents again.
TEST_F(K2ImportFlowOnTheCard, AHistoryThatCannotBeSavedIsToldAsWhatItCosts) {
  const fs::path appData = K2GetAppDataFolder().ToMultiByte().ToStdString();
  // The store's own file, saved after each item, and the camera's, saved
  // at the run's end.
  const std::string history = (appData / "DCFIND_").string();
  const std::string journal = (appData / "DCFRUN_").string();
  struct Case {
    const char* name;
    bool journalLost;
    int status;
    std::string line;
    std::string told;
  };
  const std::vector<Case> cases = {
      {"the history alone", false, 0, "TLVK2Accessor: warning: the import history " + history,
       ".dat was not saved (0x"},
      {"the history and the journal", true, 1, "TLVK2Accessor: the import history " + history,
       ".dat was not saved; the next import may copy these contents again (0x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != &cases.front()) MakeCard();
    // Every save of the history fails.
    faults_.Add(testsupport::Fault(testsupport::SysCall::kRename, history).Errno(EIO));
    if (c.journalLost) faults_.Add(testsupport::Fault(testsupport::SysCall::kOpen, journal).Errno(EIO));

    // A failed run shows its box; a warning shows none.
    const std::string script =
        std::string("option clock real\nbox \"ImportStart\" press ok\n") + (c.journalLost ? "box * press ok\n" : "");
    const int status = Run(script, Cam());
    faults_.Clear();

    EXPECT_EQ(status, c.status) << Transcript();
    ASSERT_FALSE(app_->errorLines.empty());
    const std::string& line = app_->errorLines.back();
    EXPECT_THAT(line, ::testing::StartsWith(c.line));
    EXPECT_THAT(line, HasSubstr(c.told));
    EXPECT_THAT(line, HasSubstr("): rename "));
    EXPECT_THAT(line, HasSubstr(": Input/output error"));
    EXPECT_EQ(PicturesOnThePc().size(), 7u);

    NextRun();
    EXPECT_EQ(Run("box * press ok\n", Cam()), 0) << Transcript();
    if (!c.journalLost) {
      EXPECT_EQ(PicturesOnThePc().size(), 7u);
    }
  }
}

// Without removal, a database that has no identifier yet is counted by its
// card as one with an identifier is: no warning, and the next import
// copies nothing again.
TEST_F(K2ImportFlowOnTheCard, ADatabaseWithoutItsIdentifierIsCountedByItsCard) {
  for (const bool identified : {true, false}) {
    SCOPED_TRACE(identified ? "identified" : "without its identifier");
    MakeCard();
    if (!identified) fs::remove(Cam() / "DBFILES" / "XDB.UID");
    KeepFilesOnTheCamera();

    EXPECT_EQ(Run("option clock real\nbox \"ImportStart\" press ok\n", Cam()), 0) << Transcript();
    EXPECT_TRUE(app_->errorLines.empty()) << ::testing::PrintToString(app_->errorLines);
    EXPECT_EQ(PicturesOnThePc().size(), 7u);

    NewManager();
    EXPECT_EQ(Run("option clock real\nbox * press ok\n", Cam()), 0) << Transcript();
    EXPECT_EQ(PicturesOnThePc().size(), 7u);
  }
}

// What fails after the copies is told as what it is: a card that refuses
// writes with how many items were copied and that they stay on the camera,
// a journal that was not written as the journal. The next import on a sound
// card copies nothing again and empties the camera.
TEST_F(K2ImportFlowOnTheCard, WhatFailsAfterTheCopiesIsToldAsWhatItIs) {
  using testsupport::Fault;
  using testsupport::SysCall;
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    int status;
    std::string line;
    // The box that tells the same, when there is one.
    const char* box;
  };
  const std::string root = Cam().string() + "/";
  // The camera's journal, whatever its card's database adds to its name.
  const fs::path appData = K2GetAppDataFolder().ToMultiByte().ToStdString();
  const std::string journal = (appData / "DCFRUN_").string();
  std::vector<Fault> readOnly;
  for (SysCall call : {SysCall::kWrite, SysCall::kFchmod, SysCall::kMkdir, SysCall::kUnlink, SysCall::kRename}) {
    readOnly.push_back(Fault(call, root).Errno(EROFS));
  }
  readOnly.push_back(Fault(SysCall::kOpen, root).Errno(EROFS).ForWriting());
  const std::vector<Case> cases = {
      {"the card refuses writes", readOnly, 1,
       "TLVK2Accessor: the card of " + Cam().string() +
           " refuses writes (it is read-only): 5 items were copied to the PC and stay on the camera",
       "ImportCopiedBeforeFailure"},
      {"the journal cannot be written", {Fault(SysCall::kOpen, journal).Errno(EIO)}, 0,
       "TLVK2Accessor: the import journal " + journal, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != &cases.front()) MakeCard();
    for (const auto& entry : fs::directory_iterator(appData)) {
      if (entry.path().filename().string().rfind("DCFRUN_", 0) == 0) fs::remove(entry.path());
    }
    for (const Fault& fault : c.faults) faults_.Add(fault);

    const std::string answers = c.box != nullptr ? "box * press ok\n" : "";
    const int status = Run("option clock real\nbox \"ImportStart\" press ok\n" + answers, Cam());
    faults_.Clear();

    EXPECT_EQ(status, c.status) << Transcript();
    if (c.box != nullptr) {
      EXPECT_THAT(Transcript(), ::testing::HasSubstr(c.box));
    }
    ASSERT_EQ(app_->errorLines.size(), 1u) << ::testing::PrintToString(app_->errorLines);
    EXPECT_THAT(app_->errorLines[0], ::testing::StartsWith(c.line)) << Transcript();
    if (c.box == nullptr) {
      EXPECT_THAT(app_->errorLines[0],
                  ::testing::HasSubstr(" was not saved; an import that ends early may copy its contents again"));
    }
    const std::vector<std::string> copied = PicturesOnThePc();
    EXPECT_EQ(copied.size(), 7u);

    NextRun();
    EXPECT_EQ(Run("box * press ok\n", Cam()), 0) << Transcript();
    EXPECT_TRUE(app_->errorLines.empty()) << ::testing::PrintToString(app_->errorLines);
    EXPECT_EQ(PicturesOnThePc(), copied);
    EXPECT_THAT(Listed(), ::testing::IsEmpty());
    EXPECT_THAT(export_fixture::Snapshot(Cam() / "DCIM/100ABCDE"), ::testing::IsEmpty());
  }
}

// A read of the card that fails before anything is copied (its root, its
// album database, its DCF root) ends the import with exit 1: the line
// names the call and its reason, the box says what the failure means
// (never an unknown error, never nothing new), nothing is copied or
// dropped, and the next import without the fault imports each item once.
TEST_F(K2ImportFlowOnTheCard, AReadFaultOfTheCardBeforeAnyCopyIsToldWithItsCall) {
  using testsupport::Fault;
  using testsupport::SysCall;
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    std::string call;
    const char* box;
  };
  const std::string cam = Cam().string();
  const std::string store = (Cam() / "DBFILES").string();
  const std::string dcim = (Cam() / "DCIM").string();
  const std::vector<Case> cases = {
      {"the root cannot be opened", {Fault(SysCall::kOpen, cam).Errno(EIO).Times(1)}, "open " + cam,
       "[Messages/Informations/ImportFailed]"},
      {"the import path cannot be looked at", {Fault(SysCall::kStat, cam).Errno(EIO).Times(1)}, "stat " + cam,
       "[Messages/Informations/ImportFailed]"},
      {"the album database cannot be listed", {Fault(SysCall::kReaddir, store).Errno(EIO)}, "readdir " + store,
       "[Messages/Errors/XdbAccessError]"},
      {"the album database's record file cannot be opened",
       {Fault(SysCall::kOpen, store + "/XDB.DAT").Errno(EIO)}, "open " + store + "/XDB.DAT",
       "[Messages/Errors/XdbAccessError]"},
      {"the DCF root cannot be looked at",
       {Fault(SysCall::kLstat, dcim).Errno(EIO), Fault(SysCall::kStat, dcim).Errno(EIO)}, "stat " + dcim,
       "[Messages/Informations/ImportFailed]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != &cases.front()) MakeCard();
    for (const Fault& fault : c.faults) faults_.Add(fault);
    const int status = Run("option clock real\nbox * press ok\n", Cam());
    faults_.Clear();

    EXPECT_EQ(status, 1) << Transcript();
    EXPECT_THAT(Boxes(), ::testing::ElementsAre(HasSubstr(c.box))) << Transcript();
    ASSERT_EQ(app_->errorLines.size(), 1u) << ::testing::PrintToString(app_->errorLines);
    EXPECT_THAT(app_->errorLines[0], ::testing::EndsWith(c.call + ": Input/output error"));
    EXPECT_THAT(PicturesOnThePc(), ::testing::IsEmpty());
    EXPECT_EQ(Listed().size(), 5u);

    NextRun();
    EXPECT_EQ(Run("option clock real\nbox * press ok\n", Cam()), 0) << Transcript();
    EXPECT_TRUE(app_->errorLines.empty()) << ::testing::PrintToString(app_->errorLines);
    EXPECT_EQ(PicturesOnThePc().size(), 7u);
    EXPECT_THAT(Listed(), ::testing::IsEmpty());
  }
}

// The settings file or the mount table that is there but cannot be read
// (an open or a read failing): exit 1, a line naming the call and its
// reason; the settings are never taken for the defaults, so the camera
// keeps what "RemoveAfterImport" 0 keeps, nothing is copied, and the next
// import without the fault imports each picture once and keeps them.
TEST_F(K2ImportFlowOnTheCard, SettingsOrAMountTableThatCannotBeReadStopTheImportTold) {
  using testsupport::Fault;
  using testsupport::SysCall;
  const std::string settings = XpRegistryStore::ForRoot(XpRegistryRoot::kCurrentUser).FilePath();
  const std::string mounts = (Root() / "sysroot" / "proc" / "self" / "mountinfo").string();
  struct Case {
    const char* name;
    Fault fault;
    std::string call;
  };
  const std::vector<Case> cases = {
      {"the settings file cannot be opened", Fault(SysCall::kOpen, settings).Errno(EIO), "open " + settings},
      {"the settings file cannot be read", Fault(SysCall::kRead, settings).Errno(EIO), "read " + settings},
      {"the mount table cannot be read", Fault(SysCall::kRead, mounts).Errno(EIO), "read " + mounts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != &cases.front()) MakeCard();
    KeepFilesOnTheCamera();
    // A file of its own, as a program that starts finds it: it is read anew.
    fs::copy_file(settings, settings + ".new");
    fs::rename(settings + ".new", settings);
    const std::map<std::string, std::string> card = export_fixture::Snapshot(Cam() / "DCIM");
    faults_.Add(c.fault);
    const int status = Run("option clock real\nbox * press ok\n", Cam());
    faults_.Clear();

    EXPECT_EQ(status, 1) << Transcript();
    ASSERT_EQ(app_->errorLines.size(), 1u) << ::testing::PrintToString(app_->errorLines);
    EXPECT_THAT(app_->errorLines[0], ::testing::EndsWith(c.call + ": Input/output error"));
    EXPECT_THAT(PicturesOnThePc(), ::testing::IsEmpty());
    EXPECT_EQ(export_fixture::Snapshot(Cam() / "DCIM"), card);
    EXPECT_EQ(Listed().size(), 5u);

    NextRun();
    EXPECT_EQ(Run("option clock real\nbox * press ok\n", Cam()), 0) << Transcript();
    EXPECT_EQ(PicturesOnThePc().size(), 7u);
    EXPECT_EQ(Listed().size(), 5u);
  }
}

// The card's root that cannot be looked at, opened or listed when a
// salvage begins (the flow's look at the path, the root's open and its
// listing for the numbered folders), once or for good, and the pictures
// folder that cannot be looked at (by the flow, by the preparation):
// exit 1, a line naming the call and its
// reason, a box saying what the line says (never an unknown error, never
// a path that is no folder or missing, never nothing to salvage), nothing
// moved, and the next salvage without the fault moves each file once.
TEST_F(K2ImportFlowOnTheCard, ASalvageWhoseCardRootOrPicturesFolderCannotBeReadIsToldWithItsCall) {
  using testsupport::Fault;
  using testsupport::SysCall;
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    std::string call;    // the call and its path as the line names them
    const char* reason;  // the errno's text
  };
  const std::string cam = Cam().string();
  const std::string pictures = Pictures().string();
  const std::vector<Case> cases = {
      {"the flow's look fails once", {Fault(SysCall::kStat, cam).Errno(EIO).Times(1)}, "stat " + cam,
       "Input/output error"},
      {"the flow's look fails for good",
       {Fault(SysCall::kStat, cam).Errno(EIO), Fault(SysCall::kLstat, cam).Errno(EIO)}, "stat " + cam,
       "Input/output error"},
      {"the flow's look is refused", {Fault(SysCall::kStat, cam).Errno(EACCES).Times(1)}, "stat " + cam,
       "Permission denied"},
      {"the root cannot be opened", {Fault(SysCall::kOpen, cam).Errno(EIO).Times(1)}, "open " + cam,
       "Input/output error"},
      {"the root cannot be listed", {Fault(SysCall::kReaddir, cam).Errno(EIO).Times(1)}, "readdir " + cam,
       "Input/output error"},
      {"the root cannot be listed for good", {Fault(SysCall::kReaddir, cam).Errno(EIO)}, "readdir " + cam,
       "Input/output error"},
      // The settings' look at the pictures folder comes first.
      {"the flow's look at the pictures folder fails",
       {Fault(SysCall::kStat, pictures).Errno(EIO).FromCall(2).Times(1)}, "stat " + pictures, "Input/output error"},
      {"the preparation's look at the pictures folder fails",
       {Fault(SysCall::kStat, pictures).Errno(EIO).FromCall(3).Times(1)}, "stat " + pictures, "Input/output error"},
  };
  const auto runSalvage = [this]() {
    host_ = ui_test::MakeScriptedHost("option clock real\nbox * press ok\n", lines_);
    app_ = std::make_unique<ImportFlowApp>(*host_, XpString::FromUtf8(program_.string()) + u"/", *manager_);
    const std::string path = Cam().string();
    const char* argv[] = {"TLVK2Accessor", "-salvage", path.c_str()};
    return app_->Run(3, argv);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != &cases.front()) MakeCard();
    const std::map<std::string, std::string> numbered = export_fixture::Snapshot(Cam() / "DCIM.001");
    ASSERT_FALSE(numbered.empty());
    for (const Fault& fault : c.faults) faults_.Add(fault);
    const int status = runSalvage();
    faults_.Clear();

    EXPECT_EQ(status, 1) << Transcript();
    const std::string told = c.call + ": " + c.reason;
    EXPECT_THAT(app_->errorLines, ::testing::Contains(::testing::EndsWith(told)))
        << ::testing::PrintToString(app_->errorLines);
    for (const std::string& line : app_->errorLines) {
      EXPECT_THAT(line, ::testing::Not(HasSubstr("not a folder")));
      EXPECT_THAT(line, ::testing::Not(HasSubstr("does not exist")));
    }
    EXPECT_TRUE(app_->outputLines.empty()) << ::testing::PrintToString(app_->outputLines);
    EXPECT_THAT(Boxes(), ::testing::ElementsAre(HasSubstr(told))) << Transcript();
    EXPECT_EQ(export_fixture::Snapshot(Cam() / "DCIM.001"), numbered);
    EXPECT_THAT(PicturesOnThePc(), ::testing::IsEmpty());

    NextRun();
    EXPECT_EQ(runSalvage(), 0) << Transcript();
    EXPECT_TRUE(app_->errorLines.empty()) << ::testing::PrintToString(app_->errorLines);
    EXPECT_FALSE(fs::exists(Cam() / "DCIM.001"));
    std::vector<std::string> moved;
    for (const std::string& name : PicturesOnThePc()) moved.push_back(fs::path(name).filename().string());
    EXPECT_THAT(moved, ::testing::UnorderedElementsAre("DSC00010.JPG", "NOTE.TXT"));
  }
}

// Without removal, a read-only card only keeps the camera files' names:
// the import is complete (exit 0, no box of a removal that did not
// complete) with a warning that they keep their names, and the next import
// finds nothing new.
TEST_F(K2ImportFlowOnTheCard, WithoutRemovalAReadOnlyCardCompletesWithAWarning) {
  using testsupport::Fault;
  using testsupport::SysCall;
  const std::string root = Cam().string() + "/";
  KeepFilesOnTheCamera();
  for (SysCall call : {SysCall::kWrite, SysCall::kFchmod, SysCall::kMkdir, SysCall::kUnlink, SysCall::kRename}) {
    faults_.Add(Fault(call, root).Errno(EROFS));
  }
  faults_.Add(Fault(SysCall::kOpen, root).Errno(EROFS).ForWriting());

  EXPECT_EQ(Run("option clock real\nbox \"ImportStart\" press ok\n", Cam()), 0) << Transcript();
  faults_.Clear();
  EXPECT_THAT(Transcript(), ::testing::Not(::testing::HasSubstr("ImportCopiedBeforeFailure")));
  ASSERT_EQ(app_->errorLines.size(), 1u) << ::testing::PrintToString(app_->errorLines);
  EXPECT_EQ(app_->errorLines[0], "TLVK2Accessor: warning: the card of " + Cam().string() +
                                     " refuses writes (it is read-only): 5 items were copied to the PC and keep "
                                     "their names on the camera");
  const std::vector<std::string> copied = PicturesOnThePc();
  EXPECT_EQ(copied.size(), 7u);

  NextRun();
  EXPECT_EQ(Run("box * press ok\n", Cam()), 0) << Transcript();
  EXPECT_EQ(PicturesOnThePc(), copied);
}

// A commit of the removal that fails: the camera's files are gone, the
// database at its next open still lists them (the change did not happen),
// the run says why and exits 1; the next import copies nothing twice and
// drops the records whose files are gone.
TEST_F(K2ImportFlowOnTheCard, AFailedCommitOfTheRemovalIsToldWithItsCauseAndExitsOne) {
  struct Case {
    const char* name;
    testsupport::SysCall call;
    int error;
    std::string cause;
    // The box and the code of the line, which tell the same.
    const char* box;
    const char* code;
  };
  const std::string workCopy = (Cam() / "DBFILES.tmp").string();
  const std::vector<Case> cases = {
      {"the card's sync fails", testsupport::SysCall::kSyncfs, EIO, ": Input/output error",
       "\"[Messages/Errors/XdbCopyError]\"", "0xC001"},
      {"the card is full", testsupport::SysCall::kWrite, ENOSPC, ": No space left on device",
       "\"[Messages/Errors/NotEnoughSpaceOnCamera]\"", "0xC009"},
  };
  const std::vector<std::string> imported = {"2023-03/DSC00003.JPG", "2023-03/DSC00004.JPG", "2023-03/DSC00005.MPG",
                                             "2023-03/DSC00005.THM", "Trip/DSC00001.JPG",    "Trip/DSC00001.modd",
                                             "Trip/DSC00002.JPG"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != &cases.front()) MakeCard();
    ASSERT_EQ(Listed().size(), 5u);
    faults_.Add(testsupport::Fault(c.call, workCopy).Errno(c.error));

    const std::string answers = c.box != nullptr ? "box * press ok\n" : "";
    const int status = Run("option clock real\nbox \"ImportStart\" press ok\n" + answers, Cam());
    faults_.Clear();

    EXPECT_EQ(status, 1) << Transcript();
    // The copies are listed, counted and told in a box of their own.
    EXPECT_THAT(Boxes(), ::testing::ElementsAre(HasSubstr("[Messages/Confirms/ImportStartAndRemove] 5 "),
                                                HasSubstr(c.box),
                                                HasSubstr("[Messages/Informations/ImportCopiedBeforeFailure] " +
                                                          Pictures().string() + " 5\"")));
    EXPECT_EQ(app_->outputLines.size(), 6u) << ::testing::PrintToString(app_->outputLines);
    ASSERT_EQ(app_->errorLines.size(), 1u) << ::testing::PrintToString(app_->errorLines);
    EXPECT_THAT(app_->errorLines[0], ::testing::StartsWith("TLVK2Accessor: the import of " + Cam().string() +
                                                           " failed (" + c.code + "): "));
    EXPECT_THAT(app_->errorLines[0], HasSubstr(" " + workCopy));
    EXPECT_THAT(app_->errorLines[0],
                ::testing::EndsWith(c.cause + "; 5 items were copied to " + Pictures().string() +
                                    " (listed on standard output); their removal from the camera did not complete"));
    EXPECT_EQ(PicturesOnThePc(), imported);
    EXPECT_THAT(export_fixture::Snapshot(Cam() / "DCIM/100ABCDE"), ::testing::IsEmpty());
    EXPECT_EQ(Listed().size(), 5u);

    NextRun();
    EXPECT_EQ(Run("box * press ok\n", Cam()), 0) << Transcript();
    EXPECT_THAT(Boxes(), ::testing::ElementsAre(HasSubstr("[Messages/Warnings/NoNewImages]")));
    EXPECT_EQ(PicturesOnThePc(), imported);
    EXPECT_THAT(Listed(), ::testing::IsEmpty());
    EXPECT_THAT(export_fixture::Snapshot(Cam() / "DCIM/100ABCDE"), ::testing::IsEmpty());
  }
}

// A leftover backup of the album database that cannot be removed, for
// what it holds or for a failing removal, is told as a warning naming it:
// the import completes with status 0, one refused for what it holds with
// no pause, and what is mounted in it stays as it was.
TEST_F(K2ImportFlowOnTheCard, ALeftoverThatCannotBeRemovedIsToldAsAWarning) {
  using testsupport::Fault;
  using testsupport::SysCall;
  const fs::path other = Dir("other");
  testsupport::TmpfsMount tmpfs(other);
  if (!tmpfs.Mounted()) GTEST_SKIP() << tmpfs.Reason();
  export_fixture::WriteBytes(other / "file", "outside bytes");
  struct Case {
    const char* name;
    bool mounted;
    // How the warning goes on after the leftover's name.
    std::string cause;
    bool paused;
  };
  const fs::path backup = Cam() / "DBFILES.bak";
  const std::vector<Case> cases = {
      {"a backup holding a mount point", true,
       ": unlink " + (backup / "bound").string() + ": is a mount point (on another device)", false},
      {"a backup whose removal fails", false, ": rmdir " + backup.string() + ": Input/output error", true},
  };
  task_test::QuickClock clock;
  const std::shared_ptr<XpWaitClock> previousClock(XdbAccessor::XdbSetWaitClock(&clock),
                                                   [](XpWaitClock* previous) { XdbAccessor::XdbSetWaitClock(previous); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != &cases.front()) MakeCard();
    export_fixture::WriteBytes(backup / "bound", "");
    std::optional<testsupport::BindMount> bound;
    if (c.mounted) {
      bound.emplace(other / "file", backup / "bound");
      if (!bound->Mounted()) GTEST_SKIP() << bound->Reason();
    } else {
      faults_.Add(Fault(SysCall::kRmdir, backup.string()).Errno(EIO));
    }
    const int64_t sleepsBefore = clock.Sleeps();

    const int status = Run("option clock real\nbox \"ImportStart\" press ok\n", Cam());
    faults_.Clear();

    EXPECT_EQ(status, 0) << Transcript();
    EXPECT_EQ(app_->errorLines, std::vector<std::string>{"TLVK2Accessor: warning: the leftover " + backup.string() +
                                                         " stays on the card" + c.cause});
    EXPECT_EQ(clock.Sleeps() > sleepsBefore, c.paused);
    EXPECT_EQ(PicturesOnThePc().size(), 7u);
    EXPECT_THAT(Listed(), ::testing::IsEmpty());
    EXPECT_EQ(export_fixture::ReadBytes(other / "file"), "outside bytes");
  }
}

// A record of the import that cannot be saved ends the run before anything
// leaves the camera; the box says what the line says where the program has
// a message for it.
TEST_F(K2ImportFlowOnTheCard, AFailedSaveOfTheRecordShowsTheMessageOfItsCause) {
  struct Case {
    const char* name;
    testsupport::Fault fault;
    const char* box;
    // The line's code and cause; "" for a code not checked.
    const char* code;
    std::string cause;
  };
  // The folder the import's records go to.
  K2ImportConfig config;
  const std::string records = fs::path(config.GetRecordFilePath().ToMultiByte().ToStdString()).parent_path().string();
  const std::vector<Case> cases = {
      {"the disk is full", testsupport::Fault(testsupport::SysCall::kWrite, records).Errno(ENOSPC),
       "\"[Messages/Errors/DiskFull]\"", "0xC007", ": No space left on device"},
      {"the disk fails", testsupport::Fault(testsupport::SysCall::kWrite, records).Errno(EIO),
       "\"[Messages/Errors/UnkownError]\"", "", ": Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != &cases.front()) MakeCard();
    faults_.Add(c.fault);

    const std::string answers = c.box != nullptr ? "box * press ok\n" : "";
    const int status = Run("option clock real\nbox \"ImportStart\" press ok\n" + answers, Cam());
    faults_.Clear();

    EXPECT_EQ(status, 1) << Transcript();
    // The copies made before are listed, counted and told in a box of
    // their own.
    EXPECT_THAT(Boxes(), ::testing::ElementsAre(HasSubstr("[Messages/Confirms/ImportStartAndRemove] 5 "),
                                                HasSubstr(c.box),
                                                HasSubstr("[Messages/Informations/ImportCopiedBeforeFailure] " +
                                                          Pictures().string() + " 5\"")));
    EXPECT_EQ(app_->outputLines.size(), 6u) << ::testing::PrintToString(app_->outputLines);
    ASSERT_EQ(app_->errorLines.size(), 1u) << ::testing::PrintToString(app_->errorLines);
    EXPECT_THAT(app_->errorLines[0], ::testing::StartsWith("TLVK2Accessor: the import of " + Cam().string() +
                                                           " failed (" + c.code));
    EXPECT_THAT(app_->errorLines[0], HasSubstr(" " + records + "/"));
    EXPECT_THAT(app_->errorLines[0],
                ::testing::EndsWith(c.cause + "; 5 items were copied to " + Pictures().string() +
                                    " (listed on standard output); their removal from the camera did not complete"));
    // Nothing left the camera.
    EXPECT_EQ(Listed().size(), 5u);
  }
}

// A PC folder that cannot be made is named with the system's reason, and
// its box says no more than the cause: the record's folder before anything
// is copied, an album's folder with the copies made before it. The next
// import copies nothing twice.
TEST_F(K2ImportFlowOnTheCard, AFolderThatCannotBeMadeIsNamedWithItsCause) {
  using testsupport::Fault;
  using testsupport::SysCall;
  struct Case {
    const char* name;
    // The folder whose first mkdir fails, and how.
    fs::path folder;
    int error;
    // The boxes after the confirmation (none when the run does not begin).
    std::vector<std::string> boxes;
    std::string line;
    // The copies listed on standard output.
    std::vector<std::string> listed;
  };
  // The folder the import's records go to, not made yet.
  const fs::path records = fs::path(K2GetAppDataFolder().ToMultiByte().ToStdString()).parent_path().parent_path() /
                           "ImportData";
  const fs::path album = Pictures() / "2023-03";
  const fs::path trip = Pictures() / "Trip";
  const std::string copiedTwo = "; 2 items were copied to " + Pictures().string() +
                                " (listed on standard output); their removal from the camera did not complete";
  const std::string copiedBox = "[Messages/Informations/ImportCopiedBeforeFailure] " + Pictures().string() + " 2\"";
  const std::vector<Case> cases = {
      {"the record's folder fails", records, EIO, {"\"[Messages/Errors/UnkownError]\""},
       "TLVK2Accessor: the import cannot start (0x8000): mkdir " + records.string() + ": Input/output error", {}},
      {"an album's folder fails", album, EIO,
       {"[Messages/Confirms/ImportStartAndRemove] 5 ", "\"[Messages/Errors/UnkownError]\"", copiedBox},
       "TLVK2Accessor: the import of " + Cam().string() + " failed (0x8000): mkdir " + album.string() +
           ": Input/output error" + copiedTwo,
       {(trip / "DSC00001.JPG").string(), (trip / "DSC00002.JPG").string()}},
      {"an album's folder is refused", album, EACCES,
       {"[Messages/Confirms/ImportStartAndRemove] 5 ", "\"[Messages/Errors/CannotCreateFolderBecauseReadOnly]\"",
        copiedBox},
       "TLVK2Accessor: the import of " + Cam().string() + " failed (0x8112): mkdir " + album.string() +
           ": Permission denied" + copiedTwo,
       {(trip / "DSC00001.JPG").string(), (trip / "DSC00002.JPG").string()}},
  };
  const std::vector<std::string> imported = {"2023-03/DSC00003.JPG", "2023-03/DSC00004.JPG", "2023-03/DSC00005.MPG",
                                             "2023-03/DSC00005.THM", "Trip/DSC00001.JPG",    "Trip/DSC00001.modd",
                                             "Trip/DSC00002.JPG"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != &cases.front()) MakeCard();
    fs::remove_all(records);
    faults_.Add(Fault(SysCall::kMkdir, c.folder.string()).Errno(c.error).Times(1));

    const int status = Run("option clock real\nbox * press ok\nbox * press ok\nbox * press ok\n", Cam());
    faults_.Clear();

    EXPECT_EQ(status, 1) << Transcript();
    const std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), c.boxes.size()) << Transcript();
    for (size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_THAT(boxes[i], HasSubstr(c.boxes[i]));
    }
    EXPECT_THAT(app_->errorLines, ::testing::ElementsAre(c.line));
    EXPECT_EQ(app_->outputLines, c.listed);
    EXPECT_EQ(Listed().size(), 5u);

    NextRun();
    EXPECT_EQ(Run("option clock real\nbox * press ok\n", Cam()), 0) << Transcript();
    EXPECT_TRUE(app_->errorLines.empty()) << ::testing::PrintToString(app_->errorLines);
    EXPECT_EQ(PicturesOnThePc(), imported);
    EXPECT_THAT(Listed(), ::testing::IsEmpty());
  }
}

// The record that the run could not delete at its end is deleted by the
// next import.
TEST_F(K2ImportFlowOnTheCard, ARecordWhoseDeletionFailedGoesWithTheNextImport) {
  const fs::path records = fs::path(K2GetAppDataFolder().ToMultiByte().ToStdString()).parent_path().parent_path() /
                           "ImportData";
  faults_.Add(testsupport::Fault(testsupport::SysCall::kUnlink, records.string()).Errno(EIO));

  EXPECT_EQ(Run("option clock real\nbox * press ok\n", Cam()), 0) << Transcript();
  faults_.Clear();
  const fs::path record = manager_->GetRecordFilePath().ToMultiByte().ToStdString();
  ASSERT_FALSE(record.empty());
  EXPECT_TRUE(fs::exists(record));

  NextRun();
  EXPECT_EQ(Run("box * press ok\n", Cam()), 0) << Transcript();
  EXPECT_THAT(Boxes(), ::testing::ElementsAre(HasSubstr("[Messages/Warnings/NoNewImages]")));
  EXPECT_FALSE(fs::exists(record));
}

// An import with nothing new that removes what earlier imports left on the
// camera says how many items it removed, on standard output and in its box.
TEST_F(K2ImportFlowOnTheCard, NothingNewSaysHowManyEarlierItemsItRemoved) {
  struct Case {
    const char* name;
    // The camera files whose removal fails in the first import.
    std::string kept;
    std::string line;
    std::string box;
  };
  const std::string folder = (Cam() / "DCIM/100ABCDE").string();
  const std::vector<Case> cases = {
      {"one item", folder + "/QMVS0002.JPG", "1 item imported earlier was removed from the camera",
       "\"[Messages/Informations/ImportRemovedEarlierOne] 1\""},
      {"every item", folder + "/", "5 items imported earlier were removed from the camera",
       "\"[Messages/Informations/ImportRemovedEarlier] 5\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != &cases.front()) MakeCard();
    faults_.Add(testsupport::Fault(testsupport::SysCall::kUnlink, c.kept).Errno(EIO));
    EXPECT_EQ(Run("option clock real\nbox * press ok\nbox * press ok\n", Cam()), 1) << Transcript();
    faults_.Clear();
    const std::vector<std::string> copied = PicturesOnThePc();

    NextRun();
    EXPECT_EQ(Run("box * press ok\n", Cam()), 0) << Transcript();
    EXPECT_THAT(Boxes(), ::testing::ElementsAre(HasSubstr(c.box)));
    EXPECT_THAT(app_->outputLines, ::testing::ElementsAre(c.line));
    EXPECT_TRUE(app_->errorLines.empty()) << ::testing::PrintToString(app_->errorLines);
    EXPECT_EQ(PicturesOnThePc(), copied);
    EXPECT_THAT(Listed(), ::testing::IsEmpty());
    EXPECT_THAT(export_fixture::Snapshot(Cam() / "DCIM/100ABCDE"), ::testing::IsEmpty());

    // Once they are gone, nothing new is all there is to say.
    NextRun();
    EXPECT_EQ(Run("box * press ok\n", Cam()), 0) << Transcript();
    EXPECT_THAT(Boxes(), ::testing::ElementsAre(HasSubstr("[Messages/Warnings/NoNewImages]")));
    EXPECT_THAT(app_->outputLines, ::testing::IsEmpty());
  }
}

}  // namespace

// Without removal, a content whose camera entry is refused for what it is
// (a link, a pipe, a second name of a file) is told by the import that
// meets it; the next imports neither count it nor fail for it: nothing
// new, exit 0. The content, its entry and its record stay on the camera.
// One that failed for a passing reason (a read error) is imported by the
// next run, which asks only for that one.
TEST_F(K2ImportFlowOnTheCard, WithoutRemovalAContentThatCannotBeCopiedIsToldOnce) {
  using testsupport::Fault;
  using testsupport::SysCall;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    // The first import's count in its question, and the end of its line.
    int asked;
    std::string cause;
    // The next import copies the content.
    bool copiedNext;
  };
  const std::vector<Case> cases = {
      {"a link",
       [](const fs::path& file) {
         fs::rename(file, file.parent_path() / "elsewhere.bin");
         fs::create_symlink(file.parent_path() / "elsewhere.bin", file);
       },
       5, ": is a link", false},
      {"a pipe",
       [](const fs::path& file) {
         fs::remove(file);
         ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
       },
       5, ": is not a regular file", false},
      {"a hard link",
       [](const fs::path& file) { fs::create_hard_link(file, file.parent_path() / "second.bin"); }, 5,
       ": has other names (a hard link)", false},
      {"a read error", [this](const fs::path& file) { faults_.Add(Fault(SysCall::kRead, file.string()).Errno(EIO)); },
       5, ": Input/output error", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeCard();
    KeepFilesOnTheCamera();
    const fs::path spoilt = Cam() / "DCIM/100ABCDE/DSC00002.JPG";
    c.spoil(spoilt);

    EXPECT_EQ(Run("option clock real\nbox \"ImportStart\" press ok\nbox \"ImportFailed\" press ok\n", Cam()), 1)
        << Transcript();
    faults_.Clear();
    EXPECT_THAT(Boxes().front(), HasSubstr("[Messages/Confirms/ImportStart] " + std::to_string(c.asked) + " "));
    ASSERT_EQ(app_->errorLines.size(), 1u) << ::testing::PrintToString(app_->errorLines);
    EXPECT_THAT(app_->errorLines[0], ::testing::StartsWith("TLVK2Accessor: 1 item was not imported: "));
    EXPECT_THAT(app_->errorLines[0], ::testing::EndsWith(c.cause));
    const std::vector<std::string> copied = PicturesOnThePc();

    for (int next = 1; next <= 2; ++next) {
      SCOPED_TRACE(next);
      NextRun();
      if (c.copiedNext && next == 1) {
        EXPECT_EQ(Run("option clock real\nbox \"ImportStart\" press ok\n", Cam()), 0) << Transcript();
        EXPECT_THAT(Boxes().front(), HasSubstr("[Messages/Confirms/ImportStartOne] 1 "));
        EXPECT_EQ(PicturesOnThePc().size(), copied.size() + 1);
      } else {
        EXPECT_EQ(Run("box \"NoNewImages\" press ok\n", Cam()), 0) << Transcript();
        EXPECT_THAT(Boxes(), ::testing::ElementsAre(HasSubstr("[Messages/Warnings/NoNewImages]")));
        EXPECT_THAT(app_->errorLines, ::testing::IsEmpty());
      }
    }
    if (!c.copiedNext) {
      EXPECT_EQ(PicturesOnThePc(), copied);
    }
    // Nothing of the camera went.
    EXPECT_EQ(Listed().size(), 5u);
    if (!c.copiedNext) {
      EXPECT_TRUE(fs::exists(fs::symlink_status(spoilt)));
    }
  }
}

// Without removal, a content whose file is missing is told by the import
// that meets it (exit 1); the next imports only warn of it (exit 0) and copy
// nothing twice; once the file is back it alone is imported.
TEST_F(K2ImportFlowOnTheCard, WithoutRemovalAMissingFileIsToldOnceAndImportedWhenBack) {
  MakeCard();
  KeepFilesOnTheCamera();
  const fs::path missing = Cam() / "DCIM/100ABCDE/DSC00002.JPG";
  const fs::path aside = Root() / "aside.jpg";
  fs::rename(missing, aside);
  const auto runAgain = [this](const std::string& script) {
    NextRun();
    return Run(script, Cam());
  };

  EXPECT_EQ(Run("option clock real\nbox \"ImportStart\" press ok\nbox \"ImportFailed\" press ok\n", Cam()), 1)
      << Transcript();
  ASSERT_EQ(app_->errorLines.size(), 1u) << ::testing::PrintToString(app_->errorLines);
  EXPECT_THAT(app_->errorLines[0], ::testing::StartsWith("TLVK2Accessor: 1 item was not imported: "));
  EXPECT_THAT(app_->errorLines[0], ::testing::EndsWith(", dcf 100-0002 (0x8105): is not on the card"));
  const std::vector<std::string> copied = PicturesOnThePc();

  for (int next = 1; next <= 2; ++next) {
    SCOPED_TRACE(next);
    EXPECT_EQ(runAgain("box \"NoNewImages\" press ok\n"), 0) << Transcript();
    EXPECT_THAT(Boxes(), ::testing::ElementsAre(HasSubstr("[Messages/Warnings/NoNewImages]")));
    ASSERT_EQ(app_->errorLines.size(), 1u) << ::testing::PrintToString(app_->errorLines);
    EXPECT_THAT(app_->errorLines[0],
                ::testing::StartsWith("TLVK2Accessor: warning: 1 item that an earlier import did not find is "
                                      "still not on the camera: "));
    EXPECT_THAT(app_->outputLines, ::testing::IsEmpty());
    EXPECT_EQ(PicturesOnThePc(), copied);
  }

  fs::rename(aside, missing);
  EXPECT_EQ(runAgain("option clock real\nbox \"ImportStart\" press ok\n"), 0) << Transcript();
  EXPECT_THAT(Boxes().front(), HasSubstr("[Messages/Confirms/ImportStartOne] 1 "));
  EXPECT_THAT(app_->errorLines, ::testing::IsEmpty());
  // Each import makes its own album folders, as for any later content.
  std::vector<std::string> whole = copied;
  whole.push_back("Trip(1)/DSC00002.JPG");
  std::sort(whole.begin(), whole.end());
  EXPECT_EQ(PicturesOnThePc(), whole);

  EXPECT_EQ(runAgain("box \"NoNewImages\" press ok\n"), 0) << Transcript();
  EXPECT_THAT(app_->errorLines, ::testing::IsEmpty());
  EXPECT_EQ(PicturesOnThePc(), whole);
  EXPECT_EQ(Listed().size(), 5u);
}

