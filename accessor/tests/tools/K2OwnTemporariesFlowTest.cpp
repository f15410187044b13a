// The program's own runs meet a card and PC folders holding entries of
// every temporary shape the program uses or used, none of them made by it:
// the export, writing into a camera folder and clearing a marked one, and
// two salvages, the first leaving a file behind so that the second takes
// up its journal. Nothing of those shapes goes from the card or the PC; a
// card file with a temporary's name is not salvaged but stays, told.

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "accessor/tests/app/AccessorTestSupport.h"
#include "accessor/tests/tools/ExportFixture.h"
#include "accessor/tools/K2DemoTool.h"
#include "platform/testsupport/TemporaryShapes.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using export_fixture::ReadBytes;
using export_fixture::WriteBytes;
using Shapes = std::map<std::string, std::string>;

constexpr const char* kConfirmExport =
    "option clock real\n"
    "form 157 when 1011 != \"[Strings/Calculating]\" press 1\n"
    "box * press ok\n";
constexpr const char* kConfirmSalvage = "option clock real\nbox * press ok\n";
constexpr double kTripDay = 45000.5;

// The import demo's camera, the home folder whose pictures folder the
// salvage fills, and a picture of the PC handed over for the export.
class K2OwnTemporariesFlow : public accessor_test::AccessorTest {
 protected:
  void SetUp() override {
    AccessorTest::SetUp();
    SetEnv("HOME", User().string());
    SetEnv("XDG_CONFIG_HOME", (User() / ".config").string());
    SetEnv("XDG_DATA_HOME", (User() / ".local" / "share").string());
    SetEnv("XDG_CACHE_HOME", (User() / ".cache").string());
    std::ostringstream out;
    std::ostringstream err;
    K2DemoTool tool(out, err);
    ASSERT_EQ(tool.Run({"setup-import", Root().string()}), K2DemoTool::kDone) << err.str();
    export_fixture::WriteRegistry(TempFolder(), false);
    export_fixture::WritePicture(Root() / "pc" / "IMG_0002.JPG", 64, 48, "2023:03:15 12:00:00");
    export_fixture::WriteHandOver(HandOver(), {{{Root() / "pc" / "IMG_0002.JPG"}, export_fixture::kPictureType,
                                                kTripDay, {}}});
  }

  fs::path Cam() const { return Root() / "cam"; }
  fs::path User() const { return Root() / "user"; }
  fs::path Pictures() const { return User() / "Pictures"; }
  fs::path AppData() const { return User() / ".local" / "share" / "Kavo Corporation" / "QMV" / "Accessor" / "K2"; }
  fs::path TempFolder() const { return Root() / "tmp"; }
  fs::path HandOver() const { return Root() / "h.xml"; }

  std::vector<fs::path> DatedFolders() const {
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(Pictures())) {
      if (entry.is_directory()) folders.push_back(entry.path());
    }
    return folders;
  }

  // Plants the shapes in each folder, by folder.
  std::map<fs::path, Shapes> Plant(const std::vector<fs::path>& folders) {
    std::map<fs::path, Shapes> planted;
    for (const fs::path& folder : folders) planted[folder] = testsupport::PlantTemporaryShapes(folder);
    return planted;
  }

  void ExpectAllThere(const std::map<fs::path, Shapes>& planted) {
    for (const auto& [folder, shapes] : planted) {
      EXPECT_EQ(testsupport::EntriesNow(folder, shapes), shapes) << folder;
    }
  }
};

TEST_F(K2OwnTemporariesFlow, TheExportTakesNothingThatOnlyHasTheShapeOfItsLeftovers) {
  WriteBytes(Cam() / "TRANS.TXT", "/DCIM/101ZXDCF");
  const std::map<fs::path, Shapes> planted =
      Plant({Cam(), Cam() / "DCIM" / "100ABCDE", Cam() / "DCIM" / "101ZXDCF", TempFolder()});

  const accessor_test::ProgramRun run = RunProgramCopy({"--yes", "-export", HandOver().string()}, kConfirmExport);

  EXPECT_EQ(run.status, 0) << run.err << run.transcript;
  ExpectAllThere(planted);
}

TEST_F(K2OwnTemporariesFlow, TheSalvageLeavesACardFileNamedLikeATemporaryAndTakesUpItsJournalSparingThePc) {
  const fs::path numbered = Cam() / "DCIM.001";
  const std::vector<std::string> shaped = {".P.kavotmp-aaaaaa", ".NOTE.kavotmp-aaaaaa",
                                           ".DSC00011.JPG.kavotmp-" + testsupport::ForeignTemporaryMark() + "a1b2c3"};
  for (const std::string& name : shaped) WriteBytes(numbered / name, "the camera's " + name);
  // A pipe stays on the card: the first salvage leaves its dated folder to
  // the next one through its journal.
  ASSERT_EQ(::mkfifo((numbered / "PIPE").c_str(), 0644), 0);

  const accessor_test::ProgramRun first = RunProgramCopy({"--yes", "-salvage", Cam().string()}, kConfirmSalvage);
  EXPECT_EQ(first.status, 1) << first.err << first.transcript;
  std::vector<fs::path> pcFolders = DatedFolders();
  ASSERT_EQ(pcFolders.size(), 1u);
  pcFolders.push_back(AppData());
  const std::map<fs::path, Shapes> planted = Plant(pcFolders);
  const accessor_test::ProgramRun second = RunProgramCopy({"--yes", "-salvage", Cam().string()}, kConfirmSalvage);

  RecordProperty("stderr", second.err);
  EXPECT_EQ(second.status, 1) << second.err << second.transcript;
  ExpectAllThere(planted);
  for (const std::string& name : shaped) {
    EXPECT_EQ(ReadBytes(numbered / name), "the camera's " + name);
    EXPECT_THAT(second.err, HasSubstr("DCIM.001/" + name)) << name;
  }
  // The camera's picture was salvaged beside them.
  EXPECT_FALSE(ReadBytes(DatedFolders()[0] / "DSC00010.JPG").empty());
  EXPECT_FALSE(fs::exists(numbered / "DSC00010.JPG"));
}

}  // namespace
