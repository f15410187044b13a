/*
 * Times XpString::Format against snprintf on the same folder, number and hex-id pattern. Each
 * iteration changes the number and the id, so every formatted name differs from the one before. A
 * third benchmark feeds Format nothing but "%%" pairs, from 1000 to 100000 of them, and fits its
 * complexity to the pair count.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/XpString.h"

// The formatter against snprintf on the picture-name format that the camera
// export builds for every file.

namespace {

constexpr char kNarrowFolder[] = "/media/user/CAMERA/DCIM/100KAVO";
constexpr char16_t kWideFolder[] = u"/media/user/CAMERA/DCIM/100KAVO";
constexpr int32_t kNumberSpan = 10000;

void XpStringFormatPictureName(benchmark::State& state) {
  const XpString folder(kWideFolder);
  XpString name;
  int32_t number = 0;
  uint32_t id = 0x1234ABCD;
  for (auto _ : state) {
    // The folder is passed as an XpString to %s, where the snprintf version passes a narrow C
    // string.
    const XpResult result = name.Format(u"%s/%04d_%08X.JPG", folder, number, id);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(name.CStr());
    // The number wraps at 10000, so %04d always prints exactly four digits.
    number = (number + 1) % kNumberSpan;
    // Unsigned arithmetic wraps, so adding to the id never overflows.
    id += 0x9E3779B9u;
  }
}
BENCHMARK(XpStringFormatPictureName);

void SnprintfPictureName(benchmark::State& state) {
  const std::string folder(kNarrowFolder);
  char name[512];
  int number = 0;
  unsigned id = 0x1234ABCD;
  for (auto _ : state) {
    const int length = std::snprintf(name, sizeof(name), "%s/%04d_%08X.JPG", folder.c_str(), number, id);
    benchmark::DoNotOptimize(length);
    benchmark::DoNotOptimize(name);
    number = (number + 1) % kNumberSpan;
    id += 0x9E3779B9u;
  }
}
BENCHMARK(SnprintfPictureName);

// Parsing stays linear in the length of the format.
void XpStringFormatManyPercents(benchmark::State& state) {
  std::u16string format;
  // Each "%%" prints one percent sign, so the format has 2 * range(0) characters.
  for (int64_t i = 0; i < state.range(0); ++i) format += u"%%";
  XpString text;
  for (auto _ : state) {
    const XpResult result = text.Format(format.c_str());
    benchmark::DoNotOptimize(result);
  }
  state.SetComplexityN(state.range(0));
}
// A multiplier of 10 runs the benchmark at 1000, 10000 and 100000 pairs.
BENCHMARK(XpStringFormatManyPercents)->RangeMultiplier(10)->Range(1000, 100000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

// Google Benchmark's own main knows "--help" only: "-h" asks for the same.
int main(int argc, char** argv) {
  // A static array keeps the pointer valid for the whole program. The arguments are copied into a
  // vector so one entry can be swapped without touching argv.
  static char help[] = "--help";
  std::vector<char*> arguments(argv, argv + argc);
  for (char*& argument : arguments) {
    if (std::string_view(argument) == "-h") {
      argument = help;
    }
  }
  int count = argc;
  // Initialize removes the arguments it recognises and lowers count. Whatever remains is reported
  // as unrecognised, and main exits with 1.
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
