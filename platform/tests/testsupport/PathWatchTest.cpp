/*
 * Tests of two path-watching helpers that sit on the XpSysCalls seam. PathRecording keeps, while
 * it lives, each path the seam's calls name and what that path was found to be. FolderSwap
 * replaces a folder by a symbolic link right after the first call that names it. Both must be
 * created before the calls they watch and kept alive until the checks.
 */
#include "platform/testsupport/PathWatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fs/XpSysCalls.h"
#include "platform/testsupport/HermeticTest.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using PathWatchTest = HermeticTest;

// Gives the kind of the first entry whose path matches exactly; a path never recorded fails the
// test and returns kOther, so the caller's comparison fails too.
SeenKind KindRecorded(const PathRecording& recording, const fs::path& path) {
  for (const PathRecording::Entry& entry : recording.Entries()) {
    if (entry.path == path.string()) return entry.kind;
  }
  ADD_FAILURE() << path << " was not recorded";
  return SeenKind::kOther;
}

TEST_F(PathWatchTest, RecordsFolderRelativeCallsUnderTheFolderTheyWereOpenedWith) {
  const fs::path folder = Dir("card");
  XpSysCalls& calls = XpSysCalls::Current();
  PathRecording recording;
  // Opened with a trailing '/', yet recorded below without it, so names taken relative to this
  // descriptor are recorded as plain children of the folder.
  const int fd = calls.Open((folder.string() + "/").c_str(), O_RDONLY | O_DIRECTORY, 0);
  ASSERT_GE(fd, 0);
  const int file = calls.Openat(fd, "made.txt", O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(file, 0);
  EXPECT_EQ(calls.Close(file), 0);
  EXPECT_EQ(calls.Mkdirat(fd, "sub", 0755), 0);
  struct stat info {};
  // The failed lookup of "never" is still recorded, as kMissing; the AT_EMPTY_PATH stat of the
  // descriptor itself adds no entry, since only four paths are expected.
  EXPECT_NE(calls.Fstatat(fd, "never", &info, AT_SYMLINK_NOFOLLOW), 0);
  EXPECT_EQ(calls.Fstatat(fd, "", &info, AT_EMPTY_PATH), 0);
  EXPECT_EQ(calls.Close(fd), 0);

  std::vector<std::string> paths;
  for (const PathRecording::Entry& entry : recording.Entries()) paths.push_back(entry.path);
  EXPECT_EQ(paths, (std::vector<std::string>{folder.string(), (folder / "made.txt").string(),
                                             (folder / "sub").string(), (folder / "never").string()}));
  EXPECT_EQ(KindRecorded(recording, folder), SeenKind::kFolder);
  EXPECT_EQ(KindRecorded(recording, folder / "made.txt"), SeenKind::kFile);
  EXPECT_EQ(KindRecorded(recording, folder / "sub"), SeenKind::kFolder);
  EXPECT_EQ(KindRecorded(recording, folder / "never"), SeenKind::kMissing);
}

TEST_F(PathWatchTest, SwapsAFolderForALinkRightAfterTheFirstCallNamingIt) {
  const fs::path folder = Dir("card") / "DCIM";
  fs::create_directories(folder);
  std::ofstream(folder / "held.txt") << "on the card";
  const fs::path aside = Root() / "aside";
  const fs::path target = Dir("outside");
  XpSysCalls& calls = XpSysCalls::Current();
  FolderSwap swap(folder.string(), aside.string(), target.string());
  struct stat info {};
  // A call naming a different path under the card must not set off the swap.
  EXPECT_NE(calls.Lstat((Root() / "card" / "other").c_str(), &info), 0);
  EXPECT_FALSE(swap.Swapped());

  // The first call naming the folder: the swap happens right after it returns, so this descriptor
  // still refers to the original folder.
  const int fd = calls.Open(folder.c_str(), O_RDONLY | O_DIRECTORY, 0);
  ASSERT_GE(fd, 0);

  EXPECT_TRUE(swap.Swapped());
  EXPECT_EQ(swap.Error(), 0);
  EXPECT_TRUE(fs::is_symlink(folder));
  EXPECT_EQ(fs::read_symlink(folder), target);
  // The descriptor taken before the swap still holds the card's folder.
  EXPECT_EQ(::faccessat(fd, "held.txt", F_OK, 0), 0);
  // The original folder was moved to the aside path, not deleted.
  EXPECT_TRUE(fs::exists(aside / "held.txt"));
  EXPECT_EQ(calls.Close(fd), 0);
}

}  // namespace
}  // namespace testsupport
