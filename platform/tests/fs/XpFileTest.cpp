/*
 * Checks XpFile against files the fixture creates under Root(). The tests cover which open modes
 * create, keep or empty a file, which calls each open or closed state refuses, and how failed
 * system calls become XpResult codes. faults_ makes chosen calls under a path prefix return short
 * counts or a chosen errno, and results are read back through std::filesystem or stat. Later tests
 * cover confinement to an XpRootedTree, links, times that are stored while open and applied at
 * close, and a swapped XpSysCalls table that reports a chosen birth time.
 */
#include "platform/fs/XpFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/tests/fs/FsTestFiles.h"

namespace {

using fstest::ReadBytes;
using fstest::ToXp;
using fstest::WriteBytes;
using testsupport::Fault;
using testsupport::FaultInjection;
using testsupport::SysCall;

class XpFileFixture : public testsupport::HermeticTest {
 protected:
  // PathOf gives the XpString form that XpFile takes. FsPath gives the same location as a
  // std::filesystem path, for checking the result on disk.
  XpString PathOf(const std::string& name) const { return ToXp(Root() / name); }
  std::filesystem::path FsPath(const std::string& name) const { return Root() / name; }

  // Rules added here match a system call and a path prefix. A test can drop them with Clear(), as
  // SetFileReportsAFailedCloseOfTheOldFile does before reopening.
  FaultInjection faults_;
};
using XpFile = XpFileFixture;

// One row of the open table. Its name is also the file name under Root(), so every row works on
// its own file.
struct OpenCase {
  const char* name;
  XpOpenMode mode;
  const char* existing;  // content before the open; null: no file
  XpResult expected;
  const char* after;  // content after the open; null: no file
};

TEST_F(XpFile, OpenModesCreateKeepOrEmptyTheFile) {
  // "w" empties an existing file and creates a missing one, "rw" keeps the content and creates,
  // and "r" keeps the content but never creates. Under a missing folder, read and write give
  // kXpErrPathNotFound but read-write gives kXpErrOpenForWriteFailed. kXpOpenText with no access
  // bit is refused as a bad argument.
  const OpenCase cases[] = {
      {"w-existing", kXpOpenWrite, "hello", kXpOk, ""},
      {"w-missing", kXpOpenWrite, nullptr, kXpOk, ""},
      {"rw-existing", kXpOpenReadWrite, "hello", kXpOk, "hello"},
      {"rw-missing", kXpOpenReadWrite, nullptr, kXpOk, ""},
      {"r-existing", kXpOpenRead, "hello", kXpOk, "hello"},
      {"r-missing", kXpOpenRead, nullptr, kXpErrFileNotFound, nullptr},
      {"nofolder/r", kXpOpenRead, nullptr, kXpErrPathNotFound, nullptr},
      {"nofolder/w", kXpOpenWrite, nullptr, kXpErrPathNotFound, nullptr},
      {"nofolder/rw", kXpOpenReadWrite, nullptr, kXpErrOpenForWriteFailed, nullptr},
      {"no-access-bits", kXpOpenText, nullptr, kXpErrBadArgument, nullptr},
  };
  for (const OpenCase& c : cases) {
    if (c.existing != nullptr) {
      // Only rows with content get a file first. For example, "w-existing" writes "hello", opens
      // for writing and then expects an empty file.
      WriteBytes(FsPath(c.name), c.existing);
    }
    ::XpFile file(PathOf(c.name));
    EXPECT_EQ(file.Open(c.mode), c.expected) << c.name;
    // A failed Open must leave the object closed, so IsOpen tracks exactly the kXpOk rows.
    EXPECT_EQ(file.IsOpen(), c.expected == kXpOk) << c.name;
    (void)file.Close();  // open or not, the next case begins closed
    // A failed open creates nothing: "r-missing" and the nofolder rows expect no file afterwards.
    EXPECT_EQ(std::filesystem::exists(FsPath(c.name)), c.after != nullptr) << c.name;
    if (c.after != nullptr) {
      EXPECT_EQ(ReadBytes(FsPath(c.name)), c.after) << c.name;
    }
  }
}

TEST_F(XpFile, OpenAndCloseRefuseTheWrongState) {
  ::XpFile file(PathOf("f"));
  // Close on a never-opened file is refused, and a second Open while open is refused rather than
  // reopening. After one good Close, another Close is refused again.
  EXPECT_EQ(file.Close(), kXpErrNotOpen);
  ASSERT_EQ(file.Open(kXpOpenReadWrite), kXpOk);
  EXPECT_EQ(file.Open(kXpOpenRead), kXpErrAlreadyOpen);
  EXPECT_EQ(file.Close(), kXpOk);
  EXPECT_EQ(file.Close(), kXpErrNotOpen);

  // A folder is never opened as a file.
  Dir("folder");
  ::XpFile folder(PathOf("folder"));
  // Opening a folder for reading maps to kXpErrAccessDenied and leaves the object closed.
  EXPECT_EQ(folder.Open(kXpOpenRead), kXpErrAccessDenied);
  EXPECT_FALSE(folder.IsOpen());
}

TEST_F(XpFile, RelativePathsAreRefusedAndCreateNothing) {
  // The working directory belongs to the whole process, so it is saved and put back. Root()/cwd
  // becomes current so that any relative path that got resolved would land there.
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(Dir("cwd"));
  for (XpOpenMode mode : {kXpOpenWrite, kXpOpenReadWrite, kXpOpenRead}) {
    ::XpFile file(XpString(u"rel/x"));
    // Both "rel/x" and a bare "x" are refused in every mode, including the write modes that would
    // otherwise create a file.
    EXPECT_EQ(file.Open(mode), kXpErrPathNotFound) << mode;
    ::XpFile bare(XpString(u"x"));
    EXPECT_EQ(bare.Open(mode), kXpErrPathNotFound) << mode;
  }
  // An empty cwd shows that no refused open created a file or folder there.
  EXPECT_TRUE(std::filesystem::is_empty(Root() / "cwd"));
  // EXPECT does not return early, so this restore is reached even when a check above fails.
  std::filesystem::current_path(saved);
}

TEST_F(XpFile, ReadReportsTheEndOfTheFileWithTheBytesItGot) {
  WriteBytes(FsPath("f"), "0123456789");
  ::XpFile file(PathOf("f"));
  ASSERT_EQ(file.Open(kXpOpenRead), kXpOk);
  // Seeking 4 before the end of the 10-byte file leaves "6789". Asking for 10 bytes then returns
  // kXpErrEndOfFile, yet done becomes 4 and those bytes are filled. done starts at 99 to prove it
  // is overwritten.
  ASSERT_EQ(file.Seek(-4, kXpSeekEnd), kXpOk);
  char buffer[10] = {};
  uint64_t done = 99;
  EXPECT_EQ(file.Read(buffer, 10, &done), kXpErrEndOfFile);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  // A null buffer and a zero count are both bad arguments.
  EXPECT_EQ(file.Read(nullptr, 1, &done), kXpErrBadArgument);
  EXPECT_EQ(file.Read(buffer, 0, &done), kXpErrBadArgument);
  EXPECT_EQ(file.Close(), kXpOk);
  // After Close, every data call answers kXpErrWrongState and Tell answers -1 instead of a
  // position.
  EXPECT_EQ(file.Read(buffer, 1, &done), kXpErrWrongState);
  EXPECT_EQ(file.Write(buffer, 1, &done), kXpErrWrongState);
  EXPECT_EQ(file.Seek(0, kXpSeekBegin), kXpErrWrongState);
  EXPECT_EQ(file.SetLength(0), kXpErrWrongState);
  EXPECT_EQ(file.Tell(), -1);
}

TEST_F(XpFile, ShortReadsAndWritesAreCompletedByLooping) {
  std::string data;
  // 100 bytes cycling from 'a' to 'z', so a dropped or repeated span shows.
  for (int i = 0; i < 100; ++i) data += static_cast<char>('a' + i % 26);
  // Reads under Root() return at most 7 bytes and writes at most 4. The 100 bytes therefore take
  // at least 25 write calls and 15 read calls, and each side must still report kXpOk with done =
  // 100.
  faults_.Add(Fault(SysCall::kRead, Root().string()).AtMost(7));
  faults_.Add(Fault(SysCall::kWrite, Root().string()).AtMost(4));
  ::XpFile file(PathOf("f"));
  ASSERT_EQ(file.Open(kXpOpenReadWrite), kXpOk);
  uint64_t done = 0;
  EXPECT_EQ(file.Write(data.data(), data.size(), &done), kXpOk);
  EXPECT_EQ(done, 100u);
  ASSERT_EQ(file.Seek(0, kXpSeekBegin), kXpOk);
  std::string back(100, '\0');
  EXPECT_EQ(file.Read(back.data(), 100, &done), kXpOk);
  EXPECT_EQ(done, 100u);
  EXPECT_EQ(back, data);
}

TEST_F(XpFile, AWriteThatRunsOutOfRoomFailsWithTheBytesWritten) {
  // Writes under Root() fail with ENOSPC once 3 bytes are in. A 10-byte Write therefore returns
  // kXpErrDiskFull with done = 3. Hits(rule) proves that the rule fired, and the file keeps "012".
  const int rule = faults_.Add(Fault(SysCall::kWrite, Root().string()).Errno(ENOSPC).AfterBytes(3));
  ::XpFile file(PathOf("f"));
  ASSERT_EQ(file.Open(kXpOpenWrite), kXpOk);
  uint64_t done = 99;
  EXPECT_EQ(file.Write("0123456789", 10, &done), kXpErrDiskFull);
  EXPECT_EQ(done, 3u);
  EXPECT_GT(faults_.Hits(rule), 0);
  EXPECT_EQ(file.Close(), kXpOk);
  EXPECT_EQ(ReadBytes(FsPath("f")), "012");
}

TEST_F(XpFile, SystemFailuresBecomeResultCodes) {
  WriteBytes(FsPath("ro/existing"), "x");
  WriteBytes(FsPath("io/data"), "0123456789");
  // Opens under ro/ that ask for writing fail with EROFS, and reads and closes under io/ fail with
  // EIO.
  faults_.Add(Fault(SysCall::kOpen, Root().string() + "/ro").Errno(EROFS).ForWriting());
  faults_.Add(Fault(SysCall::kRead, Root().string() + "/io").Errno(EIO));
  faults_.Add(Fault(SysCall::kClose, Root().string() + "/io").Errno(EIO));

  ::XpFile readWrite(PathOf("ro/new"));
  // EROFS maps to kXpErrAccessDenied both for read-write on a new file and for write on an
  // existing one. The rule matches only writing, so a read open of the same file succeeds
  // afterwards.
  EXPECT_EQ(readWrite.Open(kXpOpenReadWrite), kXpErrAccessDenied);
  ::XpFile write(PathOf("ro/existing"));
  EXPECT_EQ(write.Open(kXpOpenWrite), kXpErrAccessDenied);
  EXPECT_EQ(write.Open(kXpOpenRead), kXpOk);

  ::XpFile device(PathOf("io/data"));
  ASSERT_EQ(device.Open(kXpOpenRead), kXpOk);
  char buffer[4];
  uint64_t done = 99;
  // EIO maps to kXpErrDeviceNotReady, and done is 0 because no byte arrived.
  EXPECT_EQ(device.Read(buffer, sizeof(buffer), &done), kXpErrDeviceNotReady);
  EXPECT_EQ(done, 0u);
  // A failed close still reports its error, but the object ends up closed anyway.
  EXPECT_EQ(device.Close(), kXpErrDeviceNotReady);
  EXPECT_FALSE(device.IsOpen());
}

TEST_F(XpFile, SeekTellAndSetLength) {
  WriteBytes(FsPath("f"), "0123456789");
  ::XpFile file(PathOf("f"));
  ASSERT_EQ(file.Open(kXpOpenReadWrite), kXpOk);
  // A negative absolute position is refused. Offsets back from the end or from the current
  // position are fine: 10 − 1 gives 9, then 9 − 2 gives 7.
  EXPECT_EQ(file.Seek(-1, kXpSeekBegin), kXpErrBadArgument);
  EXPECT_EQ(file.Seek(-1, kXpSeekEnd), kXpOk);
  EXPECT_EQ(file.Tell(), 9);
  EXPECT_EQ(file.Seek(-2, kXpSeekCurrent), kXpOk);
  EXPECT_EQ(file.Tell(), 7);

  // Shrinking to 4 while at 7 pulls the position back to the new end. Growing to 20 while at 2
  // leaves the position at 2.
  EXPECT_EQ(file.SetLength(4), kXpOk);
  EXPECT_EQ(file.Tell(), 4);
  EXPECT_EQ(file.GetSize(), 4);
  ASSERT_EQ(file.Seek(2, kXpSeekBegin), kXpOk);
  EXPECT_EQ(file.SetLength(20), kXpOk);
  EXPECT_EQ(file.Tell(), 2);
  EXPECT_EQ(file.GetSize(), 20);
}

TEST_F(XpFile, SizeIsThatOfARegularFileOnly) {
  WriteBytes(FsPath("f"), "hello");
  Dir("folder");
  ::XpFile file(PathOf("f"));
  // GetSize works on a closed file by path. After 7 bytes are appended to 5, it reads 12 while the
  // file is still open.
  EXPECT_EQ(file.GetSize(), 5);
  ASSERT_EQ(file.Open(kXpOpenReadWrite), kXpOk);
  ASSERT_EQ(file.Seek(0, kXpSeekEnd), kXpOk);
  uint64_t done = 0;
  ASSERT_EQ(file.Write("1234567", 7, &done), kXpOk);
  EXPECT_EQ(file.GetSize(), 12);
  // A folder, a missing path and a null path all give -1. XpGetFileSize answers the same way as
  // the member.
  EXPECT_EQ(::XpFile(PathOf("folder")).GetSize(), -1);
  EXPECT_EQ(::XpFile(PathOf("missing")).GetSize(), -1);
  EXPECT_EQ(XpGetFileSize(nullptr), -1);
  EXPECT_EQ(XpGetFileSize(PathOf("f").CStr()), 12);
}

// A pipe with no writer would hold a plain open for ever; a device would
// be read without end.
TEST_F(XpFile, AReadOpensOnlyARegularFileAndNeverWaits) {
  // A FIFO with no writer; together with /dev/zero it gives two kinds of non-regular file.
  ASSERT_EQ(::mkfifo(FsPath("pipe").c_str(), 0644), 0);
  for (const std::string& path : {FsPath("pipe").string(), std::string("/dev/zero")}) {
    // Clearing the failure record first means the message checked below comes from this open.
    XpClearSysFailure();
    ::XpFile file(ToXp(path));
    EXPECT_EQ(file.Open(kXpOpenRead), kXpErrInvalidFile) << path;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(XpDescribeSysFailure(XpLastSysFailure()), "open " + path + ": is not a regular file");
  }
}

TEST_F(XpFile, AConfinedFileIsReadOnlyBelowItsTreeWithNoLinkOnTheWay) {
  Dir("card");
  WriteBytes(FsPath("card/inside"), "inside");
  WriteBytes(FsPath("outside"), "outside");
  // The link sits inside card but points out of it through "../outside".
  std::filesystem::create_symlink("../outside", FsPath("card/link"));
  auto tree = std::make_shared<XpRootedTree>();
  // The tree is opened before any file is confined to it.
  ASSERT_EQ(tree->Open(PathOf("card")), kXpOk);

  ::XpFile inside(PathOf("card/inside"));
  inside.ConfineTo(tree);
  ASSERT_EQ(inside.Open(kXpOpenRead), kXpOk);
  char bytes[6];
  uint64_t done = 0;
  EXPECT_EQ(inside.Read(bytes, sizeof bytes, &done), kXpOk);
  EXPECT_EQ(std::string(bytes, done), "inside");

  for (const char* name : {"card/link", "outside"}) {
    ::XpFile refused(PathOf(name));
    refused.ConfineTo(tree);
    // A link inside the tree that points out, and a path outside the tree, are both refused as
    // kXpErrAccessDenied.
    EXPECT_EQ(refused.Open(kXpOpenRead), kXpErrAccessDenied) << name;
    EXPECT_FALSE(refused.IsOpen()) << name;
  }
}

TEST_F(XpFile, NameAndPathFollowTheLastSetFile) {
  ::XpFile file(PathOf("a.b.txt"));
  // GetName drops only the last extension, so "a.b.txt" gives "a.b".
  EXPECT_EQ(file.GetName(), u"a.b");
  EXPECT_TRUE(file.IsFile());
  EXPECT_FALSE(file.IsDirectory());
  ASSERT_EQ(file.Open(kXpOpenWrite), kXpOk);
  // OpenPath on an open file moves it to the new path and opens that path, instead of answering
  // kXpErrAlreadyOpen. The first file stays on disk.
  EXPECT_EQ(file.OpenPath(PathOf("second"), kXpOpenWrite), kXpOk);
  EXPECT_EQ(file.GetFilePath(), PathOf("second"));
  EXPECT_TRUE(std::filesystem::exists(FsPath("a.b.txt")));
  // SetFile only switches the path and leaves the object closed.
  EXPECT_EQ(file.SetFile(PathOf("third")), kXpOk);
  EXPECT_FALSE(file.IsOpen());
}

// Gives the whole-second mtime from stat. A failed stat is reported by the EXPECT and yields 0
// from the zeroed struct.
time_t ModificationTime(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mtime;
}

TEST_F(XpFile, TimesSetWhileOpenWaitForClose) {
  ::XpFile file(PathOf("f"));
  ASSERT_EQ(file.Open(kXpOpenReadWrite), kXpOk);
  const XpDateTime wanted(2006, 7, 15, 12, 0, 0);
  struct timespec expected {};
  // expected is wanted in file-time form, for comparison with stat's seconds.
  ASSERT_TRUE(wanted.ToFileTime(&expected));
  const time_t before = ModificationTime(FsPath("f"));

  // While the file is open, SetTimes only stores the time: mtime stays at its old value until
  // Close applies it. GetModificationTime then reads wanted back.
  EXPECT_EQ(file.SetTimes(nullptr, &wanted, nullptr), kXpOk);
  EXPECT_EQ(ModificationTime(FsPath("f")), before);
  EXPECT_EQ(file.Close(), kXpOk);
  EXPECT_EQ(ModificationTime(FsPath("f")), expected.tv_sec);
  EXPECT_EQ(file.GetModificationTime(), wanted);

  // Applied once: writing again afterwards keeps the new time.
  ASSERT_EQ(file.Open(kXpOpenReadWrite), kXpOk);
  uint64_t done = 0;
  ASSERT_EQ(file.Write("x", 1, &done), kXpOk);
  EXPECT_EQ(file.Close(), kXpOk);
  // wanted lies years before `before`. If Close applied the stored time again, mtime would fall
  // below `before` and this check would fail.
  EXPECT_GE(ModificationTime(FsPath("f")), before);
}

TEST_F(XpFile, TimesSetOnAClosedFileApplyAtOnce) {
  WriteBytes(FsPath("f"), "x");
  ::XpFile file(PathOf("f"));
  const XpDateTime modified(2006, 1, 15, 12, 0, 0);
  const XpDateTime accessed(2007, 3, 1, 8, 30, 0);
  // On a closed file the times apply at once. The first two arguments both take modified here, and
  // the getters read back both values.
  EXPECT_EQ(file.SetTimes(&modified, &modified, &accessed), kXpOk);
  EXPECT_EQ(file.GetModificationTime(), modified);
  EXPECT_EQ(file.GetAccessTime(), accessed);

  // ApplyTimes tells a missing file (kXpErrFileNotFound) apart from a missing parent folder
  // (kXpErrPathNotFound).
  EXPECT_EQ(::XpFile(PathOf("missing")).ApplyTimes(nullptr, &modified, nullptr),
            kXpErrFileNotFound);
  EXPECT_EQ(::XpFile(PathOf("missing/f")).ApplyTimes(nullptr, &modified, nullptr),
            kXpErrPathNotFound);
  // With utimensat under Root() failing with EROFS, SetTimes on the closed file reports
  // kXpErrAccessDenied.
  faults_.Add(Fault(SysCall::kUtimensat, Root().string()).Errno(EROFS));
  EXPECT_EQ(file.SetTimes(nullptr, &accessed, nullptr), kXpErrAccessDenied);
}

// Reports a chosen birth time, or none.
class BirthTimeSysCalls : public XpSysCallsWrapper {
 public:
  // Forwards to the Posix table. Statx then always clears STATX_BTIME from the mask and sets it
  // back, with birth_ as the seconds, only when hasBirth_ is set. A test thus sees a file system
  // with or without a birth time, whatever the real one keeps.
  BirthTimeSysCalls(bool hasBirth, time_t birth)
      : XpSysCallsWrapper(::XpSysCalls::Posix()), hasBirth_(hasBirth), birth_(birth) {}
  int Statx(const char* path, int flags, unsigned int mask, struct statx* out) override {
    const int status = XpSysCallsWrapper::Statx(path, flags, mask, out);
    out->stx_mask &= ~STATX_BTIME;
    if (hasBirth_) {
      out->stx_mask |= STATX_BTIME;
      out->stx_btime.tv_sec = birth_;
    }
    return status;
  }

 private:
  bool hasBirth_;
  time_t birth_;
};

TEST_F(XpFile, CreationTimeIsTheBirthTimeWhereTheFileSystemKeepsOne) {
  WriteBytes(FsPath("f"), "x");
  ::XpFile file(PathOf("f"));
  const time_t birth = 1000000000;
  const XpDateTime modified = XpDateTime(ModificationTime(FsPath("f")));
  for (bool hasBirth : {true, false}) {
    BirthTimeSysCalls calls(hasBirth, birth);
    ::XpSysCalls* previous = ::XpSysCalls::Install(&calls);
    XpDateTime created;
    XpDateTime changed;
    EXPECT_EQ(file.GetTimes(&created, &changed, nullptr), kXpOk);
    ::XpSysCalls::Install(previous);
    // With a birth time, created is it (1000000000 s). Without one, created falls back to the
    // modification time. changed is the modification time in both rounds.
    EXPECT_EQ(created, hasBirth ? XpDateTime(birth) : modified) << hasBirth;
    EXPECT_EQ(changed, modified);
  }
}

TEST_F(XpFile, SetFileReportsAFailedCloseOfTheOldFile) {
  ::XpFile file(PathOf("old"));
  ASSERT_EQ(file.Open(kXpOpenWrite), kXpOk);
  // The old file is already open when its close is made to fail with EIO.
  faults_.Add(Fault(SysCall::kClose, FsPath("old").string()).Errno(EIO));
  // SetFile reports the failed close as kXpErrDeviceNotReady, yet still switches to the new path
  // and leaves the object closed. Once the rules are cleared, the new path opens normally.
  EXPECT_EQ(file.SetFile(PathOf("new")), kXpErrDeviceNotReady);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.GetFilePath(), PathOf("new"));
  faults_.Clear();
  EXPECT_EQ(file.OpenPath(PathOf("new"), kXpOpenWrite), kXpOk);
  EXPECT_EQ(file.Close(), kXpOk);
}

}  // namespace

namespace {

// A link in a file's place: a confined file refuses it for reading and
// tells its size, times and read-only bit of the entry itself, never of
// what it names; RefuseLinks refuses it without a tree; a file on the PC
// is the user's own and its link is read as the file it names.
TEST_F(XpFile, ALinkIsReadOnlyWhereTheFileIsTheUsers) {
  namespace fs = std::filesystem;
  fs::create_directories(FsPath("card"));
  WriteBytes(FsPath("outside"), "outside bytes");
  // outside is owner-read only and holds 13 bytes, which is what a followed link reports as its
  // size and read-only bit.
  fs::permissions(FsPath("outside"), fs::perms::owner_read);
  fs::create_symlink(FsPath("outside"), FsPath("card/LINK.JPG"));
  WriteBytes(FsPath("card/PIC.JPG"), "picture");
  fs::permissions(FsPath("card/PIC.JPG"), fs::perms::owner_read);
  // A leading dot marks the file hidden. It has 14 bytes and keeps its write bit, so it is not
  // read-only.
  WriteBytes(FsPath("card/.PIC.JPG"), "hidden picture");
  auto card = std::make_shared<XpRootedTree>();
  ASSERT_EQ(card->Open(PathOf("card")), kXpOk);
  const struct {
    const char* name;
    bool confined;
    bool refuseLinks;
    XpResult opened;
    int64_t size;
    bool readOnly;
    XpResult times;
    bool hidden;
  } cases[] = {
      {"card/LINK.JPG", true, false, kXpErrAccessDenied, -1, false, kXpErrFileNotFound, false},
      {"card/LINK.JPG", false, true, kXpErrAccessDenied, 13, true, kXpOk, false},
      {"card/LINK.JPG", false, false, kXpOk, 13, true, kXpOk, false},
      {"card/PIC.JPG", true, false, kXpOk, 7, true, kXpOk, false},
      {"card/.PIC.JPG", true, false, kXpOk, 14, false, kXpOk, true},
  };
  for (const auto& c : cases) {
    // The trace names the row and its mode, since card/LINK.JPG appears in three rows.
    SCOPED_TRACE(std::string(c.name) + (c.confined ? " confined" : "") +
                 (c.refuseLinks ? " refusing links" : ""));
    ::XpFile file(PathOf(c.name));
    if (c.confined) file.ConfineTo(card);
    if (c.refuseLinks) file.RefuseLinks();
    // Size, the read-only bit, hidden and times are checked on the path before Open. Size and
    // hidden are checked again once the file is open.
    EXPECT_EQ(file.GetSize(), c.size);
    EXPECT_EQ(file.IsReadOnly(), c.readOnly);
    EXPECT_EQ(file.IsHidden(), c.hidden);
    XpDateTime modified;
    EXPECT_EQ(file.GetTimes(nullptr, &modified, nullptr), c.times);
    // The record is cleared so the "is a link" message checked on refusal comes from this open.
    XpClearSysFailure();
    EXPECT_EQ(file.Open(kXpOpenRead), c.opened);
    // A refused row ends after its message check. The others must close cleanly.
    if (c.opened != kXpOk) {
      EXPECT_EQ(XpDescribeSysFailure(XpLastSysFailure()),
                "open " + FsPath(c.name).string() + ": is a link");
      continue;
    }
    EXPECT_EQ(file.GetSize(), c.size);
    EXPECT_EQ(file.IsHidden(), c.hidden);
    EXPECT_EQ(file.Close(), kXpOk);
  }
}

}  // namespace
