/*
 * Keeps one process-wide list of leftovers behind one mutex, both function-local statics built on
 * first use. Note adds or updates an entry by path and Take empties the list, so a leftover noted
 * once is handed out by one Take.
 */
#include "camerastore/xdb/XdbLeftovers.h"

#include <mutex>
#include <utility>

namespace XdbAccessor {

namespace {

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

std::vector<XdbLeftover>& Noted() {
  static std::vector<XdbLeftover> noted;
  return noted;
}

}  // namespace

void XdbLeftovers::Note(const std::string& path, const XpSysFailure& cause) {
  const std::lock_guard<std::mutex> guard(Lock());
  // One tried again by a later removal is told once, with the last cause.
  for (XdbLeftover& noted : Noted()) {
    if (noted.path == path) {
      noted.cause = cause;
      return;
    }
  }
  Noted().push_back(XdbLeftover{path, cause});
}

std::vector<XdbLeftover> XdbLeftovers::Take() {
  const std::lock_guard<std::mutex> guard(Lock());
  std::vector<XdbLeftover> taken;
  // Swapping leaves the shared list empty and hands its contents out under the lock without
  // copying them.
  taken.swap(Noted());
  return taken;
}

std::string XdbLeftovers::Describe(const XdbLeftover& leftover) {
  const std::string cause = XpDescribeSysFailure(leftover.cause);
  return "the leftover " + leftover.path + " stays on the card" + (cause.empty() ? "" : ": " + cause);
}

}  // namespace XdbAccessor
