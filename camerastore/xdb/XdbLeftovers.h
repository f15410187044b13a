#pragma once

#include <string>
#include <vector>

#include "platform/fs/XpSysFailure.h"

namespace XdbAccessor {

// A leftover of the album database ("DBFILES.bak", "DBFILES.tmp") whose
// best-effort removal failed: it stays on the card.
struct XdbLeftover {
  std::string path;
  // The failure that kept it.
  XpSysFailure cause;
};

// The leftovers this process's opens and commits could not remove, kept
// until a run takes them to tell them as warnings.
class XdbLeftovers {
 public:
  // A path noted again keeps its place with the newer cause.
  static void Note(const std::string& path, const XpSysFailure& cause);
  // The leftovers noted since the last take, oldest first; the list is
  // empty after.
  static std::vector<XdbLeftover> Take();
  // "the leftover <path> stays on the card: <cause>".
  static std::string Describe(const XdbLeftover& leftover);
};

}  // namespace XdbAccessor
