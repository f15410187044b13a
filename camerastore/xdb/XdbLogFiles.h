#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace XdbAccessor {

// The album database's log files, "_TempK2TLV_#####.log" in a folder, one
// new file for each line and none ever removed. A file takes the first free
// number from 00000. Since no log is removed, the numbers taken run from
// 00000 without a gap, so the first free one is found by doubling and then
// halving (about 2 log2 n probes, at most 34 for any n), not by trying every
// number an earlier run left; the process then goes on from the number
// after its last file while that file is there. A number taken meanwhile
// by another process is skipped at the exclusive create.
class XdbLogFiles {
 public:
  // The process's one instance.
  static XdbLogFiles& Shared();

  // A new file in folder (no closing '/') holding text: its path, or empty
  // when none could be made or written (best effort: the caller drops the
  // line). Files are made O_CREAT | O_EXCL | O_NOFOLLOW.
  std::string Write(const std::string& folder, const std::string& text);

  static std::string NameOf(uint32_t number);

 private:
  bool Taken(const std::string& folder, uint32_t number) const;
  // The first free number above taken, a number known to be taken.
  uint32_t FirstFreeAbove(const std::string& folder, uint32_t taken) const;
  uint32_t FirstFree(const std::string& folder) const;
  uint32_t Start(const std::string& folder) const;

  std::mutex lock_;
  std::string folder_;
  uint32_t next_ = 0;
};

}  // namespace XdbAccessor
