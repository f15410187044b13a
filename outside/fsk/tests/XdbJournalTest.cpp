/*
 * Tests the journal's encoder and decoder, and the journaled folder that holds a folder's file
 * changes in memory until a flush. The tests reach the folder only through the runtime's file
 * calls (Put, Get, Cut and the Fsk calls). They then compare what lies on disk, read directly with
 * std::filesystem and streams, against snapshots: initial_, taken by Remember before changes, and
 * Changed(), the state after MakeChanges. Failures are injected per system call and path, syncs
 * are traced by SyncRecorder, and crashes come from killing a forked child at a flush stage or at
 * a random moment. After a crash, a fresh mount must find the old state or the new one whole.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fsk/FskFile.h"
#include "outside/fsk/dbmanager/XdbJournal.h"
#include "outside/fsk/dbmanager/XdbJournaledFolder.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/result/XpResultTranslation.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/testsupport/ForkedChild.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/testsupport/MediumWaits.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Snapshot = std::map<std::string, Bytes>;
using testsupport::Fault;
using testsupport::SysCall;
using Journal = ::XdbJournal;

// Text to bytes with no terminating zero, so "alpha" gives five bytes.
Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Reads straight from the disk, past the runtime's file calls, so it shows what a flush has
// written rather than what the mounted folder holds in memory. A file that cannot be opened gives
// an empty vector.
Bytes ReadDisk(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes past the mounted folder, truncating first; used to set up files before a mount, or to
// change them behind the folder's back.
void WriteDisk(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Maps each top-level entry's file name to its bytes on disk. The map is ordered, so two snapshots
// compare equal exactly when the same names hold the same contents.
Snapshot SnapshotOf(const fs::path& folder) {
  Snapshot snapshot;
  for (const auto& entry : fs::directory_iterator(folder)) {
    snapshot[entry.path().filename().string()] = ReadDisk(entry.path());
  }
  return snapshot;
}

// Writes bytes at offset of path through the runtime's file calls.
int32_t Put(const std::string& path, int64_t offset, const Bytes& bytes) {
  FskFile file = nullptr;
  int32_t result = FskFileOpen(path.c_str(), kFskFilePermissionReadWrite, &file);
  if (result != 0) {
    return result;
  }
  // The seek and write run only while the previous step succeeded, but the close runs in any case.
  result = FskFileSetPosition(file, offset);
  if (result == 0) {
    result = FskFileWrite(file, bytes.size(), bytes.data(), nullptr);
  }
  int32_t closed = FskFileClose(file);
  // The first failure wins: an open, seek or write error is returned before the close's result.
  return result != 0 ? result : closed;
}

// The whole file at path through the runtime's file calls; empty with
// *error set when it cannot be read.
Bytes Get(const std::string& path, int32_t* error = nullptr) {
  FskFile file = nullptr;
  int32_t result = FskFileOpen(path.c_str(), kFskFilePermissionReadOnly, &file);
  Bytes bytes;
  int64_t size = 0;
  if (result == 0) {
    result = FskFileGetSize(file, &size);
  }
  if (result == 0) {
    bytes.resize(static_cast<size_t>(size));
    // A zero-length read is skipped, so an empty file gives empty bytes with a zero error.
    result = size == 0 ? 0 : FskFileRead(file, bytes.size(), bytes.data(), nullptr);
  }
  (void)FskFileClose(file);
  // error receives the result of the first call that failed (open, size or read), or zero.
  if (error != nullptr) {
    *error = result;
  }
  // On failure any partly read bytes are dropped. A missing file and an empty one both give
  // Bytes(), and only the error value tells them apart.
  return result == 0 ? bytes : Bytes();
}

// Sets the file's size through the runtime, shrinking or growing it. Closing is attempted even
// after a failed open, and its result is ignored, so only the open or resize result is returned.
int32_t Cut(const std::string& path, int64_t size) {
  FskFile file = nullptr;
  int32_t result = FskFileOpen(path.c_str(), kFskFilePermissionReadWrite, &file);
  if (result == 0) {
    result = FskFileSetSize(file, size);
  }
  (void)FskFileClose(file);
  return result;
}

// Shares its name with the journal class, which is why the alias Journal names ::XdbJournal for
// use inside the test bodies. SetUp writes three files; MakeChanges never touches X.DAT, so tests
// use it to show that a flush leaves an unchanged file unwritten.
class XdbJournal : public testsupport::HermeticTest {
 protected:
  void SetUp() override {
    HermeticTest::SetUp();
    folder_ = Dir("DBFILES");
    WriteDisk(folder_ / "A.DAT", BytesOf("alpha"));
    WriteDisk(folder_ / "C.DAT", BytesOf("gamma"));
    WriteDisk(folder_ / "X.DAT", BytesOf("not ours"));
  }

  // Joins a name onto the folder as a string, the form the runtime's file calls take.
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  // Changes A (in place and grown), makes B, removes C.
  void MakeChanges() {
    // Writing "LPHA and more" at offset 1 over "alpha" keeps the first 'a' and grows the file from
    // 5 to 14 bytes, giving "aLPHA and more". An ASSERT here returns only from this helper, not
    // from the calling test.
    ASSERT_EQ(Put(Path("A.DAT"), 1, BytesOf("LPHA and more")), 0);
    // B.DAT is created empty and then written, so the flush has to record a new file as well as
    // its bytes.
    ASSERT_EQ(FskFileCreate(Path("B.DAT").c_str()), 0);
    ASSERT_EQ(Put(Path("B.DAT"), 0, BytesOf("beta")), 0);
    ASSERT_EQ(FskFileDelete(Path("C.DAT").c_str()), 0);
  }

  // Built from initial_, so Remember must run before MakeChanges. X.DAT and any other file keep
  // their initial bytes.
  Snapshot Changed() const {
    Snapshot expected = initial_;
    expected["A.DAT"] = BytesOf("aLPHA and more");
    expected["B.DAT"] = BytesOf("beta");
    expected.erase("C.DAT");
    return expected;
  }

  // Reads the disk, so it must be called while the disk still holds the state the test treats as
  // before.
  void Remember() { initial_ = SnapshotOf(folder_); }

  fs::path folder_;
  Snapshot initial_;
};

TEST_F(XdbJournal, EncodeDecodeRoundTrip) {
  // The three changes cover a file with two separate ranges inside its size, a removal, and an
  // empty file with no ranges; decoding must give back equal changes.
  std::vector<Journal::Change> changes = {
      {"A.DAT", false, 10, {{0, BytesOf("abc")}, {7, BytesOf("xyz")}}},
      {"GONE.IND", true, 0, {}},
      {"EMPTY.BLK", false, 0, {}},
  };
  std::vector<Journal::Change> decoded;
  ASSERT_TRUE(Journal::Decode(Journal::Encode(changes), &decoded));
  EXPECT_EQ(decoded, changes);
}

// Every journal short of complete, or damaged, is refused whole.
TEST_F(XdbJournal, DecodeRefusesIncompleteAndDamagedJournals) {
  std::vector<Journal::Change> changes = {{"A.DAT", false, 6, {{2, BytesOf("wxyz")}}}};
  Bytes good = Journal::Encode(changes);
  std::vector<Journal::Change> decoded;
  // Every proper prefix, the empty one included, must be refused.
  for (size_t length = 0; length < good.size(); ++length) {
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_FALSE(Journal::Decode(cut, &decoded)) << "cut at " << length;
  }
  // Then each single byte, flipped by 0x40, must be refused.
  for (size_t at = 0; at < good.size(); ++at) {
    Bytes flipped = good;
    flipped[at] ^= 0x40;
    EXPECT_FALSE(Journal::Decode(flipped, &decoded)) << "byte " << at;
    // A refused decode leaves the output empty, so no caller gets part of a journal.
    EXPECT_TRUE(decoded.empty());
  }
  struct Case {
    const char* label;
    Journal::Change change;
  };
  // These encode here but must not decode: names that leave the folder, reach below it or name
  // nothing, and a range whose end (1 + 3 = 4) passes the file size of 2. The decoder is the gate
  // for them.
  const Case unsafe[] = {
      {"parent", {"..", false, 0, {}}},
      {"below", {"SUB/A.DAT", false, 0, {}}},
      {"absolute", {"/etc/passwd", true, 0, {}}},
      {"empty", {"", true, 0, {}}},
      {"range past size", {"A.DAT", false, 2, {{1, BytesOf("abc")}}}},
  };
  for (const Case& c : unsafe) {
    EXPECT_FALSE(Journal::Decode(Journal::Encode({c.change}), &decoded)) << c.label;
  }
}

// Each file named is held to its own bound; the largest journal of one
// flush within the bounds is each file whole, in ranges of a page at most.
TEST_F(XdbJournal, EachFileIsHeldToItsOwnBound) {
  // Each file has its own largest size. A.DAT decodes at 10000 but not at 10001. B.DAT at 21 is
  // refused although 21 is under A's bound. C.DAT is refused as unnamed, and removing a named file
  // decodes.
  const Journal::Bounds bounds{{{"A.DAT", 10000}, {"B.DAT", 20}}};
  struct Case {
    const char* label;
    Journal::Change change;
    bool decodes;
  };
  const Case cases[] = {
      {"at its bound", {"A.DAT", false, 10000, {}}, true},
      {"past its bound", {"A.DAT", false, 10001, {}}, false},
      {"past its own bound, within another's", {"B.DAT", false, 21, {}}, false},
      {"a file not named", {"C.DAT", false, 1, {}}, false},
      {"a named file removed", {"B.DAT", true, 0, {}}, true},
  };
  for (const Case& c : cases) {
    std::vector<Journal::Change> decoded;
    EXPECT_EQ(Journal::Decode(Journal::Encode({c.change}), &decoded, bounds), c.decodes) << c.label;
  }
  // The largest journal writes each bounded file whole in 4096-byte ranges. A.DAT's 10000 bytes
  // give ranges at 0, 4096 and 8192, the last 1808 long, and B.DAT's 20 give one range. Its
  // encoded size must equal LargestJournal exactly, so that figure is the real size, not just an
  // upper limit.
  constexpr int64_t kPage = 4096;
  std::vector<Journal::Change> largest;
  for (const auto& [name, size] : bounds.files) {
    Journal::Change change{name, false, size, {}};
    for (int64_t at = 0; at < size; at += kPage) {
      change.ranges.push_back({at, Bytes(static_cast<size_t>(std::min(kPage, size - at)), 'x')});
    }
    largest.push_back(change);
  }
  EXPECT_EQ(static_cast<int64_t>(Journal::Encode(largest).size()), Journal::LargestJournal(bounds.files, kPage));
}

TEST_F(XdbJournal, ChangesStayInMemoryUntilFlush) {
  Remember();
  XdbJournaledFolder folder;
  ASSERT_EQ(folder.Mount(folder_.string()), kXpOk);
  MakeChanges();
  // Reads through the runtime already see the changes (A grown, B present, C gone), while the disk
  // below still equals initial_.
  EXPECT_EQ(Get(Path("A.DAT")), BytesOf("aLPHA and more"));
  EXPECT_EQ(Get(Path("B.DAT")), BytesOf("beta"));
  int32_t error = 0;
  Get(Path("C.DAT"), &error);
  EXPECT_NE(error, 0);
  EXPECT_TRUE(folder.HasChanges());
  EXPECT_EQ(SnapshotOf(folder_), initial_);

  // Only the flush puts the changes on disk, and afterwards HasChanges is false again.
  ASSERT_EQ(folder.Flush(), kXpOk);
  EXPECT_EQ(SnapshotOf(folder_), Changed());
  EXPECT_FALSE(folder.HasChanges());
}

// A folder that is not journaled is written in place by the flush, with no
// journal ever made and no wait for the medium; a flush with nothing new
// writes nothing.
TEST_F(XdbJournal, WithoutAJournalAFlushWritesInPlaceAndWaitsForNothing) {
  Remember();
  XdbJournaledFolder folder;
  // Set before Mount, so that this mount writes in place.
  folder.SetJournaled(false);
  ASSERT_EQ(folder.Mount(folder_.string()), kXpOk);
  MakeChanges();
  EXPECT_EQ(SnapshotOf(folder_), initial_);
  // Made after the changes and before both flushes; the test expects it to record nothing across
  // them.
  testsupport::MediumWaits waits;
  std::vector<std::string> stages;
  folder.SetStageHook([&stages](const char* stage) { stages.emplace_back(stage); });

  ASSERT_EQ(folder.Flush(), kXpOk);
  EXPECT_EQ(SnapshotOf(folder_), Changed());
  EXPECT_FALSE(folder.HasChanges());
  EXPECT_FALSE(folder.LastCompletion().pending);
  // The journal stage never fires, yet the flush still reaches its final stage, "applied-all".
  EXPECT_EQ(std::count(stages.begin(), stages.end(), "journal-written"), 0);
  EXPECT_EQ(stages.back(), "applied-all");
  // A second flush with nothing new leaves the disk as the first flush left it.
  ASSERT_EQ(folder.Flush(), kXpOk);
  EXPECT_EQ(SnapshotOf(folder_), Changed());
  EXPECT_EQ(waits.Count(), 0u) << ::testing::PrintToString(waits.Entries());
}

TEST_F(XdbJournal, ShrinkingAndGrowingAcrossPagesIsWrittenExactly) {
  // Three pages and 100 bytes, with byte i set to i*7 mod 256, so a misplaced byte shows. The
  // write straddles the first page boundary, two bytes on each side.
  Bytes big(3 * XdbJournaledFolder::kPageSize + 100);
  for (size_t i = 0; i < big.size(); ++i) {
    big[i] = static_cast<uint8_t>(i * 7);
  }
  WriteDisk(folder_ / "BIG.DAT", big);
  XdbJournaledFolder folder;
  // The trailing slash is accepted as the same folder.
  ASSERT_EQ(folder.Mount(folder_.string() + "/"), kXpOk);
  ASSERT_EQ(Put(Path("BIG.DAT"), XdbJournaledFolder::kPageSize - 2, BytesOf("abcd")), 0);
  // The cut drops into the third page at two pages plus 5; growing back to two pages plus 50 must
  // read zeros in the regrown part, not the old pattern.
  ASSERT_EQ(Cut(Path("BIG.DAT"), 2 * XdbJournaledFolder::kPageSize + 5), 0);
  ASSERT_EQ(Cut(Path("BIG.DAT"), 2 * XdbJournaledFolder::kPageSize + 50), 0);
  Bytes expected = Get(Path("BIG.DAT"));
  ASSERT_EQ(expected.size(), 2 * XdbJournaledFolder::kPageSize + 50);
  EXPECT_EQ(expected[2 * XdbJournaledFolder::kPageSize + 10], 0);
  ASSERT_EQ(folder.Flush(), kXpOk);
  // The flush must write exactly what the runtime read back before it.
  EXPECT_EQ(ReadDisk(folder_ / "BIG.DAT"), expected);
}

TEST_F(XdbJournal, UnmountWithoutFlushDropsChanges) {
  Remember();
  {
    XdbJournaledFolder folder;
    ASSERT_EQ(folder.Mount(folder_.string()), kXpOk);
    MakeChanges();
  }
  // The disk is untouched, and once unmounted the runtime reads the old A.DAT again.
  EXPECT_EQ(SnapshotOf(folder_), initial_);
  EXPECT_EQ(Get(Path("A.DAT")), BytesOf("alpha"));
}

TEST_F(XdbJournal, FlushWithoutChangesWritesNothing) {
  XdbJournaledFolder folder;
  ASSERT_EQ(folder.Mount(folder_.string()), kXpOk);
  // A.DAT is read in first, so the folder holds a file it could write back.
  EXPECT_EQ(Get(Path("A.DAT")), BytesOf("alpha"));
  testsupport::FaultInjection faults;
  // Every write, open-for-writing and unlink under the folder fails with EIO from here on. The
  // flush must still succeed and reach none of them.
  int writes = faults.Add(Fault(SysCall::kWrite, folder_.string()).Errno(EIO));
  int opens = faults.Add(Fault(SysCall::kOpen, folder_.string()).Errno(EIO).ForWriting());
  int unlinks = faults.Add(Fault(SysCall::kUnlink, folder_.string()).Errno(EIO));
  EXPECT_EQ(folder.Flush(), kXpOk);
  EXPECT_EQ(faults.Hits(writes) + faults.Hits(opens) + faults.Hits(unlinks), 0);
}

TEST_F(XdbJournal, FlushRefusedWhenNothingIsMounted) {
  XdbJournaledFolder folder;
  // A flush before any mount is refused as not open. Mounting a regular file or a missing path
  // fails and leaves nothing mounted.
  EXPECT_EQ(folder.Flush(), kXpErrNotOpen);
  EXPECT_NE(folder.Mount((folder_ / "A.DAT").string()), kXpOk);
  EXPECT_NE(folder.Mount((folder_ / "MISSING").string()), kXpOk);
  EXPECT_FALSE(folder.IsMounted());
}

TEST_F(XdbJournal, ReadOnlyHandlesAndPathsOutsideThePlainFilesAreRefused) {
  fs::create_directory(folder_ / "SUB");
  WriteDisk(folder_ / "SUB" / "IN.DAT", BytesOf("inner"));
  XdbJournaledFolder folder;
  ASSERT_EQ(folder.Mount(folder_.string()), kXpOk);
  FskFile file = nullptr;
  ASSERT_EQ(FskFileOpen(Path("A.DAT").c_str(), kFskFilePermissionReadOnly, &file), 0);
  // A read-only handle refuses both writes and resizes, and still closes cleanly.
  EXPECT_NE(FskFileWrite(file, 1, "z", nullptr), 0);
  EXPECT_NE(FskFileSetSize(file, 0), 0);
  EXPECT_EQ(FskFileClose(file), 0);
  int32_t error = 0;
  // Files below a subfolder, the subfolder itself and the journal's own name cannot be read
  // through the mounted folder.
  for (const char* name : {"SUB/IN.DAT", "SUB", "XDB.JNL"}) {
    Get(Path(name), &error);
    EXPECT_NE(error, 0) << name;
  }
  // Creating the journal's name, or a file that already exists, fails, and none of these attempts
  // counts as a change.
  EXPECT_NE(FskFileCreate(Path("XDB.JNL").c_str()), 0);
  EXPECT_NE(FskFileCreate(Path("A.DAT").c_str()), 0);
  EXPECT_FALSE(folder.HasChanges());
}

TEST_F(XdbJournal, RemovedThenCreatedFileIsNewAndOldHandlesDoNotReachIt) {
  XdbJournaledFolder folder;
  ASSERT_EQ(folder.Mount(folder_.string()), kXpOk);
  FskFile old = nullptr;
  // This handle is opened before the delete and stays tied to the removed file.
  ASSERT_EQ(FskFileOpen(Path("A.DAT").c_str(), kFskFilePermissionReadWrite, &old), 0);
  ASSERT_EQ(FskFileDelete(Path("A.DAT").c_str()), 0);
  // A second delete of a name already removed fails.
  EXPECT_NE(FskFileDelete(Path("A.DAT").c_str()), 0);
  ASSERT_EQ(FskFileCreate(Path("A.DAT").c_str()), 0);
  // The old handle's write succeeds but reaches neither the new A.DAT, which reads empty, nor the
  // disk after the flush.
  ASSERT_EQ(FskFileWrite(old, 3, "old", nullptr), 0);
  EXPECT_EQ(FskFileClose(old), 0);
  EXPECT_EQ(Get(Path("A.DAT")), Bytes());
  ASSERT_EQ(Put(Path("A.DAT"), 0, BytesOf("new")), 0);
  ASSERT_EQ(folder.Flush(), kXpOk);
  EXPECT_EQ(ReadDisk(folder_ / "A.DAT"), BytesOf("new"));
}

// Records, for each path, whether its last write came before its last sync.
class SyncRecorder : public XpSysCallsWrapper {
 public:
  // Installs itself as the current system-call layer when built and restores the previous one when
  // destroyed, so its lifetime bounds what it sees. Copies are deleted, since two copies would
  // restore the layer twice. Each override records and then forwards to the wrapped call.
  SyncRecorder() : XpSysCallsWrapper(XpSysCalls::Current()) { previous_ = XpSysCalls::Install(this); }
  ~SyncRecorder() override { XpSysCalls::Install(previous_); }
  SyncRecorder(const SyncRecorder&) = delete;
  SyncRecorder& operator=(const SyncRecorder&) = delete;

  // Remembers the path each descriptor was opened with. A create adds an entry to the parent
  // folder, so it marks that folder written.
  int Open(const char* path, int flags, mode_t mode) override {
    int fd = XpSysCallsWrapper::Open(path, flags, mode);
    if (fd >= 0) {
      paths_[fd] = path;
      if ((flags & O_CREAT) != 0) {
        Dirty(Parent(path));
      }
    }
    return fd;
  }
  int Openat(int dirFd, const char* name, int flags, mode_t mode) override {
    int fd = XpSysCallsWrapper::Openat(dirFd, name, flags, mode);
    if (fd >= 0) {
      // Keyed by the folder descriptor's path plus the name; Key strips trailing slashes so "dir/"
      // and "dir" meet.
      std::string path = Key(PathOf(dirFd)) + "/" + name;
      paths_[fd] = path;
      if ((flags & O_CREAT) != 0) {
        Dirty(Parent(path));
      }
    }
    return fd;
  }
  int Close(int fd) override {
    // Forgotten before closing, since the number can be reused by a later open.
    paths_.erase(fd);
    return XpSysCallsWrapper::Close(fd);
  }
  ssize_t Write(int fd, const void* buffer, size_t count) override {
    // Data writes and size changes mark the file itself.
    Dirty(PathOf(fd));
    return XpSysCallsWrapper::Write(fd, buffer, count);
  }
  ssize_t Pwrite(int fd, const void* buffer, size_t count, off_t offset) override {
    Dirty(PathOf(fd));
    return XpSysCallsWrapper::Pwrite(fd, buffer, count, offset);
  }
  int Ftruncate(int fd, off_t length) override {
    Dirty(PathOf(fd));
    return XpSysCallsWrapper::Ftruncate(fd, length);
  }
  int Unlink(const char* path) override {
    // Removals and renames change folder entries, so they mark the parent folders; the *at forms
    // below mark the folder the descriptor names.
    Dirty(Parent(path));
    return XpSysCallsWrapper::Unlink(path);
  }
  int Rename(const char* from, const char* to, unsigned int flags) override {
    Dirty(Parent(from));
    Dirty(Parent(to));
    return XpSysCallsWrapper::Rename(from, to, flags);
  }
  int Unlinkat(int dirFd, const char* name, int flags) override {
    Dirty(PathOf(dirFd));
    return XpSysCallsWrapper::Unlinkat(dirFd, name, flags);
  }
  int Renameat(int fromDirFd, const char* from, int toDirFd, const char* to, unsigned int flags) override {
    Dirty(PathOf(fromDirFd));
    Dirty(PathOf(toDirFd));
    return XpSysCallsWrapper::Renameat(fromDirFd, from, toDirFd, to, flags);
  }
  int Fsync(int fd) override {
    // Only a successful sync counts. It takes a tick from the same clock as the writes, so "after"
    // is a comparison of ticks: a write at 3 and a sync at 5 give true, and a later write at 6
    // makes it false again.
    int result = XpSysCallsWrapper::Fsync(fd);
    if (result == 0) {
      synced_[Key(PathOf(fd))] = ++clock_;
    }
    return result;
  }

  // Whether path had a sync after its last write (or any sync when it was
  // never written).
  bool SyncedAfterLastWrite(const std::string& path) const {
    auto written = written_.find(Key(path));
    auto synced = synced_.find(Key(path));
    return synced != synced_.end() && (written == written_.end() || synced->second > written->second);
  }
  // True when any write, resize or entry change was seen under the path since the recorder was
  // installed.
  bool Written(const std::string& path) const { return written_.count(Key(path)) != 0; }

 private:
  // Strips trailing slashes but keeps a lone "/".
  static std::string Key(const std::string& path) {
    std::string key = path;
    while (key.size() > 1 && key.back() == '/') {
      key.pop_back();
    }
    return key;
  }
  // Parent of "/d/A.DAT" is "/d"; Dirty applies Key to it.
  static std::string Parent(const std::string& path) { return fs::path(path).parent_path().string(); }
  void Dirty(const std::string& path) { written_[Key(path)] = ++clock_; }
  // The path fd was opened with here, else the one the system names (a
  // folder held open since before the recorder).
  std::string PathOf(int fd) const {
    auto known = paths_.find(fd);
    if (known != paths_.end()) {
      return known->second;
    }
    std::error_code error;
    // Each /proc/self/fd entry on Linux is a link to the opened path. On error the call is
    // recorded under the empty string.
    const fs::path target = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    return error ? std::string() : target.string();
  }

  // The layer to restore on destruction.
  XpSysCalls* previous_ = nullptr;
  // Descriptor to the path it was opened with, for descriptors opened while installed.
  std::map<int, std::string> paths_;
  // Path to the tick of its last write, resize or entry change.
  std::map<std::string, uint64_t> written_;
  // Path to the tick of its last successful sync.
  std::map<std::string, uint64_t> synced_;
  // Shared by writes and syncs; it starts at 0, so the first tick is 1.
  uint64_t clock_ = 0;
};

TEST_F(XdbJournal, FlushSyncsEveryFileAndTheFolderAfterTheirLastWrite) {
  XdbJournaledFolder folder;
  ASSERT_EQ(folder.Mount(folder_.string()), kXpOk);
  // Made after the mount, so the folder's descriptor is known only through /proc.
  SyncRecorder recorder;
  MakeChanges();
  ASSERT_EQ(folder.Flush(), kXpOk);
  for (const char* name : {"A.DAT", "B.DAT"}) {
    EXPECT_TRUE(recorder.Written(Path(name))) << name;
    EXPECT_TRUE(recorder.SyncedAfterLastWrite(Path(name))) << name;
  }
  // The folder must also be synced after its entries changed (B made, C removed).
  EXPECT_TRUE(recorder.SyncedAfterLastWrite(folder_.string()));
  EXPECT_FALSE(recorder.Written(Path("X.DAT")));
  // A successful flush leaves no journal behind.
  EXPECT_FALSE(fs::exists(folder_ / "XDB.JNL"));
}

TEST_F(XdbJournal, UnchangedFilesAreSyncedToo) {
  XdbJournaledFolder folder;
  ASSERT_EQ(folder.Mount(folder_.string()), kXpOk);
  // C.DAT is only read, never changed, before the flush.
  EXPECT_EQ(Get(Path("C.DAT")), BytesOf("gamma"));
  SyncRecorder recorder;
  ASSERT_EQ(Put(Path("A.DAT"), 0, BytesOf("A")), 0);
  ASSERT_EQ(folder.Flush(), kXpOk);
  // It is synced by the flush all the same, without being written.
  EXPECT_TRUE(recorder.SyncedAfterLastWrite(Path("C.DAT")));
  EXPECT_FALSE(recorder.Written(Path("C.DAT")));
}

TEST_F(XdbJournal, FlushAfterAFlushSyncsOnlyWhatWasNotSyncedSince) {
  XdbJournaledFolder folder;
  ASSERT_EQ(folder.Mount(folder_.string()), kXpOk);
  ASSERT_EQ(Put(Path("A.DAT"), 0, BytesOf("A")), 0);
  ASSERT_EQ(folder.Flush(), kXpOk);
  {
    SyncRecorder recorder;
    // A second flush with nothing new syncs neither A.DAT nor the folder.
    ASSERT_EQ(folder.Flush(), kXpOk);
    EXPECT_FALSE(recorder.SyncedAfterLastWrite(Path("A.DAT")));
    EXPECT_FALSE(recorder.SyncedAfterLastWrite(folder_.string()));
  }
  // A file first read after the last flush is synced by the next one.
  EXPECT_EQ(Get(Path("C.DAT")), BytesOf("gamma"));
  {
    SyncRecorder recorder;
    ASSERT_EQ(folder.Flush(), kXpOk);
    // C.DAT, read after the last flush, is synced by the next one, together with the folder.
    EXPECT_TRUE(recorder.SyncedAfterLastWrite(Path("C.DAT")));
    EXPECT_TRUE(recorder.SyncedAfterLastWrite(folder_.string()));
  }
  // A new mount knows nothing of earlier syncs.
  folder.Unmount();
  ASSERT_EQ(folder.Mount(folder_.string()), kXpOk);
  // "A" from the earlier flush over "alpha" gives "Alpha"; the new mount syncs it again.
  EXPECT_EQ(Get(Path("A.DAT")), BytesOf("Alpha"));
  SyncRecorder recorder;
  ASSERT_EQ(folder.Flush(), kXpOk);
  EXPECT_TRUE(recorder.SyncedAfterLastWrite(Path("A.DAT")));
}

TEST_F(XdbJournal, FullMediumOnTheJournalFailsFlushAndKeepsChanges) {
  Remember();
  XdbJournaledFolder folder;
  ASSERT_EQ(folder.Mount(folder_.string()), kXpOk);
  MakeChanges();
  {
    testsupport::FaultInjection faults;
    // Journal writes run out of space after 20 bytes.
    int full = faults.Add(Fault(SysCall::kWrite, Path("XDB.JN")).Errno(ENOSPC).AfterBytes(20));
    EXPECT_NE(folder.Flush(), kXpOk);
    EXPECT_GT(faults.Hits(full), 0);
  }
  // Nothing reaches the disk and the changes are kept, so the flush after the rule's scope writes
  // them all.
  EXPECT_EQ(SnapshotOf(folder_), initial_);
  EXPECT_TRUE(folder.HasChanges());
  ASSERT_EQ(folder.Flush(), kXpOk);
  EXPECT_EQ(SnapshotOf(folder_), Changed());
}

TEST_F(XdbJournal, FailedSyncOfTheJournalFailsFlushAndKeepsChanges) {
  Remember();
  XdbJournaledFolder folder;
  ASSERT_EQ(folder.Mount(folder_.string()), kXpOk);
  MakeChanges();
  {
    testsupport::FaultInjection faults;
    // The journal's sync fails, which fails the flush before anything is applied.
    faults.Add(Fault(SysCall::kFsync, Path("XDB.JN")).Errno(EIO));
    EXPECT_NE(folder.Flush(), kXpOk);
  }
  EXPECT_EQ(SnapshotOf(folder_), initial_);
  ASSERT_EQ(folder.Flush(), kXpOk);
  EXPECT_EQ(SnapshotOf(folder_), Changed());
}

TEST_F(XdbJournal, FailureWhileApplyingIsReplayedAtTheNextMount) {
  Remember();
  {
    XdbJournaledFolder folder;
    ASSERT_EQ(folder.Mount(folder_.string()), kXpOk);
    MakeChanges();
    testsupport::FaultInjection faults;
    // A write to B.DAT fails while applying, after the commit. Flush still reports success, and
    // the completion stays pending.
    int failed = faults.Add(Fault(SysCall::kWrite, Path("B.DAT")).Errno(EIO));
    EXPECT_EQ(folder.Flush(), kXpOk) << "committed";
    EXPECT_TRUE(folder.LastCompletion().pending);
    EXPECT_GT(faults.Hits(failed), 0);
  }
  // The journal stays, and a new mount replays it to the full changed state.
  ASSERT_TRUE(fs::exists(folder_ / "XDB.JNL"));
  Snapshot expected = Changed();
  XdbJournaledFolder again;
  ASSERT_EQ(again.Mount(folder_.string()), kXpOk);
  EXPECT_EQ(SnapshotOf(folder_), expected);
}

TEST_F(XdbJournal, FailureWhileApplyingLeavesALaterFlushToFinish) {
  Remember();
  XdbJournaledFolder folder;
  ASSERT_EQ(folder.Mount(folder_.string()), kXpOk);
  MakeChanges();
  {
    testsupport::FaultInjection faults;
    // The resize of A.DAT fails while applying.
    faults.Add(Fault(SysCall::kFtruncate, Path("A.DAT")).Errno(EIO));
    EXPECT_EQ(folder.Flush(), kXpOk) << "committed";
    EXPECT_TRUE(folder.LastCompletion().pending);
  }
  // A later change and flush finish the pending one and commit the new one, so B.DAT gets "!" at
  // offset 4, giving "beta!".
  ASSERT_EQ(Put(Path("B.DAT"), 4, BytesOf("!")), 0);
  ASSERT_EQ(folder.Flush(), kXpOk);
  Snapshot expected = Changed();
  expected["B.DAT"] = BytesOf("beta!");
  EXPECT_EQ(SnapshotOf(folder_), expected);
}

// Each injected failure of one flush, before and after the commit (the
// journal renamed and its folder synced): the flush's answer, and what a
// later mount finds, the old state or the new one.
TEST_F(XdbJournal, FailuresBeforeTheCommitLeaveNothingAndAfterItCommit) {
  const std::string dir = folder_.string();
  struct Row {
    const char* name;
    std::vector<Fault> faults;
    bool committed;
    bool pending;
    // The failing call that a pending completion names.
    const char* call;
  };
  // Each row gives its faults and what it expects: whether the flush reports success, whether a
  // completion stays pending, and the call that completion names. A failed folder sync after the
  // rename, together with a failed removal of the journal, is expected to count as committed with
  // nothing pending.
  const Row rows[] = {
      {"journal write, disk full", {Fault(SysCall::kWrite, Path("XDB.JN")).Errno(ENOSPC).AfterBytes(20)}, false,
       false, ""},
      {"journal sync", {Fault(SysCall::kFsync, Path("XDB.JN")).Errno(EIO)}, false, false, ""},
      {"journal rename", {Fault(SysCall::kRename, Path("XDB.JN")).Errno(EIO)}, false, false, ""},
      {"folder sync after the rename", {Fault(SysCall::kFsync, dir).Errno(EIO).FromCall(2).Times(1)}, false, false,
       ""},
      {"folder sync after the rename, journal kept",
       {Fault(SysCall::kFsync, dir).Errno(EIO).FromCall(2).Times(1),
        Fault(SysCall::kUnlink, Path("XDB.JNL")).Errno(EIO).Times(1)},
       true, false, ""},
      {"apply write", {Fault(SysCall::kWrite, Path("B.DAT")).Errno(EIO)}, true, true, "write"},
      {"apply size", {Fault(SysCall::kFtruncate, Path("A.DAT")).Errno(EIO)}, true, true, "ftruncate"},
      {"file sync", {Fault(SysCall::kFsync, Path("A.DAT")).Errno(EIO)}, true, true, "fsync"},
      {"folder sync after applying", {Fault(SysCall::kFsync, dir).Errno(EIO).FromCall(5)}, true, true, "fsync"},
      {"journal removal", {Fault(SysCall::kUnlink, Path("XDB.JNL")).Errno(EIO)}, true, true, "unlink"},
  };
  for (const Row& row : rows) {
    // Each row starts from a fresh folder holding only A.DAT and C.DAT.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    WriteDisk(folder_ / "A.DAT", BytesOf("alpha"));
    WriteDisk(folder_ / "C.DAT", BytesOf("gamma"));
    Remember();
    {
      // Installed first, so that the rules know the folder the mount holds.
      testsupport::FaultInjection faults;
      XdbJournaledFolder folder;
      ASSERT_EQ(folder.Mount(dir), kXpOk);
      MakeChanges();
      int hits = 0;
      std::vector<int> ids;
      for (const Fault& fault : row.faults) {
        // Added after MakeChanges, so the faults hit only the flush.
        ids.push_back(faults.Add(fault));
      }
      XpResult flushed = folder.Flush();
      for (int id : ids) {
        hits += faults.Hits(id) > 0 ? 1 : 0;
      }
      // Every fault must be hit at least once, so a row that misses its call fails instead of
      // passing unchecked.
      EXPECT_EQ(hits, static_cast<int>(ids.size())) << row.name;
      EXPECT_EQ(XpSucceeded(flushed), row.committed) << row.name;
      const XdbJournaledFolder::Completion& completion = folder.LastCompletion();
      EXPECT_EQ(completion.pending, row.pending) << row.name;
      if (row.pending) {
        // A pending completion carries a failed result and names the failing call with EIO.
        EXPECT_NE(completion.result, kXpOk) << row.name;
        EXPECT_EQ(completion.failure.call, row.call) << row.name;
        EXPECT_EQ(completion.failure.error, EIO) << row.name;
      }
    }
    // A fresh mount after the first folder is gone decides: committed rows must show Changed(),
    // the others initial_.
    XdbJournaledFolder again;
    ASSERT_EQ(again.Mount(dir), kXpOk) << row.name;
    EXPECT_EQ(SnapshotOf(folder_), row.committed ? Changed() : initial_) << row.name;
  }
}

// While a committed flush waits for its completion, a flush that cannot
// complete it commits nothing new.
TEST_F(XdbJournal, PendingCompletionThatFailsAgainCommitsNoNewChange) {
  Remember();
  {
    XdbJournaledFolder folder;
    ASSERT_EQ(folder.Mount(folder_.string()), kXpOk);
    MakeChanges();
    testsupport::FaultInjection faults;
    faults.Add(Fault(SysCall::kWrite, Path("B.DAT")).Errno(EIO));
    ASSERT_EQ(folder.Flush(), kXpOk);
    ASSERT_TRUE(folder.LastCompletion().pending);
    // After the apply fails, C.DAT is still on disk but reads as missing through the runtime.
    ASSERT_TRUE(fs::exists(folder_ / "C.DAT")) << "not yet removed on the disk";
    int32_t error = 0;
    Get(Path("C.DAT"), &error);
    EXPECT_NE(error, 0) << "removed all the same";
    // While the fault holds, a flush with nothing new reports success and stays pending.
    EXPECT_EQ(folder.Flush(), kXpOk) << "nothing new: still committed";
    EXPECT_TRUE(folder.LastCompletion().pending);
    ASSERT_EQ(Put(Path("A.DAT"), 0, BytesOf("A")), 0);
    // A new change while the old flush cannot complete fails the flush, and the change stays in
    // memory.
    EXPECT_NE(folder.Flush(), kXpOk) << "the new change is not committed";
    EXPECT_TRUE(folder.HasChanges());
  }
  XdbJournaledFolder again;
  ASSERT_EQ(again.Mount(folder_.string()), kXpOk);
  // The remount applies only the first flush's journal, so A.DAT lacks the later "A".
  EXPECT_EQ(SnapshotOf(folder_), Changed());
}

// A journal left by a crash is applied only when complete.
TEST_F(XdbJournal, MountReplaysACompleteJournalAndDropsAnyOther) {
  std::vector<Journal::Change> changes = {
      {"A.DAT", false, 3, {{0, BytesOf("AL")}}},
      {"C.DAT", true, 0, {}},
      {"N.DAT", false, 2, {{0, BytesOf("nn")}}},
  };
  Bytes good = Journal::Encode(changes);
  Bytes flipped = good;
  // One byte past the header is flipped, so the header is intact and only the body's check can
  // refuse it.
  flipped[Journal::kHeaderSize + 3] ^= 1;
  struct Case {
    const char* label;
    const char* name;
    Bytes journal;
    bool applied;
  };
  const Case cases[] = {
      {"complete", "XDB.JNL", good, true},
      {"cut short", "XDB.JNL", Bytes(good.begin(), good.end() - 1), false},
      {"header only", "XDB.JNL", Bytes(good.begin(), good.begin() + Journal::kHeaderSize), false},
      {"bad crc", "XDB.JNL", flipped, false},
      {"not renamed", "XDB.JNT", good, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    WriteDisk(folder_ / "A.DAT", BytesOf("alpha"));
    WriteDisk(folder_ / "C.DAT", BytesOf("gamma"));
    // Taken before the journal is written, so every case also expects the journal file, under
    // either name, to be gone after the mount.
    Snapshot before = SnapshotOf(folder_);
    WriteDisk(folder_ / c.name, c.journal);
    XdbJournaledFolder folder;
    ASSERT_EQ(folder.Mount(folder_.string()), kXpOk);
    Snapshot expected = before;
    if (c.applied) {
      // Replay sets A.DAT to size 3 with "AL" at 0, giving "ALp"; it removes C.DAT and creates
      // N.DAT as "nn".
      expected = {{"A.DAT", BytesOf("ALp")}, {"N.DAT", BytesOf("nn")}};
    }
    EXPECT_EQ(SnapshotOf(folder_), expected);
  }
}

// A file with another link is not read in, nor written by a flush or by
// the replay of a mount: the other link keeps its bytes.
TEST_F(XdbJournal, AFileWithAnotherLinkIsNeitherReadNorWritten) {
  const fs::path outside = Dir("outside");
  fs::create_hard_link(folder_ / "A.DAT", outside / "A.DAT");
  // Written before the mount, so the replay meets A.DAT with two links.
  WriteDisk(folder_ / Journal::kFileName, Journal::Encode({{"A.DAT", false, 5, {{0, BytesOf("ALPHA")}}}}));
  Remember();
  const std::string refused = "open " + Path("A.DAT") + ": has more than one link";
  XdbJournaledFolder folder;
  // The mount fails with EMLINK, records the open as the failure, and leaves the disk untouched.
  EXPECT_EQ(folder.Mount(folder_.string()), XpResultFromErrno(EMLINK)) << "the replay";
  EXPECT_EQ(XpDescribeSysFailure(XpLastSysFailure()), refused);
  EXPECT_EQ(SnapshotOf(folder_), initial_);

  fs::remove(folder_ / Journal::kFileName);
  // Without the journal the mount succeeds, but reading A.DAT fails with EMLINK and gives no
  // bytes.
  ASSERT_EQ(folder.Mount(folder_.string()), kXpOk);
  int32_t error = 0;
  EXPECT_EQ(Get(Path("A.DAT"), &error), Bytes());
  EXPECT_EQ(error, static_cast<int32_t>(XpResultFromErrno(EMLINK))) << "read in";
  // Read in alone, then linked before the flush.
  ASSERT_EQ(Put(Path("C.DAT"), 0, BytesOf("GAMMA")), 0);
  // C.DAT was read in while it had one link and is linked outside only now. The flush commits but
  // the apply refuses it, naming the open.
  fs::create_hard_link(folder_ / "C.DAT", outside / "C.DAT");
  EXPECT_EQ(folder.Flush(), kXpOk) << "committed";
  EXPECT_TRUE(folder.LastCompletion().pending) << "not applied through the other link";
  EXPECT_EQ(XpDescribeSysFailure(folder.LastCompletion().failure), "open " + Path("C.DAT") + ": has more than one link");
  folder.Unmount();
  // Both outside links keep their original bytes.
  EXPECT_EQ(ReadDisk(outside / "A.DAT"), BytesOf("alpha"));
  EXPECT_EQ(ReadDisk(outside / "C.DAT"), BytesOf("gamma"));
}

TEST_F(XdbJournal, FileRemovedBehindOurBackIsWrittenWholeAgain) {
  // Two pages and nine bytes, read in before the file is removed on disk.
  Bytes big(2 * XdbJournaledFolder::kPageSize + 9, 0x5A);
  WriteDisk(folder_ / "OAI.IND", big);
  XdbJournaledFolder folder;
  ASSERT_EQ(folder.Mount(folder_.string()), kXpOk);
  ASSERT_EQ(Get(Path("OAI.IND")), big);
  fs::remove(folder_ / "OAI.IND");
  // The folder still serves the whole file from memory, and the flush writes it back whole.
  EXPECT_EQ(Get(Path("OAI.IND")), big);
  ASSERT_EQ(folder.Flush(), kXpOk);
  EXPECT_EQ(ReadDisk(folder_ / "OAI.IND"), big);

  // One byte is changed at the start of the second page and the file is removed again. The flush
  // writes the whole file, with that byte.
  ASSERT_EQ(Put(Path("OAI.IND"), XdbJournaledFolder::kPageSize, BytesOf("Q")), 0);
  fs::remove(folder_ / "OAI.IND");
  big[XdbJournaledFolder::kPageSize] = 'Q';
  ASSERT_EQ(folder.Flush(), kXpOk);
  EXPECT_EQ(ReadDisk(folder_ / "OAI.IND"), big);
}

TEST_F(XdbJournal, SecondMountOfAFolderUnmountsTheFirstAndDropsItsChanges) {
  XdbJournaledFolder first;
  ASSERT_EQ(first.Mount(folder_.string()), kXpOk);
  ASSERT_EQ(Put(Path("A.DAT"), 0, BytesOf("A")), 0);
  ASSERT_EQ(first.Flush(), kXpOk);
  ASSERT_EQ(Put(Path("A.DAT"), 1, BytesOf("L")), 0);
  XdbJournaledFolder second;
  // The same folder, given with a trailing slash, unmounts the first mount.
  ASSERT_EQ(second.Mount(folder_.string() + "/"), kXpOk);
  EXPECT_FALSE(first.IsMounted());
  EXPECT_EQ(first.Flush(), kXpErrNotOpen);
  // The first mount's unflushed "L" is dropped, and only its flushed "A" remains.
  EXPECT_EQ(Get(Path("A.DAT")), BytesOf("Alpha"));
  first.Unmount();
  // Unmounting the first afterwards does not disturb the second.
  EXPECT_EQ(Get(Path("A.DAT")), BytesOf("Alpha"));
  EXPECT_TRUE(second.IsMounted());
}

// A child process flushes once, makes more changes and stops at a stage of
// its second flush, where the parent kills it. Once the journal is
// complete, the next mount finds the second flush; never a mix.
TEST_F(XdbJournal, LookingForAJournalThatIsNotThereKeepsTheFailureRecord) {
  // The cause of an earlier failure must survive the recovery that follows.
  XpRecordSysFailure("write", Path("A.DAT"), ENOSPC);
  // Starts true, so Recover must set it false when no journal exists.
  bool replayed = true;
  const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Recover takes the folder's descriptor and its path with a trailing slash.
  EXPECT_EQ(Journal::Recover({fd, folder_.string() + "/"}, &replayed), kXpOk);
  ::close(fd);
  EXPECT_FALSE(replayed);
  // The failure recorded beforehand is still the last one after the recovery.
  EXPECT_EQ(XpDescribeSysFailure(XpLastSysFailure()), "write " + Path("A.DAT") + ": No space left on device");
  // Cleared so that no later test sees it.
  XpClearSysFailure();
}

TEST_F(XdbJournal, KillAtEachStageOfFlushRecoversTheFlushThatWasRunning) {
  for (const char* stage : {"journal-written", "applied-one", "applied-all"}) {
    SCOPED_TRACE(stage);
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    WriteDisk(folder_ / "A.DAT", BytesOf("alpha"));
    WriteDisk(folder_ / "C.DAT", BytesOf("gamma"));
    WriteDisk(folder_ / "X.DAT", BytesOf("not ours"));
    Remember();
    // A std::string, so that target == at compares contents, not pointers.
    std::string target = stage;
    testsupport::ForkedChild child;
    ASSERT_TRUE(child.Start([&](testsupport::ChildChannel& channel) {
      XdbJournaledFolder folder;
      if (folder.Mount(folder_.string()) != kXpOk) {
        return 1;
      }
      MakeChanges();
      // The hook signals the parent and then blocks at the chosen stage, so the kill lands exactly
      // there.
      folder.SetStageHook([&](const char* at) {
        if (target == at) {
          channel.SignalReady();
          channel.WaitForGo();
        }
      });
      (void)folder.Flush();
      return 2;
    }));
    ASSERT_TRUE(child.WaitReady());
    child.Kill();
    // The killed child is expected to report -1.
    EXPECT_EQ(child.Wait(), -1);
    // At each of the three stages the journal is already on disk, and the mount must apply it to
    // Changed().
    ASSERT_TRUE(fs::exists(folder_ / "XDB.JNL"));
    XdbJournaledFolder folder;
    ASSERT_EQ(folder.Mount(folder_.string()), kXpOk);
    EXPECT_EQ(SnapshotOf(folder_), Changed());
  }
}

// Fifty seeds, four files F0 to F3. Writes start below three 4096-byte pages and run up to 5000
// bytes, so a file can reach 12287 + 5000 bytes.
constexpr int kSeeds = 50;
constexpr int kRandomFiles = 4;
constexpr int kLargestOffset = 3 * 4096;
constexpr int kLongestWrite = 5000;

// One flush's worth of random changes to files F0 to F3: writes (making
// the file when missing), cuts and removals. The model follows them; with
// write, the runtime's file calls make them too.
void RandomChanges(std::mt19937& random, Snapshot* model, bool write, const fs::path& folder) {
  // One to four changes per flush.
  int count = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < count; ++i) {
    std::string name = "F" + std::to_string(random() % kRandomFiles) + ".DAT";
    std::string path = (folder / name).string();
    // Kind 0 removes and kind 1 cuts to a size from 0 to the current size. Any other kind, or a
    // remove or cut of a missing file, becomes a write: kind 1 on a missing F2 falls through and
    // creates it.
    auto kind = random() % 4;
    // The random draws do not depend on write, so replaying with the same seed and write false
    // rebuilds the same model.
    bool exists = model->count(name) != 0;
    if (kind == 0 && exists) {
      model->erase(name);
      if (write) {
        (void)FskFileDelete(path.c_str());
      }
      continue;
    }
    if (kind == 1 && exists) {
      size_t size = random() % (model->at(name).size() + 1);
      model->at(name).resize(size);
      if (write) {
        (void)Cut(path, static_cast<int64_t>(size));
      }
      continue;
    }
    size_t offset = random() % kLargestOffset;
    Bytes bytes(1 + random() % kLongestWrite);
    for (uint8_t& byte : bytes) {
      byte = static_cast<uint8_t>(random());
    }
    Bytes& file = (*model)[name];
    // Writing past the end zero-fills any gap before offset, matching how the runtime grows a
    // file.
    file.resize(std::max(file.size(), offset + bytes.size()), 0);
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
    if (write) {
      if (!exists) {
        (void)FskFileCreate(path.c_str());
      }
      (void)Put(path, static_cast<int64_t>(offset), bytes);
    }
  }
}

// A child makes random changes and flushes them over and over, reporting
// each completed flush through a pipe; the parent kills it at a random
// moment. The folder then holds the last reported flush or the one that
// was running, whole, next to the foreign file.
TEST_F(XdbJournal, KillAtRandomMomentsRecoversAFlushedState) {
  for (int seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    WriteDisk(folder_ / "X.DAT", BytesOf("not ours"));
    // The child writes each completed flush's number here; the parent only reads.
    int reports[2];
    ASSERT_EQ(pipe2(reports, O_CLOEXEC), 0);
    testsupport::ForkedChild child;
    ASSERT_TRUE(child.Start([&](testsupport::ChildChannel&) {
      close(reports[0]);
      XdbJournaledFolder folder;
      if (folder.Mount(folder_.string()) != kXpOk) {
        return 1;
      }
      std::mt19937 random(static_cast<uint32_t>(seed));
      Snapshot model;
      for (int32_t flush = 1;; ++flush) {
        RandomChanges(random, &model, true, folder_);
        if (folder.Flush() != kXpOk || write(reports[1], &flush, sizeof flush) != sizeof flush) {
          return 2;
        }
      }
    }));
    // With the parent's write end closed, reads end once the child's end is gone.
    close(reports[1]);
    // A separate generator picks the moment, leaving the child's sequence untouched.
    std::mt19937 moments(static_cast<uint32_t>(seed) * 7919U);
    // Waits for one to five reports, then sleeps up to 3 ms before the kill.
    int32_t wanted = 1 + static_cast<int32_t>(moments() % 5);
    int32_t reported = 0;
    while (reported < wanted && read(reports[0], &reported, sizeof reported) == sizeof reported) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(moments() % 3000));
    child.Kill();
    EXPECT_EQ(child.Wait(), -1);
    int32_t last = 0;
    // Drains reports the child sent before the kill, keeping the last as the number of flushes
    // that completed.
    while (read(reports[0], &last, sizeof last) == sizeof last) {
      reported = last;
    }
    close(reports[0]);

    std::mt19937 random(static_cast<uint32_t>(seed));
    Snapshot model;
    std::vector<Snapshot> flushed;
    // Rebuilds the state after flushes 1 to reported + 1; flushed[k - 1] is the folder after flush
    // k, with the foreign file.
    for (int32_t flush = 1; flush <= reported + 1; ++flush) {
      RandomChanges(random, &model, false, folder_);
      Snapshot withForeign = model;
      withForeign["X.DAT"] = BytesOf("not ours");
      flushed.push_back(withForeign);
    }
    XdbJournaledFolder folder;
    ASSERT_EQ(folder.Mount(folder_.string()), kXpOk);
    Snapshot found = SnapshotOf(folder_);
    // The folder must match the last reported flush or the one after it, which may have committed
    // before the kill without being reported.
    bool lastReported = found == flushed[static_cast<size_t>(reported) - 1];
    bool running = found == flushed[static_cast<size_t>(reported)];
    EXPECT_TRUE(lastReported || running) << "after flush " << reported;
  }
}

}  // namespace
