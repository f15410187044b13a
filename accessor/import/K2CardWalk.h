#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs/XpSysFailure.h"
#include "platform/fs/XpTreeFolder.h"
#include "platform/result/XpResult.h"

// A walk of a folder tree of the card without recursion: an explicit stack
// of levels, each keeping its name in its parent and the entries of its
// listing still to visit, never a whole path. Only the lowest kHeldLevels
// levels hold a descriptor; a level above them lets go of its own and takes
// it back from its child's ".." when the walk returns to it, only when
// that is still the very folder (else the rest of it is told as lost).
// Memory follows the names the card holds along the path walked, and a
// tree of any depth costs the same calls per entry.
//
// Example: count the regular files below a card's "DCIM.001".
//
//   XpTreeFolder top;
//   if (card.OpenFolder(u"/media/CAM/DCIM.001", &top) != kXpOk) return;
//   K2CardWalk walk(std::move(top), "DCIM.001");
//   K2CardWalk::Visitor visitor;
//   int files = 0;
//   visitor.file = [&](const K2CardWalk&, const K2CardWalk::Entry&) { ++files; };
//   walk.Run(visitor);
class K2CardWalk {
 public:
  // Levels below the top whose descriptors stay open at once.
  static constexpr size_t kHeldLevels = 16;

  // One entry of a listing.
  struct Entry {
    std::string name;
    bool folder = false;
    bool regular = false;
    uint64_t bytes = 0;
    // The time of its last change, in nanoseconds since the epoch.
    int64_t modified = 0;
  };

  // A folder or entry at path (relative, as Path names it) could not be
  // opened, listed, inspected or taken back; cause is the failing call.
  using Failed = std::function<void(const std::string& path, XpResult code, const XpSysFailure& cause)>;

  // What the walk tells its visitor. Each member may be empty.
  struct Visitor {
    // A folder was listed; it is the walk's current folder.
    std::function<void(const K2CardWalk&)> entered;
    // A file (anything but a folder) of the current folder.
    std::function<void(const K2CardWalk&, const Entry&)> file;
    // The walk is done with the folder name of the current folder, which it
    // holds again.
    std::function<void(const K2CardWalk&, const std::string& name)> left;
    // Its entries, and the rest of a folder lost, are not visited.
    Failed failed;
  };

  // top is the folder to walk, named by name (the path that the walk's
  // paths begin with).
  K2CardWalk(XpTreeFolder top, std::string name);

  // Walks the whole tree.
  void Run(const Visitor& visitor);

  // The entries of folder, whose path path gives when a failure is told,
  // in the salvage's name order; an entry that cannot be inspected is told
  // and left out. A listing that fails or is cut short is told and lists
  // nothing: its code.
  [[nodiscard]] static XpResult ListFolder(const XpTreeFolder& folder, const std::function<std::string()>& path,
                                           std::vector<Entry>* entries, const Failed& failed);

  // The current folder's path from the top's name, '/' between names; with
  // a name, that entry's path.
  std::string Path(const std::string& name = std::string()) const;
  // The current folder, open.
  const XpTreeFolder& Current() const { return levels_.back().folder; }
  // How many levels below the top the current folder lies.
  size_t Depth() const { return levels_.size() - 1; }
  // The most levels the walk held at once.
  size_t DeepestLevel() const { return deepest_; }

 private:
  struct Level {
    XpTreeFolder folder;
    std::string name;
    struct stat identity {};
    std::vector<Entry> entries;
    size_t next = 0;
  };

  // Lists the current level into its entries; false when that failed.
  bool List(const Visitor& visitor);
  // Opens the folder name of the current level as a new level.
  bool Descend(const std::string& name, const Visitor& visitor);
  // Leaves the current level for its parent, taking the parent's
  // descriptor back when it was let go.
  void Ascend(const Visitor& visitor);

  std::vector<Level> levels_;
  size_t deepest_ = 0;
};
