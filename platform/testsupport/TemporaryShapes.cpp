#include "platform/testsupport/TemporaryShapes.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/fs/XpTemporaryMark.h"

namespace testsupport {

namespace {

namespace fs = std::filesystem;

constexpr mode_t kPipeMode = 0644;

void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string FactsOf(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "missing";
  if (S_ISLNK(info.st_mode)) return "link to " + fs::read_symlink(path).string();
  if (S_ISFIFO(info.st_mode)) return "pipe";
  if (S_ISREG(info.st_mode)) return "file: " + ReadBytes(path);
  if (!S_ISDIR(info.st_mode)) return "other";
  std::string held = "folder:";
  for (const auto& entry : fs::directory_iterator(path)) held += " " + entry.path().filename().string();
  return held;
}

}  // namespace

std::string ForeignTemporaryMark() {
  const std::string own = XpTemporaryMark::Current();
  const std::string foreign(XpTemporaryMark::kLength, 'q');
  return foreign == own ? std::string(XpTemporaryMark::kLength, 'r') : foreign;
}

std::map<std::string, std::string> PlantTemporaryShapes(const fs::path& folder) {
  const std::string foreign = ForeignTemporaryMark();
  const std::vector<std::string> files = {
      // Pending files of earlier builds, and of this one with another mark.
      ".P.kavotmp-aaaaaa", ".NOTE.kavotmp-aaaaaa", ".QMVS0001.JPG.kavotmp-a1b2c3", ".DSC00001.JPG.kavotmp-Zz09aB",
      ".QMVS0002.JPG.kavotmp-" + foreign + "a1b2c3", ".NOTE.kavotmp-" + foreign + "zzzzzz",
      // Write probes, copies through a numbered file, re-encoded pictures,
      // staged markers, pictures written through a chosen name.
      ".00000002.tmp", ".0000000a.tmp", "00000000.tmp", "QMVS0000.JPG.tmp", "K2Marker0000.tmp", "0.temp",
      // A run folder's name taken by a file.
      "K2ExportRun-3-0"};
  fs::create_directories(folder);
  for (const std::string& name : files) WriteBytes(folder / name, "the user's " + name);
  // The first probes' names taken by a link and a pipe.
  fs::create_symlink("0.temp", folder / ".00000000.tmp");
  (void)::mkfifo((folder / ".00000001.tmp").c_str(), kPipeMode);
  (void)::mkfifo((folder / (".PIPE.kavotmp-" + foreign + "abc123")).c_str(), kPipeMode);
  // Export run folders of earlier builds (one with a lock nobody holds, one
  // without) and of another user.
  WriteBytes(folder / "K2ExportRun-1-0" / ".lock", "");
  WriteBytes(folder / "K2ExportRun-1-0" / "IMG_0001.JPG.tmp", "the user's");
  WriteBytes(folder / "K2ExportRun-2-0" / "QMVS0001.JPG.tmp", "the user's");
  WriteBytes(folder / ("K2ExportRun-" + foreign + "-1-0") / ".lock", "");
  std::vector<std::string> names = files;
  names.insert(names.end(), {".00000000.tmp", ".00000001.tmp", ".PIPE.kavotmp-" + foreign + "abc123",
                             "K2ExportRun-1-0", "K2ExportRun-2-0", "K2ExportRun-" + foreign + "-1-0"});
  std::map<std::string, std::string> planted;
  for (const std::string& name : names) planted[name] = FactsOf(folder / name);
  return planted;
}

std::map<std::string, std::string> EntriesNow(const fs::path& folder,
                                              const std::map<std::string, std::string>& planted) {
  std::map<std::string, std::string> now;
  for (const auto& [name, facts] : planted) now[name] = FactsOf(folder / name);
  return now;
}

}  // namespace testsupport
