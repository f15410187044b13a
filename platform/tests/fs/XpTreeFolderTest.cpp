#include "platform/fs/XpTreeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpSysCallCounter.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/tests/fs/FsTestFiles.h"

namespace {

namespace fs = std::filesystem;
using fstest::ToXp;
using fstest::WriteBytes;
using Kind = XpRootedTree::Kind;

// What a walk of a card does at each entry: every file is inspected and
// read, every folder entered and, once empty, removed.
struct WalkCount {
  size_t entries = 0;
  size_t files = 0;
};

void ReadAndClear(XpTreeFolder& folder, WalkCount* count) {
  std::vector<XpTreeFolder::Entry> entries;
  ASSERT_EQ(folder.List(&entries), kXpOk) << folder.Path();
  for (const XpTreeFolder::Entry& entry : entries) {
    ++count->entries;
    if (entry.kind == Kind::kFile) {
      int fd = -1;
      struct stat info {};
      ASSERT_EQ(folder.OpenForReading(entry.name, &fd, &info), kXpOk) << entry.name;
      EXPECT_EQ(XpSysCalls::Current().Close(fd), 0);
      ASSERT_EQ(folder.RemoveEntry(entry.name), kXpOk) << entry.name;
      ++count->files;
      continue;
    }
    XpTreeFolder child;
    ASSERT_EQ(folder.OpenFolder(entry.name, &child), kXpOk) << entry.name;
    {
      XpTreeFolder::Descent below(folder, child);
      ReadAndClear(child, count);
    }
    ASSERT_EQ(folder.RemoveFolder(entry.name), kXpOk) << folder.PathOf(entry.name);
  }
}

// Folders depth levels deep, breadth wide at each level, one file in each.
void MakeTree(const fs::path& top, int depth, int breadth) {
  fs::path level = top;
  for (int down = 0; down < depth; ++down) {
    for (int wide = 0; wide < breadth; ++wide) {
      fs::create_directories(level / ("F" + std::to_string(wide)));
      WriteBytes(level / ("F" + std::to_string(wide)) / "PIC.JPG", "picture");
    }
    level /= "F0";
  }
}

using XpTreeFolderTest = testsupport::HermeticTest;

// The walk keeps the folder it is in: each entry costs the same few calls
// at any depth and breadth, and a walk of any depth holds a bounded number
// of descriptors.
TEST_F(XpTreeFolderTest, AWalkCostsTheSameCallsPerEntryAtAnyDepth) {
  // Calls for one folder (open, listing, lstat, descent, removal) or one
  // file (lstat, open, fstat, close, lstat, unlink) with room to spare.
  constexpr double kCallsPerEntry = 14;
  constexpr int64_t kSpareDescriptors = 8;
  const struct {
    int depth;
    int breadth;
  } shapes[] = {{1, 1}, {8, 1}, {300, 1}, {2, 200}, {150, 3}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.depth) + " deep, " + std::to_string(shape.breadth) + " wide");
    const fs::path card = Root() / "card";
    fs::remove_all(card);
    MakeTree(card / "DCIM", shape.depth, shape.breadth);
    XpRootedTree tree;
    ASSERT_EQ(tree.Open(ToXp(card)), kXpOk);
    WalkCount count;
    XpSysCallCounter counter;
    XpTreeFolder dcim;
    ASSERT_EQ(tree.OpenFolder(ToXp(card / "DCIM"), &dcim), kXpOk);
    ReadAndClear(dcim, &count);
    const uint64_t calls = counter.Calls();
    EXPECT_EQ(count.files, static_cast<size_t>(shape.depth * shape.breadth));
    EXPECT_LE(static_cast<double>(calls), kCallsPerEntry * static_cast<double>(count.entries + 1))
        << calls << " calls for " << count.entries << " entries";
    EXPECT_LE(counter.PeakOpen(), XpTreeFolder::kHeldDepth + kSpareDescriptors);
    EXPECT_TRUE(fs::is_empty(card / "DCIM"));
  }
}

// A folder let go below the held depth is taken back only when it is
// still the folder the walk came from; else its next call is refused,
// naming it.
TEST_F(XpTreeFolderTest, AFolderLetGoIsTakenBackOnlyWhenItIsStillTheSame) {
  const fs::path card = Root() / "card";
  fs::path deep = card;
  for (int down = 0; down < XpTreeFolder::kHeldDepth; ++down) {
    deep /= "D";
  }
  fs::create_directories(deep / "CHILD");
  fs::create_directories(card / "ELSEWHERE");
  XpRootedTree tree;
  ASSERT_EQ(tree.Open(ToXp(card)), kXpOk);
  XpTreeFolder holder;
  ASSERT_EQ(tree.OpenFolder(ToXp(deep), &holder), kXpOk);
  ASSERT_EQ(holder.Depth(), XpTreeFolder::kHeldDepth);
  {
    XpTreeFolder child;
    ASSERT_EQ(holder.OpenFolder("CHILD", &child), kXpOk);
    {
      XpTreeFolder::Descent below(holder, child);
      EXPECT_FALSE(holder.IsOpen());
    }
    EXPECT_TRUE(holder.IsOpen());
    Kind kind = Kind::kMissing;
    EXPECT_EQ(holder.Inspect("CHILD", &kind), kXpOk);
    EXPECT_EQ(kind, Kind::kFolder);

    XpTreeFolder::Descent again(holder, child);
    fs::rename(deep / "CHILD", card / "ELSEWHERE" / "CHILD");
  }
  XpClearSysFailure();
  Kind kind = Kind::kMissing;
  EXPECT_EQ(holder.Inspect("CHILD", &kind), kXpErrPathNotFound);
  EXPECT_EQ(XpDescribeSysFailure(XpLastSysFailure()),
            "open " + deep.string() + ": was moved while the folders below it were walked");
}

// Names are entries of the folder: nothing above it or below a name is
// reached, and links are refused as the tree refuses them.
TEST_F(XpTreeFolderTest, ANameIsOneEntryOfTheFolderAndNoLinkIsFollowed) {
  const fs::path card = Root() / "card";
  fs::create_directories(card / "DCIM" / "100ABCDE");
  fs::create_directories(Root() / "outside");
  WriteBytes(Root() / "outside" / "file", "outside");
  fs::create_directory_symlink("../../outside", card / "DCIM" / "LINKED");
  fs::create_symlink("../../outside/file", card / "DCIM" / "FILELINK");
  XpRootedTree tree;
  ASSERT_EQ(tree.Open(ToXp(card)), kXpOk);
  XpTreeFolder dcim;
  ASSERT_EQ(tree.OpenFolder(ToXp(card / "DCIM"), &dcim), kXpOk);
  const struct {
    const char* name;
    XpResult folder;
    XpResult file;
    XpResult removal;
  } cases[] = {
      {"..", kXpErrPathNotFound, kXpErrPathNotFound, kXpErrPathNotFound},
      {"", kXpErrPathNotFound, kXpErrPathNotFound, kXpErrPathNotFound},
      {"100ABCDE/../..", kXpErrPathNotFound, kXpErrPathNotFound, kXpErrPathNotFound},
      // The links themselves go; what they name stays.
      {"LINKED", kXpErrAccessDenied, kXpErrAccessDenied, kXpOk},
      {"FILELINK", kXpErrAccessDenied, kXpErrAccessDenied, kXpOk},
  };
  for (const auto& c : cases) {
    XpTreeFolder child;
    EXPECT_EQ(dcim.OpenFolder(c.name, &child), c.folder) << c.name;
    EXPECT_FALSE(child.IsOpen()) << c.name;
    int fd = -1;
    struct stat info {};
    EXPECT_EQ(dcim.OpenForReading(c.name, &fd, &info), c.file) << c.name;
    EXPECT_EQ(fd, -1) << c.name;
    EXPECT_EQ(dcim.RemoveEntry(c.name), c.removal) << c.name;
  }
  EXPECT_TRUE(fs::is_directory(Root() / "outside"));
  EXPECT_EQ(fstest::ReadBytes(Root() / "outside" / "file"), "outside");
}

}  // namespace
