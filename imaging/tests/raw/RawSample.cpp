// rawsample FOLDER: writes sample.ZK2 and sample.MRW, each with a 640 x 360
// preview of a 4:3 picture, into FOLDER (created when missing).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "imaging/tests/raw/RawFileBuilder.h"

namespace {

// Truncates any existing file; the result is the stream's state after writing, false if opening or
// writing failed.
bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsageText = "usage: rawsample FOLDER\n";
  // Help goes to stdout with status 0; any other argument count prints usage to stderr and returns
  // 2.
  if (argc == 2 && (std::string_view(argv[1]) == "-h" || std::string_view(argv[1]) == "--help")) {
    std::fputs(kUsageText, stdout);
    return 0;
  }
  if (argc != 2) {
    std::fputs(kUsageText, stderr);
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  std::error_code error;
  // The error_code overload does not throw; a folder that cannot be made shows up as a write
  // failure below.
  std::filesystem::create_directories(folder, error);
  ZkpLayout zk2;
  zk2.previewWidth = 640;
  zk2.previewHeight = 360;
  MrwLayout mrw;
  mrw.previewWidth = 640;
  mrw.previewHeight = 360;
  mrw.prdWidth = 3016;
  mrw.prdHeight = 2008;
  // The MRW is not attempted once the ZK2 write fails; either failure returns 1.
  if (!WriteFile(folder / "sample.ZK2", BuildZkp(zk2)) ||
      !WriteFile(folder / "sample.MRW", BuildMrw(mrw))) {
    std::fprintf(stderr, "rawsample: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
