/*
 * Runs a callback in a forked child and measures how far the child's peak resident size rose above
 * its resident size just before the callback. A shared anonymous mapping carries the growth figure
 * and the callback's output bytes back to the parent. The child resets the peak, reads VmRSS, runs
 * the callback, then reads VmHWM.
 */
#include "imaging/tests/io/PeakMemoryChild.h"

#include <sys/mman.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/testsupport/ForkedChild.h"

namespace {

constexpr std::chrono::seconds kWatchdog(30);
constexpr uint64_t kKilobyte = 1024;
// Writing this to clear_refs resets the peak resident size.
constexpr const char* kResetPeak = "5";
#ifdef __SANITIZE_ADDRESS__
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// A "Name:   123 kB" figure of /proc/self/status, in bytes; 0 when absent.
uint64_t StatusBytes(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == name + ":") {
      uint64_t kilobytes = 0;
      status >> kilobytes;
      return kilobytes * kKilobyte;
    }
    // Skips the rest of a non-matching line, up to 4096 characters, so that only each line's first
    // word is compared.
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << kResetPeak;
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace

bool RunMeasuredChild(void* out, size_t size, uint64_t* growth,
                      const std::function<void(void* out)>& body) {
  // The child's figure, then body's bytes.
  const size_t sharedSize = sizeof(uint64_t) + size;
  // MAP_SHARED keeps the child's writes visible to the parent after fork.
  void* shared =
      ::mmap(nullptr, sharedSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    return false;
  }
  auto* figure = static_cast<uint64_t*>(shared);
  void* bytes = figure + 1;
  testsupport::ForkedChild child;
  bool finished = child.Start([&](testsupport::ChildChannel& channel) {
    if (!ResetPeak()) {
      return 1;
    }
    const uint64_t before = StatusBytes("VmRSS");
    body(bytes);
    const uint64_t peak = StatusBytes("VmHWM");
    *figure = kAddressSanitizer || peak < before ? 0 : peak - before;
    channel.SignalReady();
    return 0;
  });
  // A child that does not signal ready within kWatchdog is killed.
  finished = finished && child.WaitReady(kWatchdog);
  if (!finished) {
    child.Kill();
  }
  finished = child.Wait() == 0 && finished;
  // On failure, out and *growth are left untouched.
  if (finished) {
    *growth = *figure;
    std::memcpy(out, bytes, size);
  }
  ::munmap(shared, sharedSize);
  return finished;
}
