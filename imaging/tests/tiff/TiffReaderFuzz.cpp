// The TIFF reader over a file made of the input's bytes, held in memory.
// Built as a libFuzzer entry point with -fsanitize=fuzzer -DKAVO_LIBFUZZER;
// otherwise its main runs the entry point once per file named on the
// command line.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/tests/ReaderFuzzMain.h"
#include "imaging/tiff/XpImageIoTiff.h"
#include "platform/memory/XpMemoryFile.h"

namespace {

// Whole, and reduced as the converting export reads.
constexpr int32_t kDivisors[] = {1, 4};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  XpMemoryFile file(bytes.data(), bytes.size(), false);
  if (XpFailed(file.Open(kXpOpenRead))) {
    return 0;
  }
  XpImageIoTiff reader;
  XpSize picture;
  static_cast<void>(reader.ReadImageSizeFlag0(file, 0, &picture));
  for (const bool refuseCutOff : {false, true}) {
    reader.SetRefuseCutOff(refuseCutOff);
    for (const int32_t divisor : kDivisors) {
      std::unique_ptr<XpPixmapBase> pixmap(
          reader.ReadPixmap(file, 0, divisor, nullptr, true, true));
    }
  }
  return 0;
}

#ifndef KAVO_LIBFUZZER
int main(int argc, char** argv) { return RunReaderFuzzOnFiles(argc, argv, LLVMFuzzerTestOneInput); }
#endif
