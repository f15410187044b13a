#include "platform/fs/XpTreeFolder.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs/XpDirectoryOperations.h"
#include "platform/fs/XpPendingFile.h"
#include "platform/fs/XpRootedTree.h"
#include "platform/testsupport/XpSysCallCounter.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/tests/fs/FsTestFiles.h"

namespace {

namespace fs = std::filesystem;
using fstest::ReadBytes;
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

// MakeTree at any depth: each level made relative to the one above, so
// no path grows past what the system takes.
void MakeDeepTree(const fs::path& top, int depth, int breadth) {
  fs::create_directories(top);
  int level = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(level, 0);
  for (int down = 0; down < depth; ++down) {
    for (int wide = 0; wide < breadth; ++wide) {
      const std::string name = "F" + std::to_string(wide);
      ASSERT_EQ(::mkdirat(level, name.c_str(), 0755), 0);
      const int file = ::openat(level, (name + "/PIC.JPG").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(file, 0);
      ASSERT_EQ(::write(file, "picture", 7), 7);
      ::close(file);
    }
    const int next = ::openat(level, "F0", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(level);
    ASSERT_GE(next, 0);
    level = next;
  }
  ::close(level);
}

// A tree of any depth or breadth goes whole through one descriptor at a
// time, at the same cost per entry; a link in it goes as the entry it is.
TEST_F(XpTreeFolderTest, RemoveTreeTakesAnyDepthAtTheSameCostPerEntry) {
  constexpr double kCallsPerEntry = 16;
  constexpr int64_t kMostDescriptors = 6;
  const struct {
    int depth;
    int breadth;
  } shapes[] = {{1, 1}, {1500, 1}, {2, 300}, {150, 3}};
  const fs::path outside = Root() / "outside";
  WriteBytes(outside / "kept.txt", "kept");
  for (const auto& shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.depth) + " deep, " + std::to_string(shape.breadth) + " wide");
    const fs::path card = Root() / "card";
    if (fs::exists(card)) {
      XpTreeFolder parent;
      ASSERT_EQ(parent.OpenPath(Root().string()), kXpOk);
      ASSERT_EQ(parent.RemoveTree("card"), kXpOk);
    }
    MakeDeepTree(card / "DBFILES.tmp", shape.depth, shape.breadth);
    ASSERT_FALSE(HasFatalFailure());
    fs::create_directory_symlink(outside, card / "DBFILES.tmp" / "F0" / "LINK");
    const size_t entries = static_cast<size_t>(shape.depth * shape.breadth * 2 + 1);
    XpRootedTree tree;
    ASSERT_EQ(tree.Open(ToXp(card)), kXpOk);
    XpTreeFolder top;
    ASSERT_EQ(tree.OpenFolder(ToXp(card), &top), kXpOk);
    XpSysCallCounter counter;

    EXPECT_EQ(top.RemoveTree("DBFILES.tmp"), kXpOk);

    EXPECT_LE(static_cast<double>(counter.Calls()), kCallsPerEntry * static_cast<double>(entries + 1))
        << counter.Calls() << " calls for " << entries << " entries";
    EXPECT_LE(counter.PeakOpen(), kMostDescriptors);
    EXPECT_FALSE(fs::exists(fs::symlink_status(card / "DBFILES.tmp")));
    EXPECT_EQ(ReadBytes(outside / "kept.txt"), "kept");
  }
  const fs::path card = Root() / "card";
  WriteBytes(card / "FILE", "a file");
  XpTreeFolder top;
  ASSERT_EQ(top.OpenPath(card.string()), kXpOk);
  EXPECT_EQ(top.RemoveTree("FILE"), kXpOk);
  EXPECT_FALSE(fs::exists(card / "FILE"));
  EXPECT_EQ(top.RemoveTree("FILE"), kXpErrFileNotFound);
}

// A leftover goes at a cost linear in its entries: each folder of it is
// listed once, not again after each folder below it was removed.
TEST_F(XpTreeFolderTest, RemoveTreeListsEachFolderOnce) {
  class Listings : public XpSysCallsWrapper {
   public:
    Listings() : XpSysCallsWrapper(XpSysCalls::Current()) { previous_ = XpSysCalls::Install(this); }
    ~Listings() override { XpSysCalls::Install(previous_); }
    DIR* Fdopendir(int fd) override {
      ++count;
      return XpSysCallsWrapper::Fdopendir(fd);
    }
    int count = 0;

   private:
    XpSysCalls* previous_ = nullptr;
  };
  const struct {
    int depth;
    int breadth;
  } shapes[] = {{1, 400}, {3, 40}, {60, 1}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.depth) + " deep, " + std::to_string(shape.breadth) + " wide");
    const fs::path card = Root() / "card";
    fs::remove_all(card);
    MakeDeepTree(card / "DBFILES.tmp", shape.depth, shape.breadth);
    ASSERT_FALSE(HasFatalFailure());
    XpTreeFolder top;
    ASSERT_EQ(top.OpenPath(card.string()), kXpOk);
    Listings listings;
    EXPECT_EQ(top.RemoveTree("DBFILES.tmp"), kXpOk);
    EXPECT_EQ(listings.count, shape.depth * shape.breadth + 1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(card / "DBFILES.tmp")));
  }
}

// A folder below the removal moved away while the walk empties it: the
// walk does not follow it up, and names it.
TEST_F(XpTreeFolderTest, RemoveTreeDoesNotFollowAFolderMovedAway) {
  const fs::path card = Root() / "card";
  const fs::path outside = Root() / "outside";
  MakeTree(card / "DBFILES.tmp", 4, 1);
  WriteBytes(outside / "keep" / "kept.txt", "kept");
  XpTreeFolder top;
  ASSERT_EQ(top.OpenPath(card.string()), kXpOk);
  // Once the deepest folder is open, its parent moves outside the card.
  class MoveOnOpen : public XpSysCallsWrapper {
   public:
    MoveOnOpen(fs::path from, fs::path to)
        : XpSysCallsWrapper(XpSysCalls::Current()), from_(std::move(from)), to_(std::move(to)) {
      previous_ = XpSysCalls::Install(this);
    }
    ~MoveOnOpen() override { XpSysCalls::Install(previous_); }
    int Openat(int dirFd, const char* name, int flags, mode_t mode) override {
      const int fd = XpSysCallsWrapper::Openat(dirFd, name, flags, mode);
      struct stat info {};
      if (!moved_ && fd >= 0 && ::lstat((from_ / "F0").c_str(), &info) == 0 &&
          std::string(name) == "F0" && ::fstat(fd, &info) == 0) {
        struct stat deepest {};
        if (::stat((from_ / "F0").c_str(), &deepest) == 0 && deepest.st_ino == info.st_ino) {
          moved_ = true;
          fs::rename(from_, to_);
        }
      }
      return fd;
    }

   private:
    fs::path from_;
    fs::path to_;
    bool moved_ = false;
    XpSysCalls* previous_ = nullptr;
  };
  const fs::path third = card / "DBFILES.tmp" / "F0" / "F0" / "F0";
  XpClearSysFailure();
  {
    MoveOnOpen move(third, outside / "keep" / "moved");
    EXPECT_NE(top.RemoveTree("DBFILES.tmp"), kXpOk);
  }
  EXPECT_EQ(ReadBytes(outside / "keep" / "kept.txt"), "kept");
  EXPECT_TRUE(fs::exists(outside / "keep" / "moved"));
  EXPECT_NE(XpDescribeSysFailure(XpLastSysFailure()).find("was moved"), std::string::npos)
      << XpDescribeSysFailure(XpLastSysFailure());
}

// A folder let go below the held depth is taken back only when it is
// still the folder the walk came from; else its next call is refused,
// naming it.
// A listing that an error cuts short, or an entry whose facts cannot be
// read, fails the whole listing with the call that failed: a name it did
// not give is not known to be absent. A listing the fault spares gives
// every entry.
TEST_F(XpTreeFolderTest, AListingCutShortByAnErrorFailsWhole) {
  using testsupport::Fault;
  using testsupport::SysCall;
  const fs::path top = Root() / "card";
  for (const char* name : {"a.JPG", "b.JPG", "c.JPG"}) WriteBytes(top / "DCIM" / name, name);
  struct Case {
    const char* name;
    Fault fault;
    const char* call;
  };
  const std::string dcim = (top / "DCIM").string();
  const Case cases[] = {
      {"the first read of the listing", Fault(SysCall::kReaddir, dcim).Errno(EIO), "readdir"},
      {"a later read of the listing", Fault(SysCall::kReaddir, dcim).Errno(EIO).FromCall(3), "readdir"},
      {"an entry's facts", Fault(SysCall::kLstat, (top / "DCIM" / "b.JPG").string()).Errno(EACCES), "stat"},
      {"the listing's open", Fault(SysCall::kOpen, dcim).Errno(EMFILE), "open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XpRootedTree tree;
    ASSERT_EQ(tree.Open(ToXp(top)), kXpOk);
    XpTreeFolder folder;
    ASSERT_EQ(tree.OpenFolder(ToXp(top / "DCIM"), &folder), kXpOk);
    std::vector<XpTreeFolder::Entry> entries;
    {
      testsupport::FaultInjection faults;
      faults.Add(c.fault);
      XpClearSysFailure();
      EXPECT_NE(folder.List(&entries), kXpOk);
    }
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(XpLastSysFailure().call.rfind(c.call, 0), 0u) << XpDescribeSysFailure(XpLastSysFailure());
    EXPECT_EQ(XpLastSysFailure().path.rfind(dcim, 0), 0u) << XpDescribeSysFailure(XpLastSysFailure());
    ASSERT_EQ(folder.List(&entries), kXpOk);
    EXPECT_EQ(entries.size(), 3u);
  }
}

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

const std::string kOutsideBytes = "outside bytes";

void MakeSocket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  ASSERT_LT(text.size(), sizeof address.sun_path) << text;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  const int bound = ::bind(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address);
  ::close(fd);
  ASSERT_EQ(bound, 0) << text;
}

// Kinds of entries that a card may hold under a name, beside the tree
// outside it that its links and second names reach.
struct EntryKind {
  const char* what;
  std::function<void(const fs::path& at, const fs::path& outside)> make;
  // The line's reason when a folder was asked for.
  const char* notAFolder;
};

const std::vector<EntryKind>& EntryKinds() {
  static const std::vector<EntryKind> kinds = {
      {"a link to a folder outside",
       [](const fs::path& at, const fs::path& outside) {
         fs::create_directory_symlink(outside / "photos", at);
       },
       "is a link"},
      {"a link to /dev/zero",
       [](const fs::path& at, const fs::path&) { fs::create_symlink("/dev/zero", at); },
       "is a link"},
      {"a pipe",
       [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
       "is not a folder"},
      {"a socket", [](const fs::path& at, const fs::path&) { MakeSocket(at); }, "is not a folder"},
      {"a file", [](const fs::path& at, const fs::path&) { WriteBytes(at, "card"); },
       "is not a folder"},
      {"a second name of a file outside",
       [](const fs::path& at, const fs::path& outside) {
         fs::create_hard_link(outside / "file", at);
       },
       "is not a folder"},
  };
  return kinds;
}

class XpTreeFolderWriteTest : public testsupport::HermeticTest {
 protected:
  void SetUp() override {
    testsupport::HermeticTest::SetUp();
    card_ = Root() / "card";
    outside_ = Root() / "outside";
    fs::create_directories(card_ / "DCIM");
    WriteBytes(outside_ / "photos" / "QMVS0001.JPG", kOutsideBytes);
    WriteBytes(outside_ / "photos" / ".QMVS0002.JPG.kavotmp-abc123", kOutsideBytes);
    WriteBytes(outside_ / "file", kOutsideBytes);
    ASSERT_EQ(tree_.Open(ToXp(card_)), kXpOk);
  }

  // Every entry below folder with its lstat facts and bytes.
  static std::map<std::string, std::string> Facts(const fs::path& folder) {
    std::map<std::string, std::string> facts;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      struct stat info {};
      EXPECT_EQ(::lstat(entry.path().c_str(), &info), 0);
      std::string fact = std::to_string(info.st_mode) + " " + std::to_string(info.st_ino) + " " +
                         std::to_string(info.st_nlink) + " " + std::to_string(info.st_size) + " " +
                         std::to_string(info.st_mtim.tv_sec) + "." +
                         std::to_string(info.st_mtim.tv_nsec);
      if (S_ISREG(info.st_mode)) {
        fact += " " + ReadBytes(entry.path());
      }
      facts[entry.path().string()] = fact;
    }
    return facts;
  }

  fs::path card_;
  fs::path outside_;
  XpRootedTree tree_;
};

TEST_F(XpTreeFolderWriteTest, MakeTakesOnlyARealFolderAndNamesWhatItRefuses) {
  const fs::path at = card_ / "DCIM" / "101ZXDCF";
  XpTreeFolder made;
  ASSERT_EQ(tree_.MakeFolder(ToXp(at), &made), kXpOk);
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(at)));
  XpTreeFolder again;
  EXPECT_EQ(tree_.MakeFolder(ToXp(at), &again), kXpOk);
  EXPECT_EQ(again.Path(), at.string());

  for (const EntryKind& kind : EntryKinds()) {
    SCOPED_TRACE(kind.what);
    fs::remove_all(at);
    kind.make(at, outside_);
    ASSERT_FALSE(HasFatalFailure());
    const auto outsideBefore = Facts(outside_);
    XpClearSysFailure();
    XpTreeFolder folder;
    EXPECT_NE(tree_.MakeFolder(ToXp(at), &folder), kXpOk);
    EXPECT_FALSE(folder.IsOpen());
    EXPECT_EQ(XpDescribeSysFailure(XpLastSysFailure()),
              "open " + at.string() + ": " + kind.notAFolder);
    EXPECT_FALSE(fs::is_directory(fs::symlink_status(at)));
    EXPECT_EQ(Facts(outside_), outsideBefore);
  }
}

// Counts the existing files an open reached under one name (a new one
// made with O_EXCL left out).
class OpensOf : public XpSysCallsWrapper {
 public:
  explicit OpensOf(std::string name)
      : XpSysCallsWrapper(XpSysCalls::Current()), name_(std::move(name)) {
    previous_ = XpSysCalls::Install(this);
  }
  ~OpensOf() override { XpSysCalls::Install(previous_); }

  int Openat(int dirFd, const char* name, int flags, mode_t mode) override {
    const int fd = XpSysCallsWrapper::Openat(dirFd, name, flags, mode);
    count += fd >= 0 && (flags & O_EXCL) == 0 && name_ == name ? 1 : 0;
    return fd;
  }

  int count = 0;

 private:
  std::string name_;
  XpSysCalls* previous_ = nullptr;
};

TEST_F(XpTreeFolderWriteTest, TheProbeNeverFollowsOrOpensWhatClaimsItsName) {
  const fs::path folderPath = card_ / "DCIM" / "100ABCDE";
  fs::create_directories(folderPath);
  const fs::path probe = folderPath / ".00000000.tmp";
  XpTreeFolder folder;
  ASSERT_EQ(tree_.OpenFolder(ToXp(folderPath), &folder), kXpOk);
  for (const EntryKind& kind : EntryKinds()) {
    SCOPED_TRACE(kind.what);
    fs::remove_all(probe);
    kind.make(probe, outside_);
    ASSERT_FALSE(HasFatalFailure());
    struct stat before {};
    ASSERT_EQ(::lstat(probe.c_str(), &before), 0);
    const auto outsideBefore = Facts(outside_);
    OpensOf opens(probe.filename().string());

    EXPECT_TRUE(XpIsFolderWritable(folder));

    // Only a probe of its own, a regular file of one name, is opened.
    if (!S_ISREG(before.st_mode) || before.st_nlink > 1) {
      EXPECT_EQ(opens.count, 0);
    }

    // Whatever holds the name stays, as nothing tells a probe of this
    // program from it: a regular file answers for the folder, anything
    // else is passed over for the next name.
    struct stat after {};
    ASSERT_EQ(::lstat(probe.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(Facts(outside_), outsideBefore);
    EXPECT_FALSE(fs::exists(fs::symlink_status(folderPath / ".00000001.tmp")));
  }
  // A folder keeps the name: the next probe answers.
  fs::remove_all(probe);
  fs::create_directory(probe);
  EXPECT_TRUE(XpIsFolderWritable(folder));
  EXPECT_TRUE(fs::is_directory(probe));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folderPath / ".00000001.tmp")));
}

// The folder moved aside and a link to a folder outside put in its place
// after the temporary was made: the publish, the discard and the clean-up
// of temporaries all stay in the folder that was opened.
TEST_F(XpTreeFolderWriteTest, AFolderSwappedForALinkRedirectsNothing) {
  const fs::path folderPath = card_ / "DCIM" / "101ZXDCF";
  const fs::path moved = card_ / "DCIM" / "moved";
  XpTreeFolder folder;
  ASSERT_EQ(tree_.MakeFolder(ToXp(folderPath), &folder), kXpOk);
  XpPendingFile published;
  XpPendingFile discarded;
  ASSERT_EQ(published.CreateIn(folder, "QMVS0001.JPG", {}), kXpOk);
  ASSERT_EQ(discarded.CreateIn(folder, "QMVS0002.JPG", {}), kXpOk);
  ASSERT_EQ(published.Write("card bytes"), kXpOk);
  WriteBytes(folderPath / XpPendingFile::TempNameFor("QMVS0003.JPG"), "a dead writer's");

  fs::rename(folderPath, moved);
  fs::create_directory_symlink(outside_ / "photos", folderPath);
  const auto outsideBefore = Facts(outside_);

  ASSERT_EQ(published.Sync(), kXpOk);
  ASSERT_EQ(published.Publish(true), kXpOk);
  ASSERT_EQ(published.SyncFolder(), kXpOk);
  discarded.Discard();
  XpPendingFile::RemoveUnheldTemporaries(folder);

  EXPECT_EQ(Facts(outside_), outsideBefore);
  EXPECT_EQ(ReadBytes(moved / "QMVS0001.JPG"), "card bytes");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(moved)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"QMVS0001.JPG"});
}

// Records whether each flush reached a descriptor that can be flushed.
class FlushLog : public XpSysCallsWrapper {
 public:
  FlushLog() : XpSysCallsWrapper(XpSysCalls::Current()) { previous_ = XpSysCalls::Install(this); }
  ~FlushLog() override { XpSysCalls::Install(previous_); }

  int Fsync(int fd) override {
    const int flags = ::fcntl(fd, F_GETFL);
    ++(flags >= 0 && (flags & O_PATH) == 0 ? flushed : pathOnly);
    return XpSysCallsWrapper::Fsync(fd);
  }

  int flushed = 0;
  int pathOnly = 0;

 private:
  XpSysCalls* previous_ = nullptr;
};

// A folder is flushed through a descriptor that can be flushed, however it
// is held: an O_PATH descriptor (as a walk's parent folders are) gets a
// descriptor of its own for the flush.
TEST_F(XpTreeFolderWriteTest, AFolderIsFlushedHoweverItsDescriptorWasOpened) {
  const fs::path dcim = card_ / "DCIM";
  XpTreeFolder opened;
  ASSERT_EQ(tree_.OpenFolder(ToXp(dcim), &opened), kXpOk);
  XpTreeFolder made;
  ASSERT_EQ(tree_.MakeFolder(ToXp(dcim / "100ZXDCF"), &made), kXpOk);
  XpTreeFolder trusted;
  ASSERT_EQ(trusted.OpenPath(dcim.string() + "/"), kXpOk);
  EXPECT_EQ(trusted.Path(), dcim.string());
  XpTreeFolder same;
  ASSERT_EQ(same.OpenSame(made), kXpOk);
  EXPECT_EQ(same.Path(), made.Path());
  const int pathFd = ::open(dcim.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(pathFd, 0);
  XpTreeFolder::Place place;
  ASSERT_EQ(XpTreeFolder::PlaceOf(pathFd, dcim.string(), &place), kXpOk);
  XpTreeFolder pathOnly(pathFd, dcim.string(), 1, place);

  for (const XpTreeFolder* folder : {&opened, &made, &trusted, &same, &pathOnly}) {
    SCOPED_TRACE(folder->Path());
    FlushLog log;
    EXPECT_EQ(folder->Sync(), kXpOk);
    EXPECT_EQ(log.flushed, 1);
    EXPECT_EQ(log.pathOnly, 0);
  }
  XpTreeFolder closed;
  EXPECT_EQ(closed.Sync(), kXpErrNotOpen);
  EXPECT_EQ(same.OpenSame(closed), kXpErrNotOpen);
  EXPECT_TRUE(same.IsOpen());
}

}  // namespace
