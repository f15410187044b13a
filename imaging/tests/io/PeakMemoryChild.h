#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <type_traits>

// Runs body in a forked child and measures the most resident memory the
// child took beyond what it had when body began. body writes size bytes
// at out, which are copied back. False when the child did not finish
// within the watchdog or crashed. Under the address sanitizer, whose
// shadow and quarantine blur the figure, *growth is 0.
bool RunMeasuredChild(void* out, size_t size, uint64_t* growth,
                      const std::function<void(void* out)>& body);

// What body returned in the measured child, with the child's growth in
// bytes; none when the child did not finish.
template <typename T>
struct Measured {
  T value;
  uint64_t growth;
};

template <typename T>
std::optional<Measured<T>> RunMeasured(const std::function<T()>& body) {
  static_assert(std::is_trivially_copyable_v<T>);
  Measured<T> measured{};
  const bool finished =
      RunMeasuredChild(&measured.value, sizeof measured.value, &measured.growth, [&body](void* out) {
        const T got = body();
        std::memcpy(out, &got, sizeof got);
      });
  return finished ? std::optional<Measured<T>>(measured) : std::nullopt;
}
