/*
 * Exercises the file copy, move and copy-into-folder functions on multi-MiB files in a work
 * folder. It checks that a failed, stopped or killed copy leaves the old destination whole and at
 * most a bounded number of temporaries. Sources come from Pattern so a misplaced chunk shows.
 * faults_ makes chosen calls fail on the temporary's path prefix, and progress observers stop the
 * copy or change the disk at a given percentage. Further tests cover sparse holes, copy_file_range
 * refusals, sources whose size changes, no-replace and next-free-name placement, and writeback
 * hints that cover every byte.
 */
#include "platform/fs/XpFileTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs/XpFile.h"
#include "platform/fs/XpFileDataOperations.h"
#include "platform/fs/XpFileOperations.h"
#include "platform/fs/XpPendingFile.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/testsupport/AgedFiles.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/testsupport/ForkedChild.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/tests/fs/FileOpsTestSupport.h"
#include "platform/tests/fs/FsTestFiles.h"

namespace {

namespace fs = std::filesystem;
using fileopstest::NamesIn;
using fileopstest::RecordingObserver;
using fileopstest::TempPrefix;
using fstest::ReadBytes;
using fstest::ToXp;
using fstest::WriteBytes;
using testsupport::Fault;
using testsupport::SysCall;

constexpr size_t kMiB = size_t{1} << 20;
constexpr uint64_t kGiB = uint64_t{1} << 30;
// Each attempt writes this into the destination first, so an untouched destination can be
// recognised afterwards.
const std::string kOld = "OLD";

// Returns the names in folder that XpPendingFile::IsTempName accepts, that is, what a copy's
// temporary file would leave behind.
std::set<std::string> Temporaries(const fs::path& folder) {
  std::set<std::string> found;
  for (const std::string& name : NamesIn(folder)) {
    if (XpPendingFile::IsTempName(name)) found.insert(name);
  }
  return found;
}

// Bytes that differ at every position of a chunk, so that a copy that
// misplaces a chunk is seen.
std::string Pattern(size_t size, char seed) {
  std::string bytes(size, '\0');
  // Since 7 and 251 share no factor, the value repeats only every 251 bytes. 1 MiB leaves
  // remainder 149 modulo 251, so a chunk shifted by a MiB reads differently.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + (i * 7) % 251);
  return bytes;
}

// Answers true from the first report at or past a percentage on.
class StopAtPercent : public IXpFileOpProgressObserver {
 public:
  explicit StopAtPercent(double at) : at_(at) {}
  // A true answer stops the copy: at 50 the copy ends with kXpErrStopped, and at 1000 it never
  // fires.
  bool OnFileOpProgress(double reported) override { return reported >= at_; }

 private:
  double at_;
};

// Runs an action at the first report at or past a percentage.
class ActAtPercent : public IXpFileOpProgressObserver {
 public:
  ActAtPercent(double at, std::function<void()> action) : at_(at), action_(std::move(action)) {}
  bool OnFileOpProgress(double reported) override {
    // The action is dropped after it runs, so it runs once. Returning false lets the copy go on.
    if (reported >= at_ && action_) {
      action_();
      action_ = nullptr;
    }
    return false;
  }

 private:
  double at_;
  std::function<void()> action_;
};

struct stat StatOf(const fs::path& path) {
  struct stat info {};
  // Stats through XpSysCalls::Posix(). A failure is reported by the EXPECT and yields the zeroed
  // struct.
  EXPECT_EQ(XpSysCalls::Posix().Stat(path.c_str(), &info), 0) << path;
  return info;
}

// A file of size bytes that holds data only at [dataAt, dataAt + data.size()).
void MakeSparse(const fs::path& path, uint64_t size, uint64_t dataAt, const std::string& data) {
  XpSysCalls& calls = XpSysCalls::Posix();
  const int fd = calls.Open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // ftruncate sets the full size with no data written, and only the pwrite range receives bytes.
  // The ASSERTs return from this void function on the first failure.
  ASSERT_EQ(calls.Ftruncate(fd, static_cast<off_t>(size)), 0);
  ASSERT_EQ(calls.Pwrite(fd, data.data(), data.size(), static_cast<off_t>(dataAt)),
            static_cast<ssize_t>(data.size()));
  ASSERT_EQ(calls.Close(fd), 0);
}

std::string ReadAt(const fs::path& path, uint64_t offset, size_t count) {
  XpSysCalls& calls = XpSysCalls::Posix();
  std::string bytes(count, '\0');
  const int fd = calls.Open(path.c_str(), O_RDONLY, 0);
  EXPECT_GE(fd, 0);
  const ssize_t got = calls.Pread(fd, bytes.data(), count, static_cast<off_t>(offset));
  EXPECT_EQ(calls.Close(fd), 0);
  // A short read shrinks the result, and a failed one (-1) empties it, so comparisons fail instead
  // of seeing leftover zeros.
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return bytes;
}

class FileTransferFixture : public testsupport::HermeticTest {
 protected:
  // The folder the tests write in, empty at first.
  fs::path Work() const { return Dir("work"); }
  // Writes content to Work()/name and returns that path.
  fs::path File(const std::string& name, const std::string& content) {
    const fs::path path = Work() / name;
    WriteBytes(path, content);
    return path;
  }
  testsupport::FaultInjection faults_;
};
using XpFileTransfer = FileTransferFixture;

// Each way of copying a file onto a path.
struct Copier {
  const char* name;
  // Takes the source, the destination and an observer, and returns the function's XpResult, so
  // each test can loop over both copiers.
  std::function<XpResult(const fs::path&, const fs::path&, IXpFileOpProgressObserver*)> copy;
};

const Copier kCopiers[] = {
    {"XpCopyFileWithProgress",
     [](const fs::path& source, const fs::path& destination, IXpFileOpProgressObserver* observer) {
       return XpCopyFileWithProgress(ToXp(source), ToXp(destination), observer);
     }},
    {"XpCopyFileData",
     [](const fs::path& source, const fs::path& destination, IXpFileOpProgressObserver* observer) {
       // XpCopyFileData copies from an already open XpFile. This copier opens the source, copies,
       // and checks that Close succeeds. A source that cannot be opened gives kXpErrOpenFailed.
       XpSharedPtr<XpAbstractFile> file(new XpFile(ToXp(source)));
       if (file->Open(kXpOpenRead) != kXpOk) return kXpErrOpenFailed;
       const XpResult result = XpCopyFileData(file, ToXp(destination), observer);
       EXPECT_EQ(file->Close(), kXpOk);
       return result;
     }},
};

TEST_F(XpFileTransfer, ACopyThatFailsMidwayLeavesTheOldDestinationAndNoTemporary) {
  // The source is 20 MiB, so a 10 MiB limit stops the copy halfway.
  const fs::path source = File("new.bin", Pattern(20 * kMiB, 'n'));
  const fs::path destination = Work() / "photo.jpg";
  struct Case {
    const char* name;
    double stopAt;  // 0: no stop
    int error;      // 0: no fault
    XpResult result;
  };
  // A device error reads as "file not found", as it did before the copy
  // went through a temporary file.
  const Case cases[] = {{"stopped at 50 %", 50.0, 0, kXpErrStopped},
                        {"disk full", 0.0, ENOSPC, kXpErrDiskFull},
                        {"card pulled", 0.0, ENODEV, kXpErrFileNotFound}};
  for (const Copier& copier : kCopiers) {
    for (const Case& c : cases) {
      const std::string label = std::string(copier.name) + ", " + c.name;
      // Every round restores kOld and clears the rules, so rounds do not affect each other.
      WriteBytes(destination, kOld);
      faults_.Clear();
      if (c.error != 0) {
        // Only writes to paths with the destination's temporary prefix fail, after 10 MiB. The
        // destination itself is never written.
        faults_.Add(Fault(SysCall::kWrite, TempPrefix(destination)).Errno(c.error).AfterBytes(10 * kMiB));
      }
      // A stop point of 1000 % is never reached, so in the error rows the observer never stops the
      // copy.
      StopAtPercent observer(c.stopAt > 0 ? c.stopAt : 1000.0);
      XpResult result = copier.copy(source, destination, &observer);
      // XpCopyFileData keeps device errors as they are.
      if (std::string(copier.name) == "XpCopyFileData" && c.error == ENODEV) {
        EXPECT_EQ(result, kXpErrDeviceNotReady) << label;
      } else {
        EXPECT_EQ(result, c.result) << label;
      }
      EXPECT_EQ(ReadBytes(destination), kOld) << label;
      // Exactly these two names must remain: no temporary file and no extra copy.
      EXPECT_EQ(NamesIn(Work()), (std::set<std::string>{"new.bin", "photo.jpg"})) << label;
    }
  }
}

TEST_F(XpFileTransfer, AMoveAcrossFileSystemsThatFailsKeepsBothFiles) {
  const std::string bytes = Pattern(3 * kMiB, 'm');
  const fs::path source = File("src.bin", bytes);
  const fs::path destination = File("dst.bin", kOld);
  // The rename fails with EXDEV, so the move has to copy, and the copy's temporary runs out of
  // room after 1 MiB of 3. The move reports kXpErrDiskFull, keeps the source, leaves kOld in place
  // and removes its temporary.
  faults_.Add(Fault(SysCall::kRename, source.string()).Errno(EXDEV));
  faults_.Add(Fault(SysCall::kWrite, TempPrefix(destination)).Errno(ENOSPC).AfterBytes(kMiB));
  EXPECT_EQ(XpMoveFileWithProgress(ToXp(source), ToXp(destination), nullptr), kXpErrDiskFull);
  EXPECT_EQ(ReadBytes(source), bytes);
  EXPECT_EQ(ReadBytes(destination), kOld);
  EXPECT_TRUE(Temporaries(Work()).empty());
}

TEST_F(XpFileTransfer, ACopyKilledAtAnyMomentLeavesTheOldOrAWholeNewFileKill) {
  constexpr int kKills = 10;
  const std::string first = Pattern(50 * kMiB, 'a');
  const std::string second = Pattern(50 * kMiB, 'b');
  const fs::path a = File("a.bin", first);
  const fs::path b = File("b.bin", second);
  const fs::path destination = Work() / "photo.jpg";
  std::random_device seeds;
  // The seed goes into every failure message so that a run's kill times can be repeated.
  const unsigned seed = seeds();
  std::mt19937 random(seed);
  // Each kill comes between 0 and 400 ms after the child reports ready.
  std::uniform_int_distribution<int> moment(0, 400);
  for (int kill = 0; kill < kKills; ++kill) {
    WriteBytes(destination, kOld);
    // Temporaries already present are noted, so that only this round's leftovers are counted.
    const std::set<std::string> before = Temporaries(Work());
    testsupport::ForkedChild child;
    // The child copies the two sources over the destination in turn until
    // it is killed.
    ASSERT_TRUE(child.Start([&](testsupport::ChildChannel& channel) {
      channel.SignalReady();
      for (int turn = 0;; ++turn) {
        const fs::path& source = turn % 2 == 0 ? a : b;
        // The child alternates between two different 50 MiB sources and ends with 1 if a copy
        // fails. Only the kill stops it otherwise.
        if (XpCopyFileWithProgress(ToXp(source), ToXp(destination), nullptr) != kXpOk) return 1;
      }
    }));
    // The delay is counted from the moment the child is about to copy.
    ASSERT_TRUE(child.WaitReady());
    const int delay = moment(random);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    child.Kill();
    EXPECT_EQ(child.Wait(), -1) << "the copy failed before the kill";
    const std::string content = ReadBytes(destination);
    // The destination must hold kOld or one of the two whole sources, never a mix or a partial
    // file.
    const bool whole = content == kOld || content == first || content == second;
    EXPECT_TRUE(whole) << "seed " << seed << ", kill " << kill << " after " << delay
                       << " ms: " << content.size() << " bytes";
    std::set<std::string> left;
    for (const std::string& name : Temporaries(Work())) {
      if (before.count(name) == 0) left.insert(name);
    }
    // At most one new temporary may remain: the one the killed copy was writing.
    EXPECT_LE(left.size(), 1u) << "seed " << seed << ", kill " << kill;
  }
  // A minute later the next copy into the folder clears what the kills
  // left.
  testsupport::AgedFiles aged(".kavotmp-", std::chrono::seconds(120));
  // The copy goes to next.bin, a different destination, yet it must still clear the earlier
  // leftovers in the folder.
  ASSERT_EQ(XpCopyFileWithProgress(ToXp(a), ToXp(Work() / "next.bin"), nullptr), kXpOk);
  EXPECT_TRUE(Temporaries(Work()).empty());
}

TEST_F(XpFileTransfer, ASparseFileKeepsItsHolesWithOrWithoutCopyRange) {
  const std::string data = Pattern(kMiB, 's');
  // 1 MiB of data sits at 512 MiB inside a 1 GiB file.
  const uint64_t dataAt = 512 * kMiB;
  const fs::path source = Work() / "sparse.img";
  MakeSparse(source, kGiB, dataAt, data);
  const struct {
    const char* name;
    int copyRangeError;  // 0: copy_file_range as the kernel offers it
  } cases[] = {{"copy range", 0}, {"reads and writes", EXDEV}};
  for (const auto& c : cases) {
    faults_.Clear();
    // The rule has an empty path prefix.
    if (c.copyRangeError != 0) faults_.Add(Fault(SysCall::kCopyFileRange, "").Errno(c.copyRangeError));
    const fs::path destination = Work() / (std::string(c.name) + ".img");
    RecordingObserver observer;
    ASSERT_EQ(XpCopyFileWithProgress(ToXp(source), ToXp(destination), &observer), kXpOk) << c.name;
    const struct stat copied = StatOf(destination);
    EXPECT_EQ(static_cast<uint64_t>(copied.st_size), kGiB) << c.name;
    // 512-byte blocks: a few MiB at most, where the data alone is 1 MiB.
    EXPECT_LE(static_cast<uint64_t>(copied.st_blocks) * 512, 4 * kMiB) << c.name;
    EXPECT_EQ(ReadAt(destination, dataAt, data.size()), data) << c.name;
    // The 4 KiB just before the data and the last 4 KiB of the file must read as zeros.
    EXPECT_EQ(ReadAt(destination, dataAt - 4096, 4096), std::string(4096, '\0')) << c.name;
    EXPECT_EQ(ReadAt(destination, kGiB - 4096, 4096), std::string(4096, '\0')) << c.name;
    ASSERT_FALSE(observer.reports.empty()) << c.name;
    // Progress must end at exactly 100 and never go down.
    EXPECT_EQ(observer.reports.back(), 100.0) << c.name;
    EXPECT_TRUE(std::is_sorted(observer.reports.begin(), observer.reports.end())) << c.name;
  }
}

// A copy takes the bytes the source had when it was opened: one that grows
// or shrinks meanwhile (a file still being written, a device) is refused,
// by both ways of copying, and nothing is published.
TEST_F(XpFileTransfer, ASourceWhoseSizeMovesDuringTheCopyIsRefused) {
  const size_t size = 2 * kMiB + kMiB / 2;
  for (const Copier& copier : kCopiers) {
    // The new sizes are one byte more than 2.5 MiB, 3 MiB and 0.5 MiB. A one-byte growth must be
    // caught just like a large growth or a shrink.
    for (const uintmax_t newSize : {uintmax_t{size + 1}, uintmax_t{3 * kMiB}, uintmax_t{kMiB / 2}}) {
      SCOPED_TRACE(std::string(copier.name) + " to " + std::to_string(newSize));
      const fs::path source = File("growing.bin", Pattern(size, 'g'));
      const fs::path destination = Work() / "copy.bin";
      // The resize happens at the first report at or past 30 %, while the copy is still running.
      ActAtPercent resize(30.0, [&] { fs::resize_file(source, newSize); });
      XpClearSysFailure();
      // The copy must fail with kXpErrCopyFailed, publish nothing, and leave no temporary.
      EXPECT_EQ(copier.copy(source, destination, &resize), kXpErrCopyFailed);
      EXPECT_FALSE(fs::exists(destination));
      EXPECT_TRUE(Temporaries(Work()).empty());
      EXPECT_NE(XpDescribeSysFailure(XpLastSysFailure()).find("changed size while it was copied"),
                std::string::npos)
          << XpDescribeSysFailure(XpLastSysFailure());
    }
  }
}

TEST_F(XpFileTransfer, WithoutCopyRangeTheBytesAndReportsAreTheSame) {
  const std::string bytes = Pattern(2 * kMiB + kMiB / 2, 'p');
  const fs::path source = File("photo.jpg", bytes);
  // 0 lets copy_file_range run, while each errno forces the fallback. All four rounds must give
  // the same bytes and reports.
  for (int error : {0, ENOSYS, EXDEV, EOPNOTSUPP}) {
    faults_.Clear();
    if (error != 0) faults_.Add(Fault(SysCall::kCopyFileRange, "").Errno(error));
    const fs::path destination = Work() / ("copy" + std::to_string(error));
    RecordingObserver observer;
    ASSERT_EQ(XpCopyFileWithProgress(ToXp(source), ToXp(destination), &observer), kXpOk) << error;
    EXPECT_EQ(ReadBytes(destination), bytes) << error;
    // For 2.5 MiB, 1 MiB is 40 % and 2 MiB is 80 %, then the end gives 100.
    EXPECT_EQ(observer.reports, (std::vector<double>{40.0, 80.0, 100.0})) << error;
  }
}

TEST_F(XpFileTransfer, ANoReplaceCopyNeverReplacesAFileEvenOneThatAppearsMidway) {
  const fs::path source = File("new.bin", Pattern(4 * kMiB, 'n'));
  const fs::path existing = File("taken.bin", kOld);
  // The fourth argument true asks for no replacement: an existing destination gives
  // kXpErrAlreadyExists and keeps kOld.
  EXPECT_EQ(XpCopyFileWithProgress(ToXp(source), ToXp(existing), nullptr, true),
            kXpErrAlreadyExists);
  EXPECT_EQ(ReadBytes(existing), kOld);

  const fs::path appearing = Work() / "appearing.bin";
  // The destination name appears at 50 %. The copy must still refuse at the end, leaving "theirs",
  // and the folder must end up with only the three names.
  ActAtPercent observer(50.0, [&] { WriteBytes(appearing, "theirs"); });
  EXPECT_EQ(XpCopyFileWithProgress(ToXp(source), ToXp(appearing), &observer, true),
            kXpErrAlreadyExists);
  EXPECT_EQ(ReadBytes(appearing), "theirs");
  EXPECT_EQ(NamesIn(Work()), (std::set<std::string>{"appearing.bin", "new.bin", "taken.bin"}));
}

TEST_F(XpFileTransfer, CopyIntoFolderTakesTheNextFreeNameWhenOneIsTakenMidway) {
  const std::string bytes = Pattern(kMiB, 'i');
  const fs::path source = File("IMG_0001.JPG", bytes);
  const fs::path folder = Dir("DCIM");
  WriteBytes(folder / "IMG_0001.JPG", kOld);
  XpSharedPtr<XpAbstractFile> file(new XpFile(ToXp(source)));
  ASSERT_EQ(file->Open(kXpOpenRead), kXpOk);
  // IMG_0001 (2).JPG is free when the copy begins and taken before it ends.
  ActAtPercent observer(100.0, [&] { WriteBytes(folder / "IMG_0001 (2).JPG", "theirs"); });
  XpString placed;
  // IMG_0001.JPG is taken, so the copy aims at "(2)". When "(2)" appears at 100 %, the copy takes
  // "(3)" and returns that path in placed.
  ASSERT_EQ(XpCopyFileIntoFolder(file, ToXp(folder), true, &observer, &placed), kXpOk);
  EXPECT_EQ(file->Close(), kXpOk);
  EXPECT_EQ(placed, ToXp(folder / "IMG_0001 (3).JPG"));
  EXPECT_EQ(ReadBytes(folder / "IMG_0001 (3).JPG"), bytes);
  EXPECT_EQ(ReadBytes(folder / "IMG_0001 (2).JPG"), "theirs");
  EXPECT_EQ(ReadBytes(folder / "IMG_0001.JPG"), kOld);
  EXPECT_TRUE(Temporaries(folder).empty());
}

}  // namespace

// Records the ranges whose writeback was started, per descriptor's path.
class WritebackRecorder : public XpSysCallsWrapper {
 public:
  // The recorder installs itself over the current table when created and puts its target back when
  // destroyed, so it records only while it is alive.
  WritebackRecorder() : XpSysCallsWrapper(XpSysCalls::Current()) { XpSysCalls::Install(this); }
  ~WritebackRecorder() override { XpSysCalls::Install(&Target()); }

  int SyncFileRange(int fd, off_t offset, off_t count, unsigned int flags) override {
    // Every hint must only start writeback (SYNC_FILE_RANGE_WRITE), never wait for it.
    EXPECT_EQ(flags, static_cast<unsigned int>(SYNC_FILE_RANGE_WRITE));
    ranges.emplace_back(offset, count);
    // The call is forwarded, so a refusal set in faults_ still reaches the copy.
    return Target().SyncFileRange(fd, offset, count, flags);
  }

  std::vector<std::pair<off_t, off_t>> ranges;
};

TEST_F(XpFileTransfer, CopiesStartTheWritebackOfEveryByteAndARefusedHintChangesNothing) {
  const std::string bytes = Pattern(2 * kMiB + kMiB / 2, 'w');
  const fs::path source = File("photo.jpg", bytes);
  for (const Copier& copier : kCopiers) {
    for (int refusal : {0, EINVAL, EIO}) {
      const std::string label = std::string(copier.name) + ", refusal " + std::to_string(refusal);
      faults_.Clear();
      // The hint is refused with EINVAL or EIO. The copy must still succeed with the same bytes.
      if (refusal != 0) faults_.Add(Fault(SysCall::kSyncFileRange, "").Errno(refusal));
      const fs::path destination = Work() / "copy.jpg";
      std::error_code ignored;
      // The error code absorbs a missing destination on the first round.
      fs::remove(destination, ignored);
      WritebackRecorder recorder;
      ASSERT_EQ(copier.copy(source, destination, nullptr), kXpOk) << label;
      EXPECT_EQ(ReadBytes(destination), bytes) << label;
      // The hinted ranges follow each other from 0 to the end of the copy.
      off_t covered = 0;
      // The ranges must join end to end from 0 to 2.5 MiB, so every byte is hinted once, in order.
      for (const auto& [offset, count] : recorder.ranges) {
        EXPECT_EQ(offset, covered) << label;
        covered = offset + count;
      }
      EXPECT_EQ(covered, static_cast<off_t>(bytes.size())) << label;
    }
  }
}
