// Measures the album database store: 10 000 contents added with one flush,
// open and close of that database, and the size of its folder. Run by hand;
// ctest never runs it.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "outside/fsk/dbmanager/XdbStore.h"
#include "outside/fsk/testsupport/FskGrammarMachine.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Number of contents the timed run adds after its one album.
constexpr int32_t kContents = 10000;

// Steady clock, so changes to the system clock do not skew a timing.
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Counts only entries directly in the folder; the iterator does not descend and, without an
// error_code, throws on failure.
uintmax_t FolderBytes(const fs::path& folder) {
  uintmax_t total = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    total += entry.file_size();
  }
  return total;
}

int Run(FskMachine* the, const fs::path& root) {
  fs::path folder = root / "DBFILES";
  fs::create_directory(folder);
  XdbStore store(the);
  int status = 0;
  // A call that succeeds but reports a status other than kOpened gives no usable store either.
  if (store.Open(folder.string(), &status) != kXpOk || status != XdbStore::kOpened) {
    std::fprintf(stderr, "open failed\n");
    return 1;
  }
  std::printf("empty database: %ju bytes\n", FolderBytes(folder));
  // The timing covers the album, every add and the single flush, not the open.
  Clock::time_point start = Clock::now();
  int32_t album = 0;
  if (store.AddAlbum({0, 0, "bench"}, &album) != kXpOk) {
    return 1;
  }
  for (int32_t i = 0; i < kContents; ++i) {
    int32_t id = 0;
    // Dates step by 1000 ms; folder and file keep each content's pair distinct: i 0 gives 100/1, i
    // 9998 gives 100/9999, i 9999 gives 101/1.
    if (store.AddContent({1.2e12 + i * 1000.0, 100 + i / 9999, i % 9999 + 1, album, 0, 0, 0, 0}, &id) != kXpOk) {
      return 1;
    }
  }
  if (store.Flush() != kXpOk) {
    return 1;
  }
  std::printf("%d contents added with one flush: %.3f s\n", kContents, SecondsSince(start));
  if (store.Close() != kXpOk) {
    return 1;
  }
  std::printf("folder: %ju bytes\n", FolderBytes(folder));
  start = Clock::now();
  // The reopen's status is not checked; only the two calls' results count.
  if (store.Open(folder.string(), &status) != kXpOk || store.Close() != kXpOk) {
    return 1;
  }
  std::printf("open + close: %.3f s\n", SecondsSince(start));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (first == "-h" || first == "--help") {
    std::printf("usage: xdb_store_bench\n");
    return 0;
  }
  // mkdtemp rewrites the trailing XXXXXX in place, so this must be a writable array.
  char pattern[] = "/tmp/xdbbench.XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    return 1;
  }
  fs::path root = pattern;
  int result = 1;
  {
    fsktest::GrammarMachine machine;
    if (machine.Machine() != nullptr) {
      result = Run(machine.Machine(), root);
    }
  }
  // Reached on every path once mkdtemp succeeded.
  fs::remove_all(root);
  return result;
}
