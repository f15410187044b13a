/*
 * Tests the XpSysCalls seam. Current() returns the installed implementation, which is Posix()
 * unless a wrapper has been installed with Install. FaultInjection rules make matching calls fail.
 * A rule is keyed by call kind and path prefix, and can be limited by a byte allowance, a starting
 * call, a repeat count or to opens that write. Descriptors and folder streams keep the path they
 * were opened on, so later openat, read, write, readdir and close calls are matched and reported
 * by that path. Each thread keeps a record of its last failure: the call, the path, the errno and
 * whether an open was for writing. The tests check that record, its description and its suffix,
 * and that a missed probe is not recorded.
 */
#include "platform/fs/XpSysCalls.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fs/XpSysFailure.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/testsupport/HermeticTest.h"

// Passed to Spawn so that the child gets the test's own environment.
extern char** environ;

namespace {

using testsupport::Fault;
using testsupport::FaultInjection;
using testsupport::SysCall;

class XpSysCallsFixture : public testsupport::HermeticTest {
 protected:
  // Every test call goes through Current(), so installed wrappers and injected faults apply to it.
  static ::XpSysCalls& Calls() { return ::XpSysCalls::Current(); }
  std::string PathOf(const std::string& name) const { return (Root() / name).string(); }

  // Opens name through the seam, or fails the test.
  int OpenForWriting(const std::string& name) {
    // Opened through the seam so that fault rules match this descriptor and it keeps its path for
    // later failures.
    int fd = Calls().Open(PathOf(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0) << name << ": " << errno;
    return fd;
  }

  void WriteFile(const std::string& name, const std::string& bytes) {
    // Posix() bypasses whatever is installed, so writing setup files is never affected by a test's
    // rules.
    XpSysCalls& posix = XpSysCalls::Posix();
    int fd = posix.Open(PathOf(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(posix.Write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }

  // errno of a call that must fail.
  template <typename Call>
  int ErrnoOf(Call call) {
    // Cleared first so that a failure which does not set errno shows as 0 rather than a stale
    // value.
    errno = 0;
    EXPECT_EQ(call(), -1);
    return errno;
  }
};
// Suite name of the seam's tests; the seam itself is ::XpSysCalls here.
using XpSysCalls = XpSysCallsFixture;

// Counts the opens it passes on.
class CountingSysCalls : public XpSysCallsWrapper {
 public:
  using XpSysCallsWrapper::XpSysCallsWrapper;
  // Only Open is overridden; every other call passes straight to the wrapped implementation.
  int Open(const char* path, int flags, mode_t mode) override {
    ++opens;
    return XpSysCallsWrapper::Open(path, flags, mode);
  }
  int opens = 0;
};

TEST_F(XpSysCalls, InstallRoutesEveryCallUntilTheRealCallsAreRestored) {
  ASSERT_EQ(&::XpSysCalls::Installed(), &::XpSysCalls::Posix());
  CountingSysCalls counting(::XpSysCalls::Posix());
  // Install returns the implementation it replaces.
  EXPECT_EQ(::XpSysCalls::Install(&counting), &::XpSysCalls::Posix());
  int fd = Calls().Open("/dev/null", O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(counting.opens, 1);
  // Every descriptor of the seam is close-on-exec.
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  Calls().Close(fd);
  // Installing nullptr puts Posix back and returns the wrapper that was in place.
  EXPECT_EQ(::XpSysCalls::Install(nullptr), &counting);
  EXPECT_EQ(&::XpSysCalls::Installed(), &::XpSysCalls::Posix());
}

TEST_F(XpSysCalls, WriteFailsWithDiskFullAfterItsByteAllowance) {
  FaultInjection faults;
  // The rule lets 3 bytes through. The 10-byte write is cut to 3, and every later write fails with
  // ENOSPC. Hits counts 3: the partial write and the two failures.
  int rule = faults.Add(Fault(SysCall::kWrite, Root().string()).Errno(ENOSPC).AfterBytes(3));
  int fd = OpenForWriting("full");
  ::XpSysCalls& calls = Calls();
  EXPECT_EQ(calls.Write(fd, "0123456789", 10), 3);
  EXPECT_EQ(ErrnoOf([&] { return calls.Write(fd, "3456789", 7); }), ENOSPC);
  EXPECT_EQ(ErrnoOf([&] { return calls.Write(fd, "x", 1); }), ENOSPC);
  EXPECT_EQ(faults.Hits(rule), 3);
  calls.Close(fd);
}

TEST_F(XpSysCalls, FromCallAndTimesChooseWhichMatchingCallsFail) {
  FaultInjection faults;
  // FromCall(2).Times(1) fails only the second matching write, so the first and third both write
  // their byte.
  faults.Add(Fault(SysCall::kWrite, Root().string()).Errno(EIO).FromCall(2).Times(1));
  int fd = OpenForWriting("nth");
  ::XpSysCalls& calls = Calls();
  EXPECT_EQ(calls.Write(fd, "a", 1), 1);
  EXPECT_EQ(ErrnoOf([&] { return calls.Write(fd, "b", 1); }), EIO);
  EXPECT_EQ(calls.Write(fd, "c", 1), 1);
  calls.Close(fd);
}

TEST_F(XpSysCalls, OpenForWritingFailsOnlyForWritersUnderThePrefix) {
  WriteFile("inside", "x");
  Dir("elsewhere");
  FaultInjection faults;
  // ForWriting spares read-only opens, so the O_RDONLY open succeeds and the O_RDWR open fails.
  // "elsewhere" lies outside the prefix.
  faults.Add(Fault(SysCall::kOpen, PathOf("inside")).Errno(EROFS).ForWriting());
  ::XpSysCalls& calls = Calls();
  int reader = calls.Open(PathOf("inside").c_str(), O_RDONLY, 0);
  EXPECT_GE(reader, 0);
  calls.Close(reader);
  EXPECT_EQ(ErrnoOf([&] { return calls.Open(PathOf("inside").c_str(), O_RDWR, 0); }), EROFS);
  int other = calls.Open(PathOf("elsewhere/y").c_str(), O_WRONLY | O_CREAT, 0644);
  EXPECT_GE(other, 0);
  calls.Close(other);
}

// An open relative to a folder descriptor is judged and recorded as the
// folder's path joined with the name, and its descriptor keeps that path.
TEST_F(XpSysCalls, OpenatGoesByTheFolderPathJoinedWithTheName) {
  Dir("dir");
  WriteFile("dir/inside", "x");
  ASSERT_EQ(::symlink(PathOf("dir/inside").c_str(), PathOf("dir/link").c_str()), 0);
  // The recorded path is compared with the canonical path of the folder joined with the name.
  const std::string folder = std::filesystem::canonical(Root() / "dir").string();
  ::XpSysCalls& calls = Calls();
  int dirFd = calls.Open(PathOf("dir").c_str(), O_RDONLY | O_DIRECTORY, 0);
  ASSERT_GE(dirFd, 0);
  // A real failure, not an injected one: O_NOFOLLOW on a link fails with ELOOP and is recorded as
  // "open" on folder/link.
  EXPECT_EQ(ErrnoOf([&] { return calls.Openat(dirFd, "link", O_RDONLY | O_NOFOLLOW, 0); }), ELOOP);
  EXPECT_EQ(XpLastSysFailure().call, "open");
  EXPECT_EQ(XpLastSysFailure().path, folder + "/link");
  {
    FaultInjection faults;
    int refused = faults.Add(Fault(SysCall::kOpen, PathOf("dir/inside")).Errno(EROFS).ForWriting());
    int written = faults.Add(Fault(SysCall::kWrite, PathOf("dir/other")).Errno(EIO));
    calls.Close(dirFd);
    dirFd = calls.Open(PathOf("dir").c_str(), O_RDONLY | O_DIRECTORY, 0);
    ASSERT_GE(dirFd, 0);
    // A read-only openat of "inside" passes the ForWriting rule, while the O_RDWR open below is
    // refused with the joined path.
    int reader = calls.Openat(dirFd, "inside", O_RDONLY, 0);
    EXPECT_GE(reader, 0);
    calls.Close(reader);
    EXPECT_EQ(ErrnoOf([&] { return calls.Openat(dirFd, "inside", O_RDWR, 0); }), EROFS);
    EXPECT_EQ(XpLastSysFailure().path, folder + "/inside");
    EXPECT_EQ(faults.Hits(refused), 1);
    // The new descriptor keeps folder/other as its path, so the write rule keyed on that path
    // fails its write.
    int other = calls.Openat(dirFd, "other", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(other, 0);
    EXPECT_EQ(ErrnoOf([&] { return calls.Write(other, "y", 1); }), EIO);
    EXPECT_EQ(faults.Hits(written), 1);
    calls.Close(other);
  }
  calls.Close(dirFd);
}

TEST_F(XpSysCalls, ReadsCanBeCutShort) {
  WriteFile("data", std::string(20, 'r'));
  FaultInjection faults;
  // Each matching read returns at most 7 bytes. From 20 bytes: 7, then 3 as asked, then 7, then
  // only the 3 that remain.
  faults.Add(Fault(SysCall::kRead, Root().string()).AtMost(7));
  ::XpSysCalls& calls = Calls();
  int fd = calls.Open(PathOf("data").c_str(), O_RDONLY, 0);
  char buffer[20];
  EXPECT_EQ(calls.Read(fd, buffer, sizeof(buffer)), 7);
  EXPECT_EQ(calls.Read(fd, buffer, 3), 3);
  EXPECT_EQ(calls.Read(fd, buffer, sizeof(buffer)), 7);
  EXPECT_EQ(calls.Read(fd, buffer, sizeof(buffer)), 3);
  calls.Close(fd);
}

TEST_F(XpSysCalls, PathCallsMatchTheirPathAndRenameEitherOne) {
  WriteFile("a", "x");
  Dir("locked");
  FaultInjection faults;
  // A rename matches when either of its paths is under the prefix; here the destination locked/a
  // is.
  faults.Add(Fault(SysCall::kRename, PathOf("locked")).Errno(EACCES));
  faults.Add(Fault(SysCall::kStat, PathOf("locked")).Errno(ENODEV));
  ::XpSysCalls& calls = Calls();
  EXPECT_EQ(ErrnoOf([&] {
              return calls.Rename(PathOf("a").c_str(), PathOf("locked/a").c_str(), 0);
            }),
            EACCES);
  struct stat info {};
  EXPECT_EQ(ErrnoOf([&] { return calls.Stat(PathOf("locked").c_str(), &info); }), ENODEV);
  // Paths outside the rules' prefixes are untouched, for stat and for rename alike.
  EXPECT_EQ(calls.Stat(PathOf("a").c_str(), &info), 0);
  EXPECT_EQ(calls.Rename(PathOf("a").c_str(), PathOf("b").c_str(), 0), 0);
}

TEST_F(XpSysCalls, FolderStreamsFailThroughTheirPath) {
  Dir("gone");
  FaultInjection faults;
  // Readdir is matched by the path the stream was opened on, so opendir succeeds and the first
  // readdir fails.
  faults.Add(Fault(SysCall::kReaddir, PathOf("gone")).Errno(EIO));
  ::XpSysCalls& calls = Calls();
  DIR* dir = calls.Opendir(PathOf("gone").c_str());
  ASSERT_NE(dir, nullptr);
  errno = 0;
  EXPECT_EQ(calls.Readdir(dir), nullptr);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(calls.Closedir(dir), 0);
  // A real ENOENT from a missing folder, with no rule involved.
  EXPECT_EQ(calls.Opendir(PathOf("missing").c_str()), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

// Pipes and processes go through the seam: their failures can be injected
// and are recorded like the others.
TEST_F(XpSysCalls, PipesAndSpawnsFailThroughTheSeam) {
  constexpr const char* kProgram = "/bin/true";
  ::XpSysCalls& calls = ::XpSysCalls::Current();
  int fds[2] = {-1, -1};
  ASSERT_EQ(calls.Pipe2(fds, 0), 0);
  // The read end is close-on-exec even though Pipe2 was given no flags.
  EXPECT_EQ(fcntl(fds[0], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_EQ(calls.Close(fds[0]), 0);
  EXPECT_EQ(calls.Close(fds[1]), 0);
  char* argv[] = {const_cast<char*>(kProgram), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(calls.Spawn(&pid, kProgram, nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  FaultInjection faults;
  // An empty prefix matches every pipe; the spawn rule is matched against the program's path.
  faults.Add(Fault(SysCall::kPipe, "").Errno(EMFILE));
  faults.Add(Fault(SysCall::kSpawn, kProgram).Errno(ENOEXEC));
  XpClearSysFailure();
  EXPECT_EQ(calls.Pipe2(fds, 0), -1);
  EXPECT_EQ(errno, EMFILE);
  EXPECT_EQ(XpLastSysFailure().call, "pipe2");
  EXPECT_EQ(calls.Spawn(&pid, kProgram, nullptr, nullptr, argv, environ), -1);
  EXPECT_EQ(errno, ENOEXEC);
  EXPECT_EQ(XpLastSysFailure().call, "spawn");
  // A failed spawn records the program as its path.
  EXPECT_EQ(XpLastSysFailure().path, kProgram);
}

std::atomic<int> gInterrupts{0};
// The handler only counts, with an atomic increment, so the test can tell that signals really
// arrived.
void CountInterrupt(int) { gInterrupts.fetch_add(1); }

TEST_F(XpSysCalls, AReadInterruptedBySignalsGoesOnUntilItsBytesCome) {
  // Without SA_RESTART every signal breaks the blocked read off with EINTR.
  struct sigaction action = {};
  // sa_flags stays zero, so SA_RESTART is not set.
  action.sa_handler = CountInterrupt;
  struct sigaction previous = {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
  int fds[2] = {-1, -1};
  ASSERT_EQ(::pipe(fds), 0);
  std::atomic<bool> reading{false};
  ssize_t got = 0;
  int error = 0;
  char byte = 0;
  std::thread reader([&] {
    reading = true;
    // Posix().Read must itself retry after EINTR. A result of 1 proves that it did.
    got = ::XpSysCalls::Posix().Read(fds[0], &byte, 1);
    error = errno;
  });
  while (!reading) std::this_thread::yield();
  constexpr int kInterrupts = 20;
  gInterrupts = 0;
  for (int sent = 0; sent < kInterrupts; ++sent) {
    // Aimed at the reader thread so that the signal interrupts its read and not the main thread.
    ASSERT_EQ(::pthread_kill(reader.native_handle(), SIGUSR1), 0);
    // The pauses spread the signals out, so that more than one of them can interrupt the read.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // This byte is what finally lets the read complete.
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  reader.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  ::close(fds[0]);
  ::close(fds[1]);
  // Without at least one delivered signal, the test would prove nothing about retrying.
  EXPECT_GT(gInterrupts.load(), 0);
  EXPECT_EQ(got, 1) << "errno " << error;
  EXPECT_EQ(byte, 'x');
}

TEST_F(XpSysCalls, AFailedCloseStillReleasesTheDescriptorAndNamesItsFile) {
  FaultInjection faults;
  faults.Add(Fault(SysCall::kClose, Root().string()).Errno(EIO));
  int fd = OpenForWriting("closing");
  XpClearSysFailure();
  EXPECT_EQ(ErrnoOf([&] { return Calls().Close(fd); }), EIO);
  // EBADF from fcntl shows that the descriptor was released even though close reported EIO.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  // The failure line names the path the descriptor was opened on.
  EXPECT_EQ(XpDescribeSysFailure(XpLastSysFailure()),
            "close " + PathOf("closing") + ": Input/output error");
}

// The close names the path the descriptor was opened on, kept with it,
// wherever the file went meanwhile, and with nothing asked of /proc.
TEST_F(XpSysCalls, AFailedCloseNamesThePathItsDescriptorWasOpenedOn) {
  std::filesystem::create_directory(Root() / "folder");
  FaultInjection faults;
  faults.Add(Fault(SysCall::kClose, Root().string()).Errno(EIO));
  const struct {
    const char* name;
    std::function<int()> open;
  } cases[] = {
      {"by path", [&] { return OpenForWriting("by path"); }},
      {"folder/relative",
       [&] {
         const int folder = Calls().Open(PathOf("folder").c_str(), O_RDONLY | O_DIRECTORY, 0);
         const int fd = Calls().Openat(folder, "relative", O_WRONLY | O_CREAT, 0644);
         // The rules are dropped so that closing the folder descriptor succeeds, then the close
         // rule is added back for the file.
         faults.Clear();
         EXPECT_EQ(Calls().Close(folder), 0);
         faults.Add(Fault(SysCall::kClose, Root().string()).Errno(EIO));
         return fd;
       }},
  };
  for (const auto& c : cases) {
    const int fd = c.open();
    ASSERT_GE(fd, 0) << c.name;
    // The file is moved after opening, yet the failed close still names the original path.
    std::filesystem::rename(PathOf(c.name), PathOf("moved"));
    XpClearSysFailure();
    EXPECT_EQ(ErrnoOf([&] { return Calls().Close(fd); }), EIO) << c.name;
    EXPECT_EQ(XpDescribeSysFailure(XpLastSysFailure()),
              "close " + PathOf(c.name) + ": Input/output error");
  }
}

TEST_F(XpSysCalls, RulesEndWithTheInjection) {
  {
    FaultInjection faults;
    // An empty prefix matches every mkdir.
    faults.Add(Fault(SysCall::kMkdir, "").Errno(ENOSPC));
    EXPECT_EQ(ErrnoOf([&] { return Calls().Mkdir(PathOf("d1").c_str(), 0755); }),
              ENOSPC);
    // Clear drops the rules but keeps the injection installed, so d2 is made normally.
    faults.Clear();
    EXPECT_EQ(Calls().Mkdir(PathOf("d2").c_str(), 0755), 0);
    // Left in place so that the end of the scope must remove it along with the injection.
    faults.Add(Fault(SysCall::kMkdir, "").Errno(ENOSPC));
  }
  // Once the injection is destroyed, Posix is installed again and mkdir succeeds.
  EXPECT_EQ(&::XpSysCalls::Installed(), &::XpSysCalls::Posix());
  EXPECT_EQ(Calls().Mkdir(PathOf("d3").c_str(), 0755), 0);
}

TEST_F(XpSysCalls, RecordsTheLastFailureOfEachThreadWithItsPathButNotAProbesMiss) {
  FaultInjection faults;
  faults.Add(Fault(SysCall::kFsync, Root().string()).Errno(EIO));
  int fd = OpenForWriting("journal");
  XpClearSysFailure();
  EXPECT_EQ(ErrnoOf([&] { return Calls().Fsync(fd); }), EIO);
  Calls().Close(fd);
  // Asking whether a file exists is not a failure to remember.
  struct stat info;
  // A missed stat and an O_EXCL open that finds the name taken are both left unrecorded, so the
  // last failure stays the fsync.
  EXPECT_EQ(Calls().Stat(PathOf("missing").c_str(), &info), -1);
  // Nor is an exclusive create that finds the name taken.
  EXPECT_EQ(Calls().Open(PathOf("journal").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644), -1);
  EXPECT_EQ(XpDescribeSysFailure(XpLastSysFailure()),
            "fsync " + PathOf("journal") + ": Input/output error");
  // The suffix is the description prefixed with ": ", ready to append to a message.
  EXPECT_EQ(XpSysFailureSuffix(), ": fsync " + PathOf("journal") + ": Input/output error");

  std::string otherThread;
  std::thread([&] {
    // A new thread starts with no recorded failure, so its description is "".
    otherThread = XpDescribeSysFailure(XpLastSysFailure());
    EXPECT_EQ(Calls().Open(PathOf("missing").c_str(), O_RDONLY, 0), -1);
    // The other thread records its own ENOENT, and the main thread's record still shows fsync.
    EXPECT_EQ(XpLastSysFailure().path, PathOf("missing"));
    EXPECT_EQ(XpLastSysFailure().error, ENOENT);
  }).join();
  EXPECT_EQ(otherThread, "");
  EXPECT_EQ(XpLastSysFailure().call, "fsync");
  XpClearSysFailure();
  // After clearing, the record is Empty and the suffix is "".
  EXPECT_TRUE(XpLastSysFailure().Empty());
  EXPECT_EQ(XpSysFailureSuffix(), "");
}

}  // namespace

namespace {

// A failed open says whether it was to create or write: its call name alone
// ("open") does not tell a refused read from a refused write.
TEST_F(XpSysCalls, AFailedOpenRecordsWhetherItWasToWrite) {
  std::filesystem::create_directory(Root() / "folder");
  FaultInjection faults;
  // The prefix ends in a slash, so it matches entries inside "folder"; the folder itself is opened
  // with ::open, outside the seam.
  faults.Add(Fault(SysCall::kOpen, PathOf("folder/")).Errno(EIO));
  const int folder = ::open(PathOf("folder").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  // An open counts as writing when it asks for write access, O_CREAT or O_TRUNC. O_NONBLOCK and
  // O_NOFOLLOW do not make a read-only open a write.
  const struct {
    const char* name;
    int flags;
    bool writes;
  } cases[] = {
      {"read", O_RDONLY, false},
      {"read without waiting", O_RDONLY | O_NONBLOCK | O_NOFOLLOW, false},
      {"write", O_WRONLY, true},
      {"read and write", O_RDWR, true},
      {"create", O_RDONLY | O_CREAT | O_EXCL, true},
      {"empty", O_RDONLY | O_TRUNC, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XpClearSysFailure();
    EXPECT_EQ(ErrnoOf([&] { return Calls().Open(PathOf("folder/by-path").c_str(), c.flags, 0644); }),
              EIO);
    EXPECT_EQ(XpLastSysFailure().call, "open");
    EXPECT_EQ(XpLastSysFailure().writes, c.writes);
    XpClearSysFailure();
    // The same flags through openat relative to the folder must record the same writing flag.
    EXPECT_EQ(ErrnoOf([&] { return Calls().Openat(folder, "relative", c.flags, 0644); }), EIO);
    EXPECT_EQ(XpLastSysFailure().writes, c.writes);
  }
  ::close(folder);
}

}  // namespace
