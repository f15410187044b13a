#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fs/XpRootedTree.h"
#include "platform/result/XpResult.h"

// A real folder of an XpRootedTree, held by its descriptor, with its path
// for failure lines. Its entries are inspected, opened, made, listed,
// removed and renamed relative to it, one system call a name, so a walk
// costs the same per entry at any depth: the walk keeps the folder it is in
// and opens each child from there. And a folder moved aside or swapped for
// a link meanwhile cannot lead them anywhere else: what the descriptor
// names stays the folder that was opened. The rules are the tree's: no link
// is followed, only real folders are entered, only regular files with one
// name are opened for reading, nothing on another device than the walk's
// top is entered, opened, removed or renamed (a mount point is refused as
// `find -xdev` passes it by), and a refusal names the entry and why.
//
// A name is one entry of the folder: "." is the folder itself; "..", an
// empty name or one with a '/' is refused with kXpErrPathNotFound.
//
// Example: remove every empty folder below a card's "DCIM", at any depth.
//
//   XpTreeFolder dcim;
//   if (card.OpenFolder(u"/media/me/CAM/DCIM", &dcim) == kXpOk) RemoveEmpty(dcim);
//
//   void RemoveEmpty(XpTreeFolder& folder) {
//     std::vector<XpTreeFolder::Entry> entries;
//     if (folder.List(&entries) != kXpOk) return;
//     for (const XpTreeFolder::Entry& entry : entries) {
//       XpTreeFolder child;
//       if (entry.kind != XpRootedTree::Kind::kFolder ||
//           folder.OpenFolder(entry.name, &child) != kXpOk) continue;
//       {
//         XpTreeFolder::Descent below(folder, child);
//         RemoveEmpty(child);
//       }
//       (void)folder.RemoveFolder(entry.name);  // a folder still holding a file stays
//     }
//   }
//
// Example: write into a card's DCF folder, whatever the card does to its
// name meanwhile.
//
//   XpTreeFolder folder;
//   XpResult result = card.MakeFolder(u"/media/CAM/DCIM/100ZXDCF", &folder);
//   // A link or a file named 100ZXDCF is refused, and XpSysFailureSuffix()
//   // names it.
//   XpPendingFile pending;
//   if (XpSucceeded(result)) result = pending.CreateIn(folder, "QMVS0001.JPG", {});
class XpTreeFolder {
 public:
  // Where an open file lies: its device and the mount it was reached
  // through (0 where the system does not tell).
  struct Place {
    dev_t device = 0;
    uint64_t mount = 0;
  };
  // One entry of a listing with its own lstat facts.
  struct Entry {
    std::string name;
    XpRootedTree::Kind kind = XpRootedTree::Kind::kMissing;
    struct stat info {};
  };

  // Past this many levels below the tree's root, a walk lets go of the
  // descriptors of the folders above it (see Descent).
  static constexpr int kHeldDepth = 64;

  XpTreeFolder() = default;
  // Takes fd, a folder descriptor (O_PATH or opened for reading) of the
  // folder at path, depth levels below the tree's root, whose entries must
  // lie on the tree's place.
  XpTreeFolder(int fd, std::string path, int depth, Place tree);
  ~XpTreeFolder();
  XpTreeFolder(const XpTreeFolder&) = delete;
  XpTreeFolder& operator=(const XpTreeFolder&) = delete;
  XpTreeFolder(XpTreeFolder&& other) noexcept;
  XpTreeFolder& operator=(XpTreeFolder&& other) noexcept;

  bool IsOpen() const { return fd_ >= 0; }
  // The descriptor, for calls relative to the folder; the folder keeps it.
  int Descriptor() const { return fd_; }
  // The folder's path as the walk reached it, for failure lines.
  const std::string& Path() const { return path_; }
  // The path of name in this folder.
  std::string PathOf(const std::string& name) const;
  int Depth() const { return depth_; }
  // The device of the walk's top, which every entry must share.
  dev_t Device() const { return tree_.device; }
  // The place of the walk's top, which every entry must share.
  const Place& Tree() const { return tree_; }
  // Where the open file fd lies; path names it in a failure.
  [[nodiscard]] static XpResult PlaceOf(int fd, const std::string& path, Place* place);
  // Whether place is the tree's own: its device, and its mount where both
  // are known (a folder bound from elsewhere on the same file system is
  // another mount).
  bool OnTree(const Place& place) const { return Within(tree_, place); }
  static bool Within(const Place& tree, const Place& place);
  // Gives the descriptor up to the caller, who closes it; the folder is
  // closed then.
  int Release();

  // Opens a folder the caller trusts by its path (UTF-8; links on the way
  // are followed), as the top of its own walk.
  [[nodiscard]] XpResult OpenPath(const std::string& path);
  // Opens a descriptor of its own on the folder other holds.
  [[nodiscard]] XpResult OpenSame(const XpTreeFolder& other);

  // Opens the real folder name; a link or anything else is refused.
  [[nodiscard]] XpResult OpenFolder(const std::string& name, XpTreeFolder* child) const;
  // Makes the real folder name unless one is there, then opens it as
  // OpenFolder does: an entry of another kind there is refused and named,
  // never taken for the folder.
  [[nodiscard]] XpResult MakeFolder(const std::string& name, XpTreeFolder* child) const;
  // What name is, as Inspect of the tree tells it: a missing entry is
  // kMissing.
  [[nodiscard]] XpResult Inspect(const std::string& name, XpRootedTree::Kind* kind,
                                 struct stat* info = nullptr) const;
  // The folder's entries ("." and ".." left out) with their lstat facts, in
  // the order the file system gives them; an entry gone meanwhile is left
  // out. A listing that fails part way, or an entry whose facts cannot be
  // read, fails the whole listing (entries left empty) with its errno.
  [[nodiscard]] XpResult List(std::vector<Entry>* entries) const;
  // A listing stream of this folder that the caller ends with
  // XpSysCalls::Closedir.
  [[nodiscard]] XpResult OpenListing(DIR** listing) const;
  // Opens the regular file name for reading without waiting on it; info
  // gets its facts. The caller closes fd.
  [[nodiscard]] XpResult OpenForReading(const std::string& name, int* fd, struct stat* info) const;
  // Removes name itself unless it is a folder; a missing entry is
  // kXpErrFileNotFound.
  [[nodiscard]] XpResult RemoveEntry(const std::string& name) const;
  // Removes the empty real folder name.
  [[nodiscard]] XpResult RemoveFolder(const std::string& name) const;
  // Removes name with everything below it, at any depth: a walk of one
  // descriptor at a time that lists each folder once, keeps only each
  // level's identity and the names of the folders it has yet to empty
  // there, and holds no descriptor above the folder it empties. A listing
  // that fails ends the removal, its call named. A link is removed as the entry it is; a folder
  // that turns out not to be where the walk left it, or an entry on
  // another device, ends the removal, named. An entry that is no folder is
  // removed as RemoveEntry does; a missing one is kXpErrFileNotFound.
  [[nodiscard]] XpResult RemoveTree(const std::string& name) const;
  // Renames name to toName in folder to (renameat2 flags); neither end is
  // followed.
  [[nodiscard]] XpResult Rename(const std::string& name, const XpTreeFolder& to,
                                const std::string& toName, unsigned int flags = 0) const;

  // Refuses name as a mount point for call when what it names lies on
  // another device or mount; kXpOk (errno kept) when it is the tree's own
  // or cannot be seen.
  [[nodiscard]] XpResult RefuseIfForeign(const char* call, const std::string& name) const;

  // Flushes the folder, so that the names made in it last across a crash.
  [[nodiscard]] XpResult Sync() const;

  // Refuses name in the folder at folderFd for what lstat finds it is, as
  // an entry that should have been a folder; path names it.
  [[nodiscard]] static XpResult RefuseFolderEntry(int folderFd, const std::string& name,
                                                  const std::string& path, int error);
  // Refuses what path names, found on a device other than the tree's, as
  // a mount point.
  [[nodiscard]] static XpResult RefuseMountPoint(const char* call, const std::string& path);

  // Held while a walk is below child, a folder of holder. When child lies
  // deeper than kHeldDepth, holder lets go of its descriptor meanwhile and
  // takes it back from child's ".." at the end, only when that is still the
  // very folder it let go; else holder stays closed and its next call is
  // refused, naming it. A walk of any depth so holds at most kHeldDepth
  // descriptors. child must outlive the Descent.
  class Descent {
   public:
    Descent(XpTreeFolder& holder, const XpTreeFolder& child);
    ~Descent();
    Descent(const Descent&) = delete;
    Descent& operator=(const Descent&) = delete;

   private:
    XpTreeFolder& holder_;
    const XpTreeFolder& child_;
    bool letGo_ = false;
    struct stat identity_ {};
  };

 private:
  // Closes the descriptor, keeping the failure a caller is reporting.
  void Drop();
  // Takes fd, opened for reading, as the folder at path.
  void Adopt(int fd, std::string path, int depth, Place tree);
  // kXpOk when info, the facts of name, lie on the folder's device; else
  // refuses name as a mount point for call.
  [[nodiscard]] XpResult CheckDevice(const char* call, const std::string& name,
                                     const struct stat& info) const;
  // kXpOk when the folder is open and name is one entry's name.
  [[nodiscard]] XpResult Check(const std::string& name) const;

  int fd_ = -1;
  std::string path_;
  int depth_ = 0;
  Place tree_;
  // fd_ was opened for reading; else it may be O_PATH, which cannot be
  // flushed.
  bool forReading_ = false;
  // Set when the folder could not be taken back after a Descent.
  bool lost_ = false;
};
