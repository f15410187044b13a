#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <type_traits>

// Runs body in a forked child process that may map at most kHeadroom bytes
// beyond what the test process maps (not under the address sanitizer, whose
// shadow takes terabytes of address space) and that a watchdog kills after
// kWatchdog. A regression that decodes what it should refuse then fails
// fast and small instead of taking minutes and gigabytes of the test run.
// body writes size bytes at out, which are copied back; false when the
// child did not finish (killed, crashed). Nothing measures the run.
bool RunInBoundedChild(void* out, size_t size, const std::function<void(void* out)>& body);

// The value body returned in the bounded child; none when it did not
// finish.
template <typename T>
std::optional<T> RunBounded(const std::function<T()>& body) {
  static_assert(std::is_trivially_copyable_v<T>);
  T value{};
  const bool finished = RunInBoundedChild(&value, sizeof value, [&body](void* out) {
    const T got = body();
    std::memcpy(out, &got, sizeof got);
  });
  return finished ? std::optional<T>(value) : std::nullopt;
}

// The most resident memory the process took since ResetResidentPeak beyond
// start, in bytes; 0 under the address sanitizer, whose shadow and
// quarantine blur the figure.
void ResetResidentPeak();
uint64_t ResidentBytesNow();
uint64_t ResidentGrowthSince(uint64_t start);

// What body returned in a bounded child, with the resident memory the
// child took while body ran.
template <typename T>
struct Measured {
  T value;
  uint64_t growth;
};

template <typename T>
std::optional<Measured<T>> RunMeasured(const std::function<T()>& body) {
  return RunBounded<Measured<T>>([&body] {
    ResetResidentPeak();
    const uint64_t start = ResidentBytesNow();
    Measured<T> measured{body(), 0};
    measured.growth = ResidentGrowthSince(start);
    return measured;
  });
}
