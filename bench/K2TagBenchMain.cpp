#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "imaging/jpeg/XpImageIoJpeg.h"
#include "imaging/pixmap/XpPixmapTypes.h"
#include "imaging/tags/XpTiffTagIds.h"
#include "imaging/tags/XpTiffTagManager.h"
#include "platform/memory/XpMemoryFile.h"

// k2tagbench: the tag work of a picture's export as its directories grow.
// The Exif IFD and IFD 1 hold the count of entries given (a crafted
// picture declares up to 65535); the export cleans the tags, makes IFD 1
// anew and, as the block cannot fit one segment, cuts it to its essentials.
// The time per entry stays flat when the work is linear in the entries.
// Built with the tree, never run by ctest: build/normal/bench/k2tagbench.

namespace {

constexpr int64_t kFewestEntries = 1024;
constexpr int64_t kMostEntries = 65535;
// A tag past the ones the export sets, so that every entry is the source's.
constexpr uint32_t kFirstTag = 50000;
constexpr int32_t kSide = 64;
constexpr int32_t kQuality = 70;

void Fill(XpTiffTagIFD& ifd, int64_t entries) {
  for (int64_t index = 0; index < entries; ++index) {
    const auto tag = static_cast<uint16_t>((kFirstTag + index) % 0x10000);
    ifd.SetShort(tag, static_cast<uint16_t>(index));
  }
}

// IFD 0 with Make and an Exif IFD, and IFD 1, the two of entries each.
std::unique_ptr<XpTiffTagManager> CrowdedTags(int64_t entries) {
  auto tags = std::make_unique<XpTiffTagManager>();
  tags->Reset();
  auto* ifd0 = new XpTiffTagIFD();
  tags->GetRoot()->AddIFD(ifd0);
  ifd0->SetAscii(kTagMake, "KAVO");
  XpTiffTagDataIFD* exifValue = XpTiffTagDataIFD::Create(kXpTiffTagExifIFD, 0);
  auto* exif = new XpTiffTagIFD();
  exifValue->AddIFD(exif);
  ifd0->SetEntry(exifValue);
  exif->SetAscii(kTagDateTimeOriginal, "2024:05:17 10:11:12");
  Fill(*exif, entries);
  auto* ifd1 = new XpTiffTagIFD();
  tags->GetRoot()->AddIFD(ifd1);
  Fill(*ifd1, entries);
  return tags;
}

// The writer's whole run on a small picture: the clean-up of the source's
// tags, the Exif block with its thumbnail, and the cut that makes it fit.
void ExportTagWork(benchmark::State& state) {
  const XpSharedPtr<XpTiffTagManager> source(CrowdedTags(state.range(0)).release());
  XpPixmapBGR24NoHandle pixmap;
  if (pixmap.Allocate(kSide, kSide) != kXpOk) {
    state.SkipWithError("no pixmap");
    return;
  }
  XpImageIoJpeg writer(kQuality, XpString(u"Orvane"));
  for (auto _ : state) {
    XpMemoryFile output;
    XpResult result = output.Open(kXpOpenReadWrite);
    if (result == kXpOk) {
      result = writer.WriteToFile(&pixmap, source, output, nullptr, XpRect(), false, true);
    }
    if (result != kXpOk) {
      state.SkipWithError("the write failed");
      return;
    }
    benchmark::DoNotOptimize(output.GetDataSize());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(ExportTagWork)
    ->RangeMultiplier(4)
    ->Range(kFewestEntries, kMostEntries)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

// Google Benchmark's own main knows "--help" only: "-h" asks for the same.
int main(int argc, char** argv) {
  static char help[] = "--help";
  std::vector<char*> arguments(argv, argv + argc);
  for (char*& argument : arguments) {
    if (std::string_view(argument) == "-h") {
      argument = help;
    }
  }
  int count = argc;
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
