/*
 * Tests XpCopyBatch, which writes each queued copy to a temporary file beside its destination and
 * gives it its final name only when Publish runs. The fixture creates camera folders 100A and
 * 101A, opens an XpTreeFolder on each, and writes three PC sources. AddAll queues copies 0 and 1
 * into 100A and copy 2 into 101A. Faults injected on fsync, rename, unlink, write and
 * copy_file_range, matched by path prefix, make chosen steps fail. Each test then checks the
 * per-copy results vector, which names exist and whether temporary files are left.
 */
#include "platform/fs/XpCopyBatch.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/fs/XpTreeFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testsupport/FaultInjection.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/tests/fs/FileOpsTestSupport.h"
#include "platform/tests/fs/FsTestFiles.h"

namespace {

namespace fs = std::filesystem;
using fileopstest::NamesIn;
using fileopstest::TempFilesIn;
using fileopstest::TempPrefix;
using fstest::ReadBytes;
using fstest::ToXp;
using fstest::WriteBytes;
using testsupport::Fault;
using testsupport::SysCall;

constexpr size_t kKiB = 1024;

class XpCopyBatchTest : public testsupport::HermeticTest {
 protected:
  void SetUp() override {
    HermeticTest::SetUp();
    // The folders must exist before the XpTreeFolder handles below can be opened on them.
    fs::create_directories(Camera() / "100A");
    fs::create_directories(Camera() / "101A");
    ASSERT_EQ(folders_[0].OpenPath((Camera() / "100A").string()), kXpOk);
    ASSERT_EQ(folders_[1].OpenPath((Camera() / "101A").string()), kXpOk);
    // Sizes differ by index, so each copy is told apart by both length and byte: p0 is 307200
    // bytes of 'a', p1 is 307201 of 'b', p2 is 307202 of 'c'.
    for (int index = 0; index < 3; ++index) {
      const fs::path source = Dir("pc") / ("p" + std::to_string(index) + ".jpg");
      WriteBytes(source, std::string(300 * kKiB + index, static_cast<char>('a' + index)));
      sources_.push_back(source);
    }
  }

  fs::path Camera() const { return Dir("cam"); }
  // Copy index goes into 100A, except the last, which goes into 101A.
  fs::path Destination(size_t index) const {
    // With three sources, index 0 and 1 pass 0+1<3 and 1+1<3 and go to 100A; index 2 fails 3<3 and
    // goes to 101A.
    const char* folder = index + 1 < sources_.size() ? "100A" : "101A";
    return Camera() / folder / Leaf(index);
  }
  static std::string Leaf(size_t index) { return "IMG" + std::to_string(index) + ".JPG"; }
  // The folder Destination(index) lies in.
  const XpTreeFolder& FolderOf(size_t index) const {
    // Uses the same test as Destination, so the folder handle and the destination path always
    // agree.
    return folders_[index + 1 < sources_.size() ? 0 : 1];
  }

  void AddAll(XpCopyBatch& batch) {
    for (size_t index = 0; index < sources_.size(); ++index) {
      // A fatal failure here returns only from AddAll; the calling test goes on, though gtest
      // marks it failed.
      ASSERT_EQ(batch.AddInto(ToXp(sources_[index]), FolderOf(index), Leaf(index), nullptr), kXpOk);
    }
  }

  std::vector<fs::path> sources_;
  XpTreeFolder folders_[2];
  testsupport::FaultInjection faults_;
};

// Sources that are not regular files themselves, made beside a user's file.
struct IrregularSource {
  const char* name;
  void (*make)(const fs::path& source, const fs::path& userFile);
};

// Each maker puts a non-regular entry at the source path, some of them pointing at the user's real
// file or folder, so any copy that followed them would read user data.
const IrregularSource kIrregularSources[] = {
    {"a link to a file", [](const fs::path& source, const fs::path& userFile) { fs::create_symlink(userFile, source); }},
    {"a link to a folder",
     [](const fs::path& source, const fs::path& userFile) { fs::create_symlink(userFile.parent_path(), source); }},
    {"a folder", [](const fs::path& source, const fs::path&) { fs::create_directory(source); }},
    {"a FIFO", [](const fs::path& source, const fs::path&) { ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0); }},
};

TEST_F(XpCopyBatchTest, ARegularFileCopyNeverReadsThroughALink) {
  const fs::path userFile = sources_[0];
  // Snapshot of the user's folder, compared at the end to show that no attempt touched it.
  const auto before = fileopstest::TreeFacts(userFile.parent_path());
  for (const IrregularSource& kind : kIrregularSources) {
    SCOPED_TRACE(kind.name);
    // The same source path is reused for every kind; the remove_all at the bottom clears it so the
    // next maker does not fail on an existing entry.
    const fs::path source = Dir("card/DBFILES") / "DATA.BLK";
    kind.make(source, userFile);
    const fs::path destination = Dir("card/DBFILES.tmp") / "DATA.BLK";
    XpCopyBatch batch;
    // The source is refused with access denied and nothing is queued, so the Publish that follows
    // has no work and still returns kXpOk.
    EXPECT_EQ(batch.AddRegularFile(ToXp(source), ToXp(destination), nullptr), kXpErrAccessDenied);
    EXPECT_EQ(batch.Size(), 0u);
    std::vector<XpResult> results;
    EXPECT_EQ(batch.Publish(&results), kXpOk);
    EXPECT_TRUE(NamesIn(destination.parent_path()).empty());
    fs::remove_all(Root() / "card");
  }
  EXPECT_EQ(fileopstest::TreeFacts(userFile.parent_path()), before);

  // A regular file is copied, and AddInto still copies what a link on the
  // PC points to.
  const fs::path link = Dir("other") / "link.jpg";
  fs::create_symlink(userFile, link);
  XpCopyBatch batch;
  // Destination(0) and Destination(1) are 100A/IMG0.JPG and 100A/IMG1.JPG, filled from sources_[1]
  // and, through the link, from sources_[0].
  ASSERT_EQ(batch.AddRegularFile(ToXp(sources_[1]), ToXp(Destination(0)), nullptr), kXpOk);
  ASSERT_EQ(batch.AddInto(ToXp(link), FolderOf(1), Leaf(1), nullptr), kXpOk);
  std::vector<XpResult> results;
  EXPECT_EQ(batch.Publish(&results), kXpOk);
  EXPECT_EQ(ReadBytes(Destination(0)), ReadBytes(sources_[1]));
  EXPECT_EQ(ReadBytes(Destination(1)), ReadBytes(userFile));
}

TEST_F(XpCopyBatchTest, CopiesReachTheirNamesOnlyWhenPublished) {
  XpCopyBatch batch;
  AddAll(batch);
  EXPECT_EQ(batch.Size(), sources_.size());
  for (size_t index = 0; index < sources_.size(); ++index) {
    EXPECT_FALSE(fs::exists(Destination(index))) << index;
  }
  // Two temporary files, since copies 0 and 1 both target 100A; copy 2's lies in 101A.
  EXPECT_EQ(TempFilesIn(Camera() / "100A").size(), 2u);

  std::vector<XpResult> results;
  EXPECT_EQ(batch.Publish(&results), kXpOk);

  // One result per queued copy, in the order they were added.
  EXPECT_EQ(results, std::vector<XpResult>(sources_.size(), kXpOk));
  EXPECT_EQ(batch.Size(), 0u);
  for (size_t index = 0; index < sources_.size(); ++index) {
    EXPECT_EQ(ReadBytes(Destination(index)), ReadBytes(sources_[index])) << index;
  }
  EXPECT_TRUE(TempFilesIn(Camera() / "100A").empty());
  EXPECT_TRUE(TempFilesIn(Camera() / "101A").empty());
}

TEST_F(XpCopyBatchTest, AnUnflushedBatchPublishesWithoutWaitingForTheMedium) {
  XpCopyBatch batch;
  AddAll(batch);
  // Every flush under the camera would fail: none may be asked for.
  const int flushes = faults_.Add(Fault(SysCall::kFsync, Camera().string()).Errno(EIO));
  std::vector<XpResult> results;
  EXPECT_EQ(batch.Publish(&results, XpCopyBatch::Durability::kUnflushed), kXpOk);
  EXPECT_EQ(faults_.Hits(flushes), 0);
  EXPECT_EQ(results, std::vector<XpResult>(sources_.size(), kXpOk));
  for (size_t index = 0; index < sources_.size(); ++index) {
    EXPECT_EQ(ReadBytes(Destination(index)), ReadBytes(sources_[index])) << index;
  }
  EXPECT_TRUE(TempFilesIn(Camera() / "100A").empty());
}

TEST_F(XpCopyBatchTest, AFolderIsFlushedOnceAfterItsCopiesAndItsFailureReachesThem) {
  XpCopyBatch batch;
  AddAll(batch);
  // Under 100A the two copies are flushed first; the third flush there is
  // the folder's.
  const int folder =
      faults_.Add(Fault(SysCall::kFsync, (Camera() / "100A").string()).FromCall(3).Errno(EIO));
  std::vector<XpResult> results;
  // The folder's flush fails after the renames, so both 100A copies report the same error yet keep
  // their content, while 101A's copy is unaffected.
  EXPECT_NE(batch.Publish(&results), kXpOk);
  EXPECT_EQ(faults_.Hits(folder), 1);
  // Both copies of 100A hear of it and stay published; 101A's copy is done.
  ASSERT_EQ(results.size(), 3u);
  EXPECT_NE(results[0], kXpOk);
  EXPECT_EQ(results[1], results[0]);
  EXPECT_EQ(results[2], kXpOk);
  for (size_t index = 0; index < sources_.size(); ++index) {
    EXPECT_EQ(ReadBytes(Destination(index)), ReadBytes(sources_[index])) << index;
  }
}

TEST_F(XpCopyBatchTest, ACopyThatCannotBeFlushedOrRenamedIsRemovedAndTheOthersPublish) {
  struct Case {
    const char* what;
    SysCall call;
  };
  // Both cases fail only copy 1, first at its flush and then at its rename.
  const Case cases[] = {{"flush refused", SysCall::kFsync}, {"rename refused", SysCall::kRename}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    faults_.Clear();
    // Removes the previous case's published files so they cannot satisfy this case's checks.
    for (size_t index = 0; index < sources_.size(); ++index) {
      std::error_code ignored;
      fs::remove(Destination(index), ignored);
    }
    XpCopyBatch batch;
    AddAll(batch);
    // TempPrefix of Destination(1) matches only copy 1's temporary file, leaving copies 0 and 2
    // free to publish.
    faults_.Add(Fault(c.call, TempPrefix(Destination(1))).Errno(EIO));
    std::vector<XpResult> results;
    EXPECT_NE(batch.Publish(&results), kXpOk);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0], kXpOk);
    EXPECT_NE(results[1], kXpOk);
    EXPECT_EQ(results[2], kXpOk);
    EXPECT_EQ(ReadBytes(Destination(0)), ReadBytes(sources_[0]));
    EXPECT_FALSE(fs::exists(Destination(1)));
    EXPECT_EQ(ReadBytes(Destination(2)), ReadBytes(sources_[2]));
    // Only IMG0.JPG is left in 100A, so copy 1's temporary file was removed too.
    EXPECT_EQ(NamesIn(Camera() / "100A"), (std::set<std::string>{"IMG0.JPG"}));
  }
}

// Two copies fail and so do their removals: the record names the first
// failure, not a later copy's or the clean-up's.
TEST_F(XpCopyBatchTest, TheFailureRecordNamesTheFirstCopyThatFailed) {
  XpCopyBatch batch;
  AddAll(batch);
  // Copies 1 and 2 fail to rename with different errors, and every unlink in both folders fails,
  // so the clean-up fails as well.
  faults_.Add(Fault(SysCall::kRename, TempPrefix(Destination(1))).Errno(EIO));
  faults_.Add(Fault(SysCall::kRename, TempPrefix(Destination(2))).Errno(ENOSPC));
  faults_.Add(Fault(SysCall::kUnlink, (Camera() / "100A").string()).Errno(EACCES));
  faults_.Add(Fault(SysCall::kUnlink, (Camera() / "101A").string()).Errno(EACCES));
  // Clears any earlier record so what follows reflects only this Publish.
  XpClearSysFailure();
  std::vector<XpResult> results;
  EXPECT_NE(batch.Publish(&results), kXpOk);
  const XpSysFailure& record = XpLastSysFailure();
  EXPECT_EQ(record.call, "rename");
  EXPECT_EQ(record.error, EIO);
  EXPECT_NE(record.path.find("IMG1.JPG"), std::string::npos) << record.path;
}

TEST_F(XpCopyBatchTest, CopiesNeverPublishedLeaveNothing) {
  {
    XpCopyBatch batch;
    AddAll(batch);
    // A copy that fails while it is written is not part of the batch.
    faults_.Add(Fault(SysCall::kWrite, TempPrefix(Camera() / "100A" / "X.JPG")).Errno(ENOSPC));
    faults_.Add(Fault(SysCall::kCopyFileRange, TempPrefix(Camera() / "100A" / "X.JPG")).Errno(ENOSPC));
    EXPECT_NE(batch.AddInto(ToXp(sources_[0]), folders_[0], "X.JPG", nullptr), kXpOk);
    // The failed add leaves the batch holding only the three earlier copies.
    EXPECT_EQ(batch.Size(), sources_.size());
    batch.Clear();
    EXPECT_EQ(batch.Size(), 0u);
    // Clear removed the temporary files of the queued copies.
    EXPECT_TRUE(NamesIn(Camera() / "100A").empty());
    // Queued again and left unpublished when the batch goes out of scope.
    AddAll(batch);
  }
  // The batch went with its copies unpublished.
  EXPECT_TRUE(NamesIn(Camera() / "100A").empty());
  EXPECT_TRUE(NamesIn(Camera() / "101A").empty());
}

}  // namespace
