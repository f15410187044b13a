/*
 * Runs a test body in a forked child whose address space is capped at what the process already
 * maps plus kHeadroom, and copies the body's output back through an anonymous shared mapping that
 * both processes see after the fork. The parent waits for the child's ready signal under a
 * watchdog and kills the child when the wait fails. The resident-memory helpers read
 * /proc/self/status, so RunMeasured can report the peak growth from inside the child.
 */
#include "imaging/tests/jpeg/BoundedChild.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>

#include "platform/testsupport/ForkedChild.h"

namespace {

// 512 << 20 is 536870912 bytes, or 512 MiB, above the current mapping.
constexpr rlim_t kHeadroom = rlim_t{512} << 20;
constexpr std::chrono::seconds kWatchdog(30);
// A nonzero exit, so the parent counts the run as unfinished.
constexpr int kLimitFailed = 2;
// The address sanitizer's shadow needs terabytes of address space.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// The bytes the process maps now; 0 when unknown.
rlim_t MappedBytes() {
  // The first field of statm is the total program size in pages. An unreadable file leaves pages
  // at 0.
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

// A "Name:   123 kB" figure of /proc/self/status, in bytes; 0 when absent.
uint64_t StatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = field + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) {
      // stoull skips the spaces and stops at " kB", so "VmRSS:   1234 kB" gives 1234 * 1024 =
      // 1263616.
      return std::stoull(line.substr(prefix.size())) * 1024;
    }
  }
  return 0;
}

bool LimitAddressSpace() {
  if (kAddressSanitizer) {
    return true;
  }
  const rlim_t mapped = MappedBytes();
  const rlimit limit{mapped + kHeadroom, mapped + kHeadroom};
  // mapped is tested first, so setrlimit is never called with the headroom alone.
  return mapped > 0 && ::setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace

bool RunInBoundedChild(void* out, size_t size, const std::function<void(void* out)>& body) {
  // MAP_SHARED makes the child's writes visible to the parent; a private mapping would be copied
  // on write.
  void* shared = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    return false;
  }
  testsupport::ForkedChild child;
  bool finished = child.Start([&](testsupport::ChildChannel& channel) {
    if (!LimitAddressSpace()) {
      return kLimitFailed;
    }
    body(shared);
    // Signalled only after body has written its output, so a ready child has complete output.
    channel.SignalReady();
    return 0;
  });
  finished = finished && child.WaitReady(kWatchdog);
  if (!finished) {
    child.Kill();
  }
  // Wait runs in every case so the child is reaped, even after Kill. Only a result of 0 counts.
  finished = child.Wait() == 0 && finished;
  if (finished) {
    std::memcpy(out, shared, size);
  }
  ::munmap(shared, size);
  return finished;
}

void ResetResidentPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

uint64_t ResidentBytesNow() { return StatusBytes("VmRSS"); }

uint64_t ResidentGrowthSince(uint64_t start) {
  const uint64_t peak = StatusBytes("VmHWM");
  // Guards the unsigned subtraction: start 40 MiB and peak 52 MiB give 12 MiB, and a peak below
  // start gives 0.
  return kAddressSanitizer || peak < start ? 0 : peak - start;
}
