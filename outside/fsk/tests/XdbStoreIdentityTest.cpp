#include "outside/fsk/dbmanager/XdbStoreIdentity.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fsk/FskMain.h"
#include "outside/fsk/k2xdb/K2xdbTool.h"
#include "platform/testsupport/HermeticTest.h"

namespace {

namespace fs = std::filesystem;

// Named as the class it tests; the class itself is ::XdbStoreIdentity here.
class XdbStoreIdentity : public testsupport::HermeticTest {
 protected:
  void SetUp() override {
    HermeticTest::SetUp();
    FskMainReset();
  }
  void TearDown() override {
    FskMainReset();
    HermeticTest::TearDown();
  }

  // The store folder of card number n.
  fs::path Folder(int n) { return Root() / ("card" + std::to_string(n)) / "DBFILES"; }

  // Runs k2xdb in the process; its exit code, with what it wrote on
  // standard error in *err.
  int Run(const std::vector<std::string>& arguments, std::string* err = nullptr) {
    std::ostringstream out;
    std::ostringstream errors;
    ::K2xdbTool tool(out, errors);
    const int code = tool.Run(arguments);
    if (err != nullptr) *err = errors.str();
    return code;
  }

  // The identifier file's bytes; "<none>" without one.
  static std::string IdentityIn(const fs::path& folder) {
    std::ifstream in(folder / ::XdbStoreIdentity::kFileName, std::ios::binary);
    if (!in) return "<none>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(XdbStoreIdentity, StoresMadeOneAfterAnotherByOneToolEachHaveTheirOwn) {
  // Far more stores than one second's clock could tell apart.
  constexpr int kStores = 20;
  std::set<std::string> seen;
  for (int n = 0; n < kStores; ++n) {
    fs::create_directories(Folder(n).parent_path());
    std::string err;
    ASSERT_EQ(Run({"init", Folder(n).string()}, &err), 0) << err;
    const std::string identity = IdentityIn(Folder(n));
    EXPECT_TRUE(::XdbStoreIdentity::IsWellFormed(identity)) << identity;
    seen.insert(identity);
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kStores));
}

TEST_F(XdbStoreIdentity, AStoreKeepsItsIdentifierThroughItsCommits) {
  fs::create_directories(Folder(1).parent_path());
  ASSERT_EQ(Run({"init", Folder(1).string()}), 0);
  const std::string made = IdentityIn(Folder(1));
  ASSERT_TRUE(::XdbStoreIdentity::IsWellFormed(made));
  ASSERT_EQ(Run({"add-album", Folder(1).string(), "Trip"}), 0);
  ASSERT_EQ(Run({"add-content", Folder(1).string(), "1", "100", "1", "2009-03-15 00:00:00"}), 0);
  ASSERT_EQ(Run({"delete", Folder(1).string(), "2"}), 0);
  EXPECT_EQ(IdentityIn(Folder(1)), made);
  EXPECT_EQ(Run({"check", Folder(1).string()}), 0);
}

// A store made before identifiers, or one whose identifier file holds no
// identifier (a cut write), opens as it is; the next commit, and only a
// commit, gives it an identifier, and its records stay.
TEST_F(XdbStoreIdentity, AStoreWithoutOneGetsOneAtItsNextCommitOnly) {
  struct Case {
    const char* name;
    bool hasFile;
    std::string bytes;
  };
  const Case cases[] = {
      {"no identifier file", false, ""},
      {"an empty file", true, ""},
      {"a cut identifier", true, "{0A1B2C3D-0000-4000"},
      {"lower-case digits", true, "{0a1b2c3d-0000-4000-8000-000000000001}"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path folder = Folder(++n);
    fs::create_directories(folder.parent_path());
    ASSERT_EQ(Run({"init", folder.string()}), 0) << c.name;
    ASSERT_EQ(Run({"add-album", folder.string(), "Trip"}), 0) << c.name;
    fs::remove(folder / ::XdbStoreIdentity::kFileName);
    if (c.hasFile) {
      std::ofstream(folder / ::XdbStoreIdentity::kFileName, std::ios::binary) << c.bytes;
    }
    const std::string before = IdentityIn(folder);
    std::string err;
    EXPECT_EQ(Run({"list", folder.string()}, &err), 0) << c.name << err;
    EXPECT_EQ(IdentityIn(folder), before) << c.name << ": a look is no commit";
    ASSERT_EQ(Run({"add-album", folder.string(), "Later"}), 0) << c.name;
    const std::string given = IdentityIn(folder);
    EXPECT_TRUE(::XdbStoreIdentity::IsWellFormed(given)) << c.name << ": " << given;
    ASSERT_EQ(Run({"add-album", folder.string(), "Last"}), 0) << c.name;
    EXPECT_EQ(IdentityIn(folder), given) << c.name;
    EXPECT_EQ(Run({"check", folder.string()}), 0) << c.name;
  }
}

}  // namespace
