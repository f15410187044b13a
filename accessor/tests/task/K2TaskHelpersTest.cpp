/*
 * Tests the export's task helpers one at a time under a hermetic root: path splitting and folder
 * grouping, quality and batch choices, local-to-UTC conversion, cluster size, the app-data folder,
 * volume presence, and the card's TRANS.TXT transfer marker. A fake sysfs mount table makes
 * Root()/cam a separately mounted vfat volume, so presence checks and marker writes see a volume
 * root. Fault injection makes chosen system calls on chosen paths fail with a given errno. The
 * tests then check both the returned XpResult and the text of the last recorded system failure.
 * The marker tests check that a write replaces the marker entry itself, stages through the
 * temporary folder without leaving files there, and that a read accepts only a narrow folder form.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>

#include "accessor/task/K2ExportRunFolder.h"
#include "accessor/task/helpers/K2CardCleanup.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "accessor/task/helpers/K2TransferMarker.h"
#include "platform/fs/XpSysFailure.h"
#include "accessor/tests/task/TaskTestSupport.h"
#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/testsupport/BindMount.h"
#include "platform/testsupport/FakeSysfs.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/testsupport/TmpfsMount.h"

namespace task_test {
namespace {

using testsupport::Fault;
using testsupport::FaultInjection;
using testsupport::SysCall;

// Fixture with an optional fake mount table and helpers for the camera folder, its card tree and
// the temporary folder.
class K2TaskHelpers : public testsupport::HermeticTest {
 protected:
  // The camera at Root()/cam in the fake mount table.
  void MountCamera() {
    // Each call builds a fresh table under Root()/sysroot, replacing any earlier one.
    sysfs_ = std::make_unique<testsupport::FakeSysfs>(Root() / "sysroot");
    std::filesystem::create_directories(Camera());
    // The root file system and a separate vfat mount at the camera folder, so that the camera is a
    // volume of its own.
    sysfs_->AddMount({"/", "ext4", "/dev/sda1", 8, 1});
    sysfs_->AddMount({Camera().string(), "vfat", "/dev/sdb1", 8, 17});
  }
  std::filesystem::path Camera() const { return Root() / "cam"; }
  // The camera's card as the export reaches it.
  XpRootedTree Card() const {
    XpRootedTree card;
    // A fresh tree is opened on each call; a failed Open is recorded as a test failure.
    EXPECT_EQ(card.Open(XpString::FromUtf8(Camera().string())), kXpOk);
    return card;
  }
  std::filesystem::path TempFolder() const { return Root() / "tmp"; }

  static std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Counts the entries directly inside the temporary folder; directory_iterator throws if that
  // folder does not exist.
  size_t TempFileCount() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(TempFolder()),
                                             std::filesystem::directory_iterator()));
  }

  // Stays null until MountCamera runs; only the tests that mount use it.
  std::unique_ptr<testsupport::FakeSysfs> sysfs_;
};

TEST_F(K2TaskHelpers, ParentFolderName) {
  struct Case {
    const char16_t* path;
    XpResult result;
    const char* name;
  };
  // The parent is the last folder before the file name; a file directly under / gets "/" as its
  // parent, and a relative or empty path is refused with the name left empty.
  const Case cases[] = {
      {u"/m/cam/DCIM/100ZXDCF/a.JPG", kXpOk, "100ZXDCF"},
      {u"/m/a.JPG", kXpOk, "m"},
      {u"/file.JPG", kXpOk, "/"},
      {u"/", kXpOk, "/"},
      {u"a.JPG", kXpErrBadArgument, ""},
      {u"", kXpErrBadArgument, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(XpString(c.path).ToMultiByte().ToStdString());
    XpString name;
    EXPECT_EQ(K2GetParentFolderName(c.path, &name), c.result);
    EXPECT_EQ(name.ToMultiByte().ToStdString(), c.name);
  }
}

TEST_F(K2TaskHelpers, FileInFolderIgnoresCaseAndOneTrailingSlash) {
  struct Case {
    const char16_t* folder;
    const char16_t* file;
    bool inside;
  };
  // Folder and file are compared without regard to case, one trailing slash on the folder is
  // ignored, and only direct children count, so a subfolder's file or a deeper file is outside.
  const Case cases[] = {
      {u"/m/cam/DCIM/100ZXDCF", u"/m/cam/dcim/100zxdcf/dsc00001.jpg", true},
      {u"/m/cam/DCIM/100ZXDCF/", u"/m/cam/DCIM/100ZXDCF/DSC00001.JPG", true},
      {u"/m/cam/DCIM/100ZXDCF", u"/m/cam/DCIM/100ZXDCF/SUB/X.JPG", false},
      {u"/m/cam/DCIM", u"/m/cam/DCIM/100ZXDCF/X.JPG", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(XpString(c.file).ToMultiByte().ToStdString());
    EXPECT_EQ(K2IsFileInFolder(c.folder, c.file), c.inside);
  }
}

TEST_F(K2TaskHelpers, CollectsDistinctSortedFolders) {
  // The "stale" entry checks that the output is replaced rather than appended to.
  XpStringVector folders{u"stale"};
  EXPECT_EQ(K2CollectFolders({u"/p/b/1.JPG", u"/p/a/2.JPG", u"/p/b/3.JPG"}, &folders), kXpOk);
  // Each folder keeps its trailing slash, and the list is sorted and de-duplicated: /p/b appears
  // twice in the input but once here.
  EXPECT_EQ(folders, (XpStringVector{u"/p/a/", u"/p/b/"}));
  EXPECT_EQ(K2CollectFolders({}, &folders), kXpErrBadArgument);

  XpStringVector names;
  // Only names are kept, so /p/b and /q/b merge into one "b".
  EXPECT_EQ(K2CollectParentFolderNames({u"/p/b/1.JPG", u"/q/b/2.JPG", u"/p/a/3.JPG"}, &names),
            kXpOk);
  EXPECT_EQ(names, (XpStringVector{u"a", u"b"}));
  EXPECT_EQ(K2CollectParentFolderNames({u"/p/b/1.JPG", u"/x.JPG"}, &names), kXpOk);
  // A file at the root gives "/", which sorts before "b".
  EXPECT_EQ(names, (XpStringVector{u"/", u"b"}));
  // One relative path fails the whole call.
  EXPECT_EQ(K2CollectParentFolderNames({u"/p/b/1.JPG", u"x.JPG"}, &names), kXpErrBadArgument);
  EXPECT_EQ(K2CollectParentFolderNames({}, &names), kXpErrBadArgument);
}

TEST_F(K2TaskHelpers, QualityAndBatchChoices) {
  // true picks the lower quality and the larger batch.
  EXPECT_EQ(K2ChooseJpegQuality(true), 70);
  EXPECT_EQ(K2ChooseJpegQuality(false), 90);
  EXPECT_EQ(K2GetBatchSize(true), 50u);
  EXPECT_EQ(K2GetBatchSize(false), 10u);
}

TEST_F(K2TaskHelpers, LocalToUtcUsesTheZoneOffset) {
  // tzset makes the C library reread TZ. Tokyo is nine hours ahead with no daylight saving, and
  // 9/24 = 0.375 day, so 45000.5 local becomes 45000.125 UTC.
  SetEnv("TZ", "Asia/Tokyo");
  ::tzset();
  EXPECT_DOUBLE_EQ(K2LocalToUtc(XpDateTime(45000.5)).GetValue(), 45000.125);
  SetEnv("TZ", "UTC");
  ::tzset();
  EXPECT_DOUBLE_EQ(K2LocalToUtc(XpDateTime(45000.5)).GetValue(), 45000.5);
  // An invalid default XpDateTime stays invalid rather than being shifted.
  EXPECT_FALSE(K2LocalToUtc(XpDateTime()).IsValid());
}

TEST_F(K2TaskHelpers, ClusterSizeFallsBackWhenStatvfsFails) {
  const XpString folder = XpString::FromUtf8(Root().string());
  // With a real statvfs the size is positive; when statvfs fails with EIO, the default size comes
  // back instead of an error.
  EXPECT_GT(K2GetVolumeClusterSize(folder), 0u);
  FaultInjection faults;
  faults.Add(Fault(SysCall::kStatvfs, Root().string()).Errno(EIO));
  EXPECT_EQ(K2GetVolumeClusterSize(folder), kK2DefaultClusterSize);
}

TEST_F(K2TaskHelpers, AppDataFolderIsCreated) {
  const std::filesystem::path expected =
      Root() / "home/.local/share/Kavo Corporation/QMV/Accessor/K2";
  // The first call must create the whole chain of folders; the second returns the same path with
  // the folder already there.
  EXPECT_FALSE(std::filesystem::exists(expected));
  EXPECT_EQ(K2GetAppDataFolder().ToMultiByte().ToStdString(), expected.string());
  EXPECT_TRUE(std::filesystem::is_directory(expected));
  EXPECT_EQ(K2GetAppDataFolder().ToMultiByte().ToStdString(), expected.string());
}

TEST_F(K2TaskHelpers, TransferMarkerNamesTheFolderFromTheVolumeRoot) {
  MountCamera();
  struct Case {
    std::string marked;
    std::string text;
  };
  // The trailing slash on the marked folder is optional; the text is the path from the volume root
  // with no trailing slash, and the root itself gives empty text.
  const Case cases[] = {
      {(Camera() / "DCIM/100ZXDCF/").string(), "/DCIM/100ZXDCF"},
      {(Camera() / "DCIM/100ZXDCF").string(), "/DCIM/100ZXDCF"},
      {Camera().string() + "/", ""},
  };
  const std::filesystem::path marker = Camera() / "TRANS.TXT";
  const XpRootedTree card = Card();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marked);
    // Each case starts from an older marker, which must be overwritten; a temporary-file count of
    // 0 shows that the staged file did not stay behind.
    WriteBytes(marker, "an older marker");
    EXPECT_EQ(K2WriteTransferMarker(card, XpString::FromUtf8(c.marked)), kXpOk);
    EXPECT_EQ(ReadAll(marker), c.text);
    EXPECT_EQ(TempFileCount(), 0u);
  }
  EXPECT_EQ(K2RemoveTransferMarker(card), kXpOk);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(K2TaskHelpers, AnOldMarkerIsReplacedAsAnEntryNeverThroughIt) {
  MountCamera();
  const std::filesystem::path outside = Root() / "outside.txt";
  const std::filesystem::path marker = Camera() / "TRANS.TXT";
  struct Case {
    const char* what;
    std::function<void()> make;
    XpResult result;
  };
  // A link, a hard link and a pipe at the marker's name are replaced by a new regular file; a
  // folder cannot be unlinked, so the write fails with kXpErrInvalidFile.
  const Case cases[] = {
      {"a link to a file outside", [&] { std::filesystem::create_symlink(outside, marker); }, kXpOk},
      {"a second name of a file outside",
       [&] { std::filesystem::create_hard_link(outside, marker); }, kXpOk},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(marker.c_str(), 0644), 0); }, kXpOk},
      {"a folder", [&] { std::filesystem::create_directories(marker / "inside"); },
       kXpErrInvalidFile},
  };
  const XpRootedTree card = Card();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(marker);
    std::filesystem::remove(outside);
    WriteBytes(outside, "outside");
    // Read-only, as a file the export must not make writable.
    std::filesystem::permissions(outside, std::filesystem::perms::owner_read |
                                              std::filesystem::perms::group_read |
                                              std::filesystem::perms::others_read);
    c.make();
    struct stat before {};
    // Mode and inode are compared before and after, so the outside file must be neither made
    // writable nor replaced.
    ASSERT_EQ(::lstat(outside.c_str(), &before), 0);
    // Cleared so that the failure read later is the one this write records.
    XpClearSysFailure();
    const XpString marked = XpString::FromUtf8((Camera() / "DCIM/101ZXDCF/").string());
    EXPECT_EQ(K2WriteTransferMarker(card, marked), c.result);
    EXPECT_EQ(ReadAll(outside), "outside");
    if (c.result == kXpOk) {
      EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(marker)));
      EXPECT_EQ(ReadAll(marker), "/DCIM/101ZXDCF");
      // Its other name went, as a removed entry goes: the file outside keeps
      // its bytes.
      EXPECT_EQ(std::filesystem::hard_link_count(outside), 1u);
    } else {
      EXPECT_TRUE(std::filesystem::is_directory(marker / "inside"));
      // The refusal names the unlink of the marker and gives the reason the entry is a folder.
      EXPECT_EQ(XpDescribeSysFailure(XpLastSysFailure()),
                "unlink " + marker.string() + ": is a folder");
    }
    struct stat after {};
    ASSERT_EQ(::lstat(outside.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
}

TEST_F(K2TaskHelpers, TransferMarkerIgnoresAnotherUsersLeftover) {
  MountCamera();
  const std::filesystem::path leftover = TempFolder() / "TRANS.TXT";
  WriteBytes(leftover, "someone else's");
  FaultInjection faults;
  // EPERM on unlinking another user's TRANS.TXT in the temporary folder does not fail the write:
  // the leftover keeps its bytes, and a count of 1 shows that only the leftover remains there.
  faults.Add(Fault(SysCall::kUnlink, leftover.string()).Errno(EPERM));
  const XpString marked = XpString::FromUtf8((Camera() / "DCIM/101ZXDCF/").string());
  EXPECT_EQ(K2WriteTransferMarker(Card(), marked), kXpOk);
  EXPECT_EQ(ReadAll(Camera() / "TRANS.TXT"), "/DCIM/101ZXDCF");
  EXPECT_EQ(ReadAll(leftover), "someone else's");
  EXPECT_EQ(TempFileCount(), 1u);
}

TEST_F(K2TaskHelpers, StagingFailureLeavesNoMarker) {
  MountCamera();
  FaultInjection faults;
  // With ENOSPC on writes in the temporary folder, staging fails, so neither a marker on the card
  // nor a staged file is left.
  faults.Add(Fault(SysCall::kWrite, TempFolder().string()).Errno(ENOSPC));
  const XpString marked = XpString::FromUtf8((Camera() / "DCIM/100ZXDCF/").string());
  EXPECT_NE(K2WriteTransferMarker(Card(), marked), kXpOk);
  EXPECT_FALSE(std::filesystem::exists(Camera() / "TRANS.TXT"));
  EXPECT_EQ(TempFileCount(), 0u);
}

TEST_F(K2TaskHelpers, DestinationPresentOnlyWhileMounted) {
  MountCamera();
  // The mount point counts as present with or without a trailing slash; a folder inside the mount
  // does not, even once it exists; after the mount entry goes, the folder still exists but is no
  // longer present.
  EXPECT_TRUE(K2IsDestinationPresent(XpString::FromUtf8(Camera().string())));
  EXPECT_TRUE(K2IsDestinationPresent(XpString::FromUtf8(Camera().string()) + u"/"));
  EXPECT_FALSE(K2IsDestinationPresent(XpString::FromUtf8((Camera() / "DCIM").string())));
  std::filesystem::create_directories(Camera() / "DCIM");
  EXPECT_FALSE(K2IsDestinationPresent(XpString::FromUtf8((Camera() / "DCIM").string())));
  sysfs_->RemoveMount(Camera().string());
  EXPECT_TRUE(std::filesystem::is_directory(Camera()));
  EXPECT_FALSE(K2IsDestinationPresent(XpString::FromUtf8(Camera().string())));
  EXPECT_FALSE(K2IsDestinationPresent(u""));
}

// A root whose look fails (a worn card) is not seen gone: the mount table
// decides.
TEST_F(K2TaskHelpers, ARootThatCannotBeLookedAtIsNotGone) {
  MountCamera();
  const XpString root = XpString::FromUtf8(Camera().string());
  FaultInjection faults;
  // Both stat and lstat of the root fail with EIO, so presence can follow only the mount table.
  for (const SysCall call : {SysCall::kStat, SysCall::kLstat}) {
    faults.Add(Fault(call, Camera().string()).Errno(EIO));
  }
  EXPECT_TRUE(K2IsDestinationPresent(root));
  sysfs_->RemoveMount(Camera().string());
  EXPECT_FALSE(K2IsDestinationPresent(root));
}

// Only a look that saw its object missing makes it gone; the failure kept
// before the look is kept after it.
TEST_F(K2TaskHelpers, OnlyALookThatSawItsObjectMissingMakesItGone) {
  struct Case {
    const char* name;
    bool present;
    int error;  // the look's failure; 0 for none
    bool gone;
  };
  // Only a false look with no failure, or with ENOENT or ENOTDIR, counts as gone; EIO and EACCES
  // mean the look could not tell.
  const Case cases[] = {
      {"present", true, 0, false},         {"absent, nothing failed", false, 0, true},
      {"missing", false, ENOENT, true},    {"no folder", false, ENOTDIR, true},
      {"a worn card", false, EIO, false},  {"refused", false, EACCES, false},
  };
  XpSysFailure kept;
  kept.call = "read";
  kept.path = "/cam/DCIM/100ABCDE/DSC00001.JPG";
  kept.error = EIO;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // kept is set before each look; the look records its own failure, and K2SeenGone must put kept
    // back afterwards.
    XpSetSysFailure(kept);
    EXPECT_EQ(K2SeenGone([&c] {
                if (c.error != 0) XpRecordSysFailure("stat", "/cam", c.error);
                return c.present;
              }),
              c.gone);
    EXPECT_EQ(XpDescribeSysFailure(XpLastSysFailure()), XpDescribeSysFailure(kept));
  }
}

TEST_F(K2TaskHelpers, TheMarkersRemovalIsFlushedAndAFailedFlushIsTold) {
  MountCamera();
  const std::filesystem::path marker = Camera() / "TRANS.TXT";
  for (const bool flushFails : {false, true}) {
    SCOPED_TRACE(flushFails ? "the flush fails" : "flushed");
    WriteBytes(marker, "/DCIM/101ZXDCF");
    FaultInjection faults;
    // The marker's removal flushes the root and nothing else.
    const int flush = flushFails ? faults.Add(Fault(SysCall::kFsync, Camera().string()).Errno(EIO)) : -1;
    // The marker is gone even when the flush fails; the failed flush comes back as
    // kXpErrDeviceNotReady.
    EXPECT_EQ(K2RemoveTransferMarker(Card()),
              flushFails ? kXpErrDeviceNotReady : kXpOk);
    EXPECT_FALSE(std::filesystem::exists(marker));
    if (flushFails) {
      // Exactly one fsync hits the camera root.
      EXPECT_EQ(faults.Hits(flush), 1);
    }
  }
}

TEST_F(K2TaskHelpers, TheMarkerIsReadAsTheFolderItNames) {
  MountCamera();
  struct Case {
    std::string text;
    XpResult result;
    std::string expected;
  };
  // Accepted text is "/DCIM/" plus a folder name and maps to that folder with a trailing slash.
  // The other rows refuse relative text, "..", a trailing slash, a newline, nesting, a doubled
  // slash, lowercase "dcim", another top folder, a hyphen, a trailing NUL, and "091ZXDCF".
  const Case cases[] = {
      {"/DCIM/101ZXDCF", kXpOk, (Camera() / "DCIM/101ZXDCF/").string()},
      {"/DCIM/999ab_9Z", kXpOk, (Camera() / "DCIM/999ab_9Z/").string()},
      // An empty marker names the root.
      {"", kXpOk, ""},
      {"DCIM/101ZXDCF", kXpErrInvalidFile, ""},
      {"/DCIM/../../etc", kXpErrInvalidFile, ""},
      {"/DCIM/101ZXDCF/", kXpErrInvalidFile, ""},
      {"/DCIM/101ZXDCF\n", kXpErrInvalidFile, ""},
      {"/DCIM/101ZXDCF/102ZXDCF", kXpErrInvalidFile, ""},
      {"//DCIM/101ZXDCF", kXpErrInvalidFile, ""},
      {"/dcim/101ZXDCF", kXpErrInvalidFile, ""},
      {"/MP_ROOT/101ZXDCF", kXpErrInvalidFile, ""},
      {"/DCIM/091ZXDCF", kXpErrInvalidFile, ""},
      {"/DCIM/101ZX-CF", kXpErrInvalidFile, ""},
      {std::string("/DCIM/101ZXDCF\0", 15), kXpErrInvalidFile, ""},
  };
  const XpRootedTree card = Card();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteBytes(Camera() / "TRANS.TXT", c.text);
    // Starting from "stale" checks that the output is always overwritten, and left empty on a
    // refusal or for the root.
    XpString marked = u"stale";
    EXPECT_EQ(K2ReadTransferMarker(card, &marked), c.result);
    EXPECT_EQ(marked.ToMultiByte().ToStdString(), c.expected);
  }
  // A missing marker is not an error and yields an empty folder.
  std::filesystem::remove(Camera() / "TRANS.TXT");
  XpString marked = u"stale";
  EXPECT_EQ(K2ReadTransferMarker(card, &marked), kXpOk);
  EXPECT_TRUE(marked.IsEmpty());
}

TEST_F(K2TaskHelpers, ARefusedMarkerIsNamedWithItsTextShownSafely) {
  MountCamera();
  const std::string marker = (Camera() / "TRANS.TXT").string();
  // The length is given explicitly because the text holds an embedded NUL.
  WriteBytes(marker, std::string("/DCIM/\"\x01\\\0\xff", 11));
  XpClearSysFailure();
  XpString marked;
  EXPECT_EQ(K2ReadTransferMarker(Card(), &marked), kXpErrInvalidFile);
  // The refused text is quoted, with the quote, control, backslash, NUL and high bytes shown as
  // uppercase \xHH escapes.
  EXPECT_EQ(XpDescribeSysFailure(XpLastSysFailure()),
            "read " + marker +
                ": names \"/DCIM/\\x22\\x01\\x5C\\x00\\xFF\", not a DCF folder of the card");
}

// An entry of a folder the export clears that another file system is
// mounted on cannot be unlinked: the clean-up refuses it and names it as
// a mount point, not as a busy device, and the mounted file stays.
TEST_F(K2TaskHelpers, TheCleanUpNamesAMountPointItMeets) {
  const std::filesystem::path other = Root() / "other";
  std::filesystem::create_directories(other);
  testsupport::TmpfsMount tmpfs(other);
  // Mounting tmpfs can be refused, in which case the test is skipped with the mount's reason.
  if (!tmpfs.Mounted()) GTEST_SKIP() << tmpfs.Reason();
  WriteBytes(other / "file", "outside bytes");
  const std::filesystem::path folder = Camera() / "DCIM" / "100ZXDCF";
  struct Row {
    const char* name;
    const char* entry;
    std::function<XpResult(const XpRootedTree&, const XpString&)> clear;
  };
  const Row rows[] = {
      {"a picture the album database does not record", "QMVS0005.JPG",
       [](const XpRootedTree& card, const XpString& at) {
         size_t removed = 0;
         // Given an empty third argument, the clean-up is expected to find this picture and try to
         // remove it.
         return K2RemoveUnrecordedExports(card, at, {}, &removed);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(Camera());
    std::filesystem::create_directories(folder);
    WriteBytes(folder / row.entry, "");
    // Bind-mounting the outside file over the entry makes its unlink fail; the clean-up must
    // report the entry as a mount point on another device.
    testsupport::BindMount bound(other / "file", folder / row.entry);
    if (!bound.Mounted()) GTEST_SKIP() << bound.Reason();
    XpClearSysFailure();
    EXPECT_NE(row.clear(Card(), XpString::FromUtf8(folder.string())), kXpOk);
    EXPECT_EQ(XpDescribeSysFailure(XpLastSysFailure()),
              "unlink " + (folder / row.entry).string() + ": is a mount point (on another device)");
    // The mounted file's bytes stay untouched.
    EXPECT_EQ(ReadAll(other / "file"), "outside bytes");
  }
}

TEST_F(K2TaskHelpers, RunFoldersOfEndedRunsGoAndThoseOfLivingRunsStay) {
  std::filesystem::create_directories(TempFolder());
  // living stays alive for the whole test, so its folder belongs to a running export.
  K2ExportRunFolder living;
  const std::filesystem::path own =
      living.PathIn(XpString::FromUtf8(TempFolder().string())).ToMultiByte().ToStdString();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(own.parent_path(), TempFolder());
  // PathIn also creates the lock file inside the run folder.
  EXPECT_TRUE(std::filesystem::exists(own / K2ExportRunFolder::kLockName));
  WriteBytes(own / "QMVS0000.JPG.tmp", "living");
  // A run that ended without removing its folder, one killed before its
  // lock, and the user's own folder.
  const std::string prefix = K2ExportRunFolder::OwnNamePrefix().ToMultiByte().ToStdString();
  // A folder with the prefix and a lock that no process holds, one with the prefix and no lock,
  // and "Holiday", which lacks the prefix and must stay.
  const std::filesystem::path ended = TempFolder() / (prefix + "1-0");
  WriteBytes(ended / K2ExportRunFolder::kLockName, "");
  WriteBytes(ended / "IMG_0001.JPG.tmp", "left");
  WriteBytes(ended / "0.temp", "left");
  const std::filesystem::path unlocked = TempFolder() / (prefix + "2-0");
  WriteBytes(unlocked / "QMVS0001.JPG.tmp", "left");
  const std::filesystem::path users = TempFolder() / "Holiday";
  WriteBytes(users / "IMG_0001.JPG.tmp", "mine");

  K2ExportRunFolder::RemoveAbandoned(XpString::FromUtf8(TempFolder().string()));

  EXPECT_FALSE(std::filesystem::exists(ended));
  EXPECT_FALSE(std::filesystem::exists(unlocked));
  EXPECT_EQ(ReadAll(own / "QMVS0000.JPG.tmp"), "living");
  EXPECT_EQ(ReadAll(users / "IMG_0001.JPG.tmp"), "mine");
  // The same temporary folder keeps the folder; the run's end removes it.
  EXPECT_EQ(living.PathIn(XpString::FromUtf8(TempFolder().string())).ToMultiByte().ToStdString(),
            own.string());
  // Remove deletes only this run's folder; the user's folder is left.
  living.Remove();
  EXPECT_FALSE(std::filesystem::exists(own));
  EXPECT_TRUE(std::filesystem::exists(users));
}

}  // namespace
}  // namespace task_test
