/*
 * Runs the program copy as its own process against a demo camera card and checks what its import
 * and salvage leave on the PC and on the card. K2ImportEndToEnd builds the card with "k2demo
 * setup-import", points HOME and the XDG folders below the test root and snapshots the card into
 * original_, so tests can compare files with their first bytes or check that nothing changed. A
 * run goes through RunProgramCopy with a dialog script, or through RunAutomatic, which spawns the
 * copy itself without the KAVO_UI_ variables. StoredGuids and StoredAlbumFiles read the card's
 * album database through an XdbAccessor reader. K2ExportImportRoundTrip instead builds the export
 * demo's card and adds a fake volume that carries a serial.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "accessor/import/K2DifferentialHistory.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "accessor/tests/app/AccessorTestSupport.h"
#include "accessor/tests/tools/ExportFixture.h"
#include "accessor/tools/K2DemoTool.h"
#include "camerastore/xdb/DeviceXdbAccessor.h"
#include "camerastore/xdb/IAlbumInfo.h"
#include "camerastore/xdb/IContentInfo.h"
#include "camerastore/xdb/IContentList.h"
#include "framework/suite/SfModdXML.h"
#include "platform/fs/XpRestarted.h"
#include "platform/testsupport/FakeSysfs.h"
#include "platform/text/XpStringA.h"

// Read by RunAutomatic to copy this process's environment into the child's.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using export_fixture::ReadBytes;
using export_fixture::Snapshot;

// Dialog script: the second line answers the "ImportStart" box with ok, so the import goes ahead.
constexpr const char* kConfirmImport = "option clock real\nbox \"ImportStart\" press ok\n";
// Numbered camera folder on the card; tests join it with a file name to look up that file's first
// bytes in original_.
constexpr const char* kCameraFolder = "DCIM/100ABCDE";

// The guids of the contents that the card's album database lists.
std::vector<int64_t> StoredGuids(const fs::path& card) {
  std::vector<int64_t> guids;
  XdbAccessor::IXdbReader* reader = nullptr;
  // The reader opens on the card root with a trailing slash; a failed open is recorded as a
  // non-fatal failure, and the null check below then yields an empty list.
  EXPECT_EQ(XdbAccessor::CreateXdbReader(&reader, XpString::FromUtf8(card.string()) + u"/"), kXpOk);
  if (reader == nullptr) return guids;
  {
    // The inner block destroys the list before reader->Release() runs, so the list never outlives
    // its reader.
    std::unique_ptr<XdbAccessor::IContentList> contents(reader->GetAllContents());
    // A null list leaves the result empty instead of failing.
    for (int32_t position = 0; contents && position < contents->GetCount(); ++position) {
      guids.push_back(contents->GetAt(position)->GetGuid());
    }
  }
  reader->Release();
  return guids;
}

// What the card's album database lists: "album title/file name" of each
// content.
std::vector<std::string> StoredAlbumFiles(const fs::path& card) {
  std::vector<std::string> files;
  XdbAccessor::IXdbReader* reader = nullptr;
  EXPECT_EQ(XdbAccessor::CreateXdbReader(&reader, XpString::FromUtf8(card.string()) + u"/"), kXpOk);
  if (reader == nullptr) return files;
  {
    std::unique_ptr<XdbAccessor::IContentList> contents(reader->GetAllContents());
    for (int32_t position = 0; contents && position < contents->GetCount(); ++position) {
      const XdbAccessor::IContentInfo* content = contents->GetAt(position);
      // A content without an album gives an empty title, so its entry reads "/NAME.JPG".
      XdbAccessor::IAlbumInfo* album = content->GetAlbum();
      const std::string title =
          album != nullptr ? album->GetTitle().ToMultiByte().ToStdString() : "";
      // The album is released once its title is copied.
      if (album != nullptr) album->Release();
      files.push_back(title + "/" +
                      fs::path(content->GetPath().ToMultiByte().ToStdString()).filename().string());
    }
  }
  reader->Release();
  // Sorted, so comparisons do not depend on the order the database lists its contents.
  std::sort(files.begin(), files.end());
  return files;
}

// The files below folder, relative, whose extension is extension.
std::vector<std::string> FilesWithExtension(const fs::path& folder, const std::string& extension) {
  std::vector<std::string> found;
  // A missing folder yields an empty list; recursive_directory_iterator would throw on it.
  if (!fs::exists(folder)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == extension) {
      // Relative paths let callers compare without knowing the test root.
      found.push_back(entry.path().lexically_relative(folder).string());
    }
  }
  return found;
}

// The camera of "k2demo setup-import" under the test's root, the home
// folder Root()/user and the program copy that runs on it.
class K2ImportEndToEnd : public accessor_test::AccessorTest {
 protected:
  void SetUp() override {
    AccessorTest::SetUp();
    // Settings, history, import data and pictures of each run land below the test root, never in
    // the real home.
    SetEnv("HOME", User().string());
    SetEnv("XDG_CONFIG_HOME", (User() / ".config").string());
    SetEnv("XDG_DATA_HOME", (User() / ".local" / "share").string());
    SetEnv("XDG_CACHE_HOME", (User() / ".cache").string());
    std::ostringstream out;
    std::ostringstream err;
    K2DemoTool tool(out, err);
    ASSERT_EQ(tool.Run({"setup-import", Root().string()}), K2DemoTool::kDone) << err.str();
    // Keys are card-relative paths; folders carry the value "<folder>", which the salvage test
    // relies on when it rebuilds the card.
    original_ = Snapshot(Cam());
  }

  fs::path Cam() const { return Root() / "cam"; }
  fs::path User() const { return Root() / "user"; }
  // The program's application data folder below XDG_DATA_HOME; one salvage case puts a file in its
  // place.
  fs::path AppData() const { return User() / ".local" / "share" / "Kavo Corporation" / "QMV" / "Accessor" / "K2"; }
  fs::path Pictures() const { return User() / "Pictures"; }
  // at() throws for a path the card did not hold, rather than comparing against an empty string.
  std::string Original(const std::string& relative) const { return original_.at(relative); }

  // The boxes the program showed, one transcript line each.
  std::vector<std::string> Boxes(const accessor_test::ProgramRun& run) const {
    return accessor_test::LinesStartingWith(accessor_test::SplitLines(run.transcript), "box \"");
  }

  // The program copy on the automatic back end (no script), standard
  // output and error kept.
  accessor_test::ProgramRun RunAutomatic(const std::vector<std::string>& args) {
    const fs::path program = ProgramCopy();
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      // Every variable starting with "KAVO_UI_" is dropped, so the child runs without a script on
      // the automatic back end.
      if (text.rfind("KAVO_UI_", 0) != 0) environment.push_back(text);
    }
    std::vector<char*> envp;
    // envp and argv point into the strings of environment and argvText, which must stay alive
    // until posix_spawn returns.
    for (std::string& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvText{program.string()};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argvText) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const fs::path outPath = Root() / "auto-out.txt";
    const fs::path errPath = Root() / "auto-err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so the child cannot wait for input; its output goes to files
    // read back after it exits.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn returns an error number rather than setting errno, hence strerror(spawned)
    // below.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    accessor_test::ProgramRun run;
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
      return run;
    }
    int status = 0;
    if (XpRestarted([&] { return waitpid(pid, &status, 0); }) < 0) {
      ADD_FAILURE() << "cannot wait for " << program << ": " << std::strerror(errno);
      return run;
    }
    // An exit gives its code; a signal gives 128 plus its number, e.g. SIGKILL (9) gives 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadBytes(outPath);
    run.err = ReadBytes(errPath);
    return run;
  }

  std::map<std::string, std::string> original_;
};

TEST_F(K2ImportEndToEnd, ImportsTheAlbumsEmptiesTheCameraAndFindsNothingNewTheSecondTime) {
  const std::vector<int64_t> guids = StoredGuids(Cam());
  // The import demo's database lists five contents.
  ASSERT_EQ(guids.size(), 5u);

  // "--yes" and the script both agree to the import.
  const accessor_test::ProgramRun run = RunProgramCopy({"--yes", "-import", Cam().string()}, kConfirmImport);

  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  const fs::path trip = Pictures() / "Trip";
  const fs::path march = Pictures() / "2023-03";
  std::vector<std::string> landed;
  for (const auto& [name, bytes] : Snapshot(Pictures())) landed.push_back(name);
  // Snapshot lists folders as well as files, so "2023-03" and "Trip" appear among the sorted
  // names.
  EXPECT_THAT(landed, ::testing::ElementsAre("2023-03", "2023-03/DSC00003.JPG", "2023-03/DSC00004.JPG",
                                             "2023-03/DSC00005.MPG", "2023-03/DSC00005.THM", "Trip",
                                             "Trip/DSC00001.JPG", "Trip/DSC00001.modd", "Trip/DSC00002.JPG"));
  EXPECT_EQ(ReadBytes(trip / "DSC00001.JPG"), Original("DCIM/100ABCDE/DSC00001.JPG"));
  EXPECT_EQ(ReadBytes(trip / "DSC00002.JPG"), Original("DCIM/100ABCDE/DSC00002.JPG"));
  SfModdXML modd;
  ASSERT_EQ(modd.Load(XpString::FromUtf8((trip / "DSC00001.modd").string())), kXpOk);
  // The favourites of the first picture travel to the PC in its .modd file.
  EXPECT_EQ(modd.GetFavoriteList(), (std::vector<int32_t>{1, 3}));
  for (const char* name : {"DSC00003.JPG", "DSC00004.JPG", "DSC00005.MPG", "DSC00005.THM"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadBytes(march / name), Original(std::string(kCameraFolder) + "/" + name));
  }
  EXPECT_EQ(accessor_test::SplitLines(run.out),
            (std::vector<std::string>{(trip / "DSC00001.JPG").string(), (trip / "DSC00002.JPG").string(),
                                      (march / "DSC00003.JPG").string(), (march / "DSC00004.JPG").string(),
                                      (march / "DSC00005.MPG").string(), (march / "DSC00005.THM").string()}));
  // Everything listed was moved, so both the camera folder and the database end empty.
  EXPECT_TRUE(fs::is_empty(Cam() / kCameraFolder));
  EXPECT_THAT(StoredGuids(Cam()), ::testing::IsEmpty());
  K2DifferentialHistory history(u"A1B2", K2GetAppDataFolder());
  ASSERT_EQ(history.Load(), kXpOk);
  // The history keeps the largest guid imported, which is what lets the second run find nothing
  // new.
  EXPECT_EQ(history.GetMax(), *std::max_element(guids.begin(), guids.end()));
  // No import data XML is left behind once the import has finished.
  EXPECT_THAT(FilesWithExtension(User() / ".local" / "share" / "Kavo Corporation" / "QMV" / "ImportData", ".xml"),
              ::testing::IsEmpty());

  const auto pcAfterFirst = Snapshot(Pictures());
  // The second run answers any box with ok; the only box must be the NoNewImages warning, and
  // nothing is copied or printed.
  const accessor_test::ProgramRun second = RunProgramCopy({"--yes", "-import", Cam().string()}, "box * press ok\n");

  EXPECT_EQ(second.status, 0) << second.err << second.transcript;
  EXPECT_THAT(Boxes(second), ::testing::ElementsAre(HasSubstr("\"[Messages/Warnings/NoNewImages]\" style 0x40 ")));
  EXPECT_EQ(Snapshot(Pictures()), pcAfterFirst);
  EXPECT_TRUE(second.out.empty()) << second.out;
}

TEST_F(K2ImportEndToEnd, CancelAtTheConfirmationLeavesThePcAndTheCameraAsTheyWere) {
  const accessor_test::ProgramRun run =
      RunProgramCopy({"-import", Cam().string()}, "box \"ImportStart\" press cancel\n");

  // Cancelling ends with status 2; the confirmation box names the five contents.
  EXPECT_EQ(run.status, 2) << run.err << run.transcript;
  EXPECT_THAT(Boxes(run), ::testing::ElementsAre(HasSubstr("[Messages/Confirms/ImportStartAndRemove] 5 ")));
  EXPECT_THAT(Snapshot(Pictures()), ::testing::IsEmpty());
  EXPECT_EQ(Snapshot(Cam()), original_);
}

TEST_F(K2ImportEndToEnd, TheAutomaticBackEndDeclinesTheImportWithoutYes) {
  const accessor_test::ProgramRun run = RunAutomatic({"-import", Cam().string()});

  // Without "--yes" the automatic back end answers the confirmation with Cancel and the run ends
  // 2.
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_THAT(run.err, HasSubstr("-> Cancel"));
  EXPECT_THAT(Snapshot(Pictures()), ::testing::IsEmpty());
  EXPECT_EQ(Snapshot(Cam()), original_);
}

TEST_F(K2ImportEndToEnd, AForeignDatabaseIsRefusedBeforeAnythingIsCopiedOrRemoved) {
  fs::remove_all(Cam() / "DBFILES");
  // Replacing the database folder with an unknown file must stop the run with status 1 before the
  // card or the PC changes.
  export_fixture::WriteBytes(Cam() / "DBFILES" / "CATALOG.DB", "a database of another maker");
  const auto card = Snapshot(Cam());

  const accessor_test::ProgramRun run = RunProgramCopy({"--yes", "-import", Cam().string()}, "box * press ok\n");

  EXPECT_EQ(run.status, 1) << run.err << run.transcript;
  EXPECT_THAT(Boxes(run), ::testing::ElementsAre(HasSubstr("\"[Messages/Errors/XdbAccessError]\"")));
  EXPECT_EQ(Snapshot(Cam()), card);
  EXPECT_THAT(Snapshot(Pictures()), ::testing::IsEmpty());
}

TEST_F(K2ImportEndToEnd, SalvageMovesTheNumberedFolderToADatedFolder) {
  const accessor_test::ProgramRun run =
      RunProgramCopy({"--yes", "-salvage", Cam().string()}, "option clock real\nbox \"SalvageStart\" press ok\n");

  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  // The confirmation box names the count 3 and the pictures folder the salvage writes into.
  const std::string confirm =
      "\"[UI/SalvageReport/0-0]\" \"[Messages/Confirms/SalvageStart] 3 " + Pictures().string() + "\" style 0x21 ";
  EXPECT_THAT(Boxes(run), ::testing::ElementsAre(HasSubstr(confirm)));
  // The numbered folder is moved away whole, into one dated folder under Pictures.
  EXPECT_FALSE(fs::exists(Cam() / "DCIM.001"));
  std::vector<fs::path> dated;
  for (const auto& entry : fs::directory_iterator(Pictures())) dated.push_back(entry.path());
  ASSERT_EQ(dated.size(), 1u);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : Snapshot(dated[0])) names.push_back(name);
  EXPECT_THAT(names, ::testing::ElementsAre("DSC00010.JPG", "NOTE.TXT"));
  EXPECT_EQ(ReadBytes(dated[0] / "DSC00010.JPG"), Original("DCIM.001/DSC00010.JPG"));
  EXPECT_EQ(ReadBytes(dated[0] / "NOTE.TXT"), Original("DCIM.001/NOTE.TXT"));
  // The import's folder and database are not the salvage's.
  EXPECT_EQ(ReadBytes(Cam() / kCameraFolder / "DSC00001.JPG"), Original("DCIM/100ABCDE/DSC00001.JPG"));
  // The database still lists its five contents after the salvage.
  EXPECT_EQ(StoredGuids(Cam()).size(), 5u);
}

TEST_F(K2ImportEndToEnd, SalvageWithoutTheCameraRootFailsWithOneLine) {
  const accessor_test::ProgramRun run = RunProgramCopy({"--yes", "-salvage"}, "");

  // Without a card path the salvage fails with status 1 and a single error line, touching nothing.
  EXPECT_EQ(run.status, 1) << run.transcript;
  EXPECT_THAT(accessor_test::SplitLines(run.err), ::testing::ElementsAre(HasSubstr("-salvage needs the camera root")));
  EXPECT_EQ(Snapshot(Cam()), original_);
}

// The export demo's camera ("k2demo setup"), plugged in with a serial so
// that the import keeps its history, and a pictures folder to import into.
class K2ExportImportRoundTrip : public K2ImportEndToEnd {
 protected:
  void SetUp() override {
    // Calls AccessorTest::SetUp directly, so "setup-import" never runs and original_ stays empty
    // here.
    accessor_test::AccessorTest::SetUp();
    SetEnv("HOME", User().string());
    SetEnv("XDG_CONFIG_HOME", (User() / ".config").string());
    SetEnv("XDG_DATA_HOME", (User() / ".local" / "share").string());
    SetEnv("XDG_CACHE_HOME", (User() / ".cache").string());
    // The pictures folder exists before the import runs.
    fs::create_directories(Pictures());
    std::ostringstream out;
    std::ostringstream err;
    K2DemoTool tool(out, err);
    ASSERT_EQ(tool.Run({"setup", Root().string()}), K2DemoTool::kDone) << err.str();
    // The fake volume mounts at the card with the demo camera's vendor and product ids and the
    // serial below.
    testsupport::FakeSysfs fake(Root() / "sysroot");
    testsupport::FakeVolume volume;
    volume.mountPoint = Cam().string();
    volume.vendorId = K2DemoTool::kCameraVendorId;
    volume.productId = K2DemoTool::kCameraProductId;
    volume.serial = kSerial;
    volume.label = "CAMERA";
    fake.AddVolume(volume);
  }

  // UTF-16 form of kSerial, the name the import's history is loaded by.
  static constexpr const char16_t* kSerialName = u"A1B2";
  static constexpr const char* kSerial = "A1B2";
};

TEST_F(K2ExportImportRoundTrip, TheImportBringsBackEveryExportedFileEmptiesTheCameraAndFindsNothingNewAfter) {
  const auto cameraBefore = Snapshot(Cam());
  // The export runs on the automatic back end from the handover file "h.xml", "--yes" confirming
  // it.
  const accessor_test::ProgramRun exported = RunAutomatic({"-export", (Root() / "h.xml").string(), "--yes"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const std::vector<std::string> listed = StoredAlbumFiles(Cam());
  // Four exported files in two albums, as StoredAlbumFiles sorts them.
  ASSERT_EQ(listed, (std::vector<std::string>{"Party/QMVM0006.MPG", "Party/QMVS0007.JPG", "Trip/QMVS0008.JPG",
                                              "Trip/QMVS0009.JPG"}));
  const std::vector<int64_t> guids = StoredGuids(Cam());
  const auto cameraExported = Snapshot(Cam());
  const std::string folder = std::string(kCameraFolder) + "/";
  // The movie's thumbnail travels with it.
  std::vector<std::string> expected = listed;
  expected.push_back("Party/QMVM0006.THM");
  std::sort(expected.begin(), expected.end());

  const accessor_test::ProgramRun imported = RunAutomatic({"--yes", "-import", Cam().string()});

  ASSERT_EQ(imported.status, 0) << imported.err;
  // No line with the program's prefix in standard error means the import reported nothing.
  EXPECT_THAT(imported.err, ::testing::Not(HasSubstr("TLVK2Accessor:"))) << imported.err;
  std::vector<std::string> landed;
  for (const auto& [name, bytes] : Snapshot(Pictures())) {
    // Only entries with a slash, i.e. files inside the album folders; the album folders themselves
    // are left out.
    if (name.find('/') != std::string::npos) landed.push_back(name);
  }
  EXPECT_EQ(landed, expected);
  for (const std::string& name : expected) {
    SCOPED_TRACE(name);
    const std::string leaf = fs::path(name).filename().string();
    // Each imported file holds the bytes the export wrote onto the card, and is gone from the
    // camera folder.
    EXPECT_EQ(ReadBytes(Pictures() / name), cameraExported.at(folder + leaf));
    EXPECT_FALSE(fs::exists(Cam() / kCameraFolder / leaf));
  }
  EXPECT_THAT(StoredGuids(Cam()), ::testing::IsEmpty());
  // The camera's own pictures, which no database lists, stay.
  for (const auto& [name, bytes] : cameraBefore) {
    // Only entries in the camera folder are checked; each must still hold its pre-export bytes.
    if (name.rfind(folder, 0) != 0) continue;
    EXPECT_EQ(ReadBytes(Cam() / name), bytes) << name;
  }
  K2DifferentialHistory history(kSerialName, K2GetAppDataFolder());
  ASSERT_EQ(history.Load(), kXpOk);
  // The largest exported guid is kept under the volume's serial.
  EXPECT_EQ(history.GetMax(), *std::max_element(guids.begin(), guids.end()));

  const auto pcAfterFirst = Snapshot(Pictures());
  const accessor_test::ProgramRun second = RunAutomatic({"--yes", "-import", Cam().string()});

  EXPECT_EQ(second.status, 0) << second.err;
  // On the automatic back end the second run tells the NoNewImages warning on standard error and
  // copies nothing.
  EXPECT_THAT(second.err, HasSubstr("Messages/Warnings/NoNewImages"));
  EXPECT_THAT(second.err, ::testing::Not(HasSubstr("TLVK2Accessor:"))) << second.err;
  EXPECT_TRUE(second.out.empty()) << second.out;
  EXPECT_EQ(Snapshot(Pictures()), pcAfterFirst);
}

// Each end of a salvage is told as what it left: a card with nothing to
// salvage or only emptied folders ends 0 and says so; a missing pictures
// folder is named as missing; a file that cannot be salvaged is named on a
// line of its own, its name escaped as the card gave it, the box saying
// what the line says, and the rest is salvaged.
TEST_F(K2ImportEndToEnd, SalvageEndsAreToldAsWhatTheyLeft) {
  const fs::path folder = Cam() / "DCIM.001";
  // Each case: how it damages the card, the expected status, lines expected on standard output and
  // error, boxes expected and not expected, whether DCIM.001 remains, and whether the script
  // answers boxes.
  const struct Case {
    const char* name;
    std::function<void()> craft;
    int status;
    const char* out;    // a line of standard output, "" for none
    const char* err;    // a line of standard error, "" for none
    const char* box;    // a box, "" for none but the confirmation
    const char* notBox;  // a box that must not be shown, "" for none
    bool folderStays;
    bool boxes;         // any box is shown
  } cases[] = {
      {"no numbered folder", [&] { fs::remove_all(folder); }, 0, "there is nothing to salvage on", "", "", "", false,
       false},
      {"an emptied numbered folder",
       [&] {
         // Emptying then adding nested empty folders checks that the empty tree counts as one
         // emptied numbered folder.
         for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
         fs::create_directories(folder / "SUB" / "DEEPER");
       },
       0, "1 empty numbered folder(s) removed", "", "", "", false, false},
      {"no pictures folder", [&] { fs::remove_all(Pictures()); }, 1, "",
       "the salvage cannot start: the destination folder", "[Messages/Errors/DestinationFolderNotFound]", "", true,
       true},
      {"a link named with a newline",
       [&] { fs::create_symlink("/etc/hostname", folder / "DSC0\n0011.JPG"); }, 1, "",
       "DCIM.001/DSC0\\x0A0011.JPG on ", "[Messages/Errors/CardEntryRefused] DCIM.001/DSC0\\\\x0A0011.JPG on ", "",
       true, true},
      // A call that fails is no refused entry: the box is the line.
      {"a journal that cannot be written",
       [&] {
         fs::create_directories(AppData().parent_path());
         export_fixture::WriteBytes(AppData(), "a file in the folder's place");
       },
       1, "", "DCIM.001/DSC00010.JPG on ", "\"DCIM.001/DSC00010.JPG on ", "[Messages/Errors/CardEntryRefused]", true,
       true},
      {"a numbered folder swapped for a link",
       [&] {
         fs::rename(folder, Root() / "elsewhere");
         fs::create_directory_symlink(Root() / "elsewhere", folder);
       },
       1, "", "DCIM.001 on ", "[Messages/Errors/CardEntryRefused] DCIM.001 on ", "[Messages/Errors/UnkownError]", true,
       true},
  };
  // Every case starts from a rebuilt card, home and pictures folder, since the previous case
  // damaged them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Cam());
    fs::remove_all(Root() / "elsewhere");
    fs::remove_all(AppData());
    fs::remove_all(Pictures());
    fs::create_directories(Pictures());
    for (const auto& [relative, bytes] : original_) {
      // "<folder>" marks a folder in the snapshot, which is made instead of written as a file.
      if (bytes == "<folder>") {
        fs::create_directories(Cam() / relative);
        continue;
      }
      fs::create_directories((Cam() / relative).parent_path());
      export_fixture::WriteBytes(Cam() / relative, bytes);
    }
    c.craft();
    const accessor_test::ProgramRun run =
        RunProgramCopy({"--yes", "-salvage", Cam().string()},
                       std::string("option clock real\n") + (c.boxes ? "box * press ok\n" : ""));

    EXPECT_EQ(run.status, c.status) << run.err << run.transcript;
    const std::vector<std::string> out = accessor_test::SplitLines(run.out);
    const std::vector<std::string> err = accessor_test::SplitLines(run.err);
    // An empty string in a case means that stream is not checked for a line.
    if (*c.out != '\0') {
      EXPECT_THAT(out, ::testing::Contains(HasSubstr(c.out))) << run.out;
    }
    if (*c.err != '\0') {
      EXPECT_THAT(err, ::testing::Contains(HasSubstr(c.err))) << run.err;
    } else {
      // A case expecting no error line requires standard error to be empty.
      EXPECT_THAT(err, ::testing::IsEmpty());
    }
    // Every line is the program's own: no name from the card begins one.
    for (const std::string& line : err) EXPECT_EQ(line.rfind("TLVK2Accessor: ", 0), 0u) << line;
    if (*c.box != '\0') {
      EXPECT_THAT(Boxes(run), ::testing::Contains(HasSubstr(c.box))) << run.transcript;
    }
    if (*c.notBox != '\0') {
      EXPECT_THAT(Boxes(run), ::testing::Not(::testing::Contains(HasSubstr(c.notBox)))) << run.transcript;
    }
    // The numbered folder stays exactly when the salvage could not finish.
    EXPECT_EQ(fs::exists(folder), c.folderStays);
  }
}

}  // namespace
