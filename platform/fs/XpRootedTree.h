#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result/XpResult.h"
#include "platform/text/XpString.h"

// A folder tree reached only from its root, as a camera's card is: the root
// is opened once as a folder descriptor, and every path below it is resolved
// from there one name at a time, no link followed and never above the root.
// Only real folders are entered and only regular files with one name are
// opened, so a link, a pipe or a device on the tree is refused at once,
// never followed, waited on or read. Nothing on another device than the
// root's is entered or opened: a mount point below the root is refused as
// `find -xdev` passes it by. A refusal is recorded for the failure
// line with the entry and why ("open /media/CAM/TRANS.TXT: is a link"); a
// link, a hard link or a path outside the root answers kXpErrAccessDenied,
// an entry of the wrong kind (a pipe where a file was asked for)
// kXpErrInvalidFile.
//
// Paths are absolute and name the root or an entry below it; a path outside
// the root, or one with a ".." in it, is refused.
//
// Example: read the card's marker without trusting what the card holds.
//
//   XpRootedTree card;
//   XpResult result = card.Open(u"/media/me/CAM");
//   int fd = -1;
//   struct stat info {};
//   if (XpSucceeded(result)) result = card.OpenForReading(u"/media/me/CAM/TRANS.TXT", &fd, &info);
//   // A link or a pipe named TRANS.TXT is refused, and
//   // XpSysFailureSuffix() names it. Read at most info.st_size bytes of fd.
class XpTreeFolder;

class XpRootedTree {
 public:
  // What an entry is, as it stands on the tree (links not followed).
  enum class Kind { kMissing, kFolder, kFile, kLink, kOther };

  XpRootedTree() = default;
  ~XpRootedTree();
  XpRootedTree(const XpRootedTree&) = delete;
  XpRootedTree& operator=(const XpRootedTree&) = delete;
  XpRootedTree(XpRootedTree&& other) noexcept;
  XpRootedTree& operator=(XpRootedTree&& other) noexcept;

  // Opens root, a folder the caller trusts (links in its own path are
  // followed). Reopening drops the previous root.
  [[nodiscard]] XpResult Open(const XpString& root);
  bool IsOpen() const { return rootFd_ >= 0; }
  // The root as opened, without a trailing '/' (but "/" itself).
  const std::string& RootPath() const { return root_; }
  // Whether path names the root or an entry below it, by its text alone.
  bool Holds(const XpString& path) const;

  // What path is. A missing entry, or a missing folder on the way, is
  // kMissing; a link or a non-folder on the way is refused. info, when
  // given, gets the entry's own lstat facts.
  [[nodiscard]] XpResult Inspect(const XpString& path, Kind* kind,
                                 struct stat* info = nullptr) const;
  // Opens a real folder for reading (listing, flushing, relative calls);
  // the caller closes fd.
  [[nodiscard]] XpResult OpenFolder(const XpString& path, int* fd) const;
  // The same, held as a folder handle: its entries are then reached
  // relative to it, at the same cost at any depth (XpTreeFolder.h).
  [[nodiscard]] XpResult OpenFolder(const XpString& path, XpTreeFolder* folder) const;
  // Lists a real folder: a stream the caller ends with
  // XpSysCalls::Closedir. The names it gives are entries of that very
  // folder, whatever is renamed meanwhile; Inspect or open each as usual.
  [[nodiscard]] XpResult OpenListing(const XpString& path, DIR** listing) const;
  // Opens a regular file for reading without waiting on it; info gets its
  // facts, and a copy reads at most info->st_size bytes. The caller closes
  // fd.
  [[nodiscard]] XpResult OpenForReading(const XpString& path, int* fd, struct stat* info) const;
  // Makes a real folder at path unless one is there, and opens it as
  // OpenFolder does; the caller closes fd. An entry of another kind there
  // (a link, a file, a pipe) is refused and named, never taken for the
  // folder.
  [[nodiscard]] XpResult MakeFolder(const XpString& path, int* fd) const;
  // The same, held as a folder handle (XpTreeFolder.h).
  [[nodiscard]] XpResult MakeFolder(const XpString& path, XpTreeFolder* folder) const;
  // Removes the entry itself: a file, a link, a pipe or a device. A folder
  // is refused; a missing entry is kXpErrFileNotFound.
  [[nodiscard]] XpResult RemoveEntry(const XpString& path) const;
  // Removes an empty real folder.
  [[nodiscard]] XpResult RemoveFolder(const XpString& path) const;
  // Renames an entry below the root to another name below it (renameat2
  // flags); neither end is followed.
  [[nodiscard]] XpResult Rename(const XpString& from, const XpString& to,
                                unsigned int flags = 0) const;

 private:
  struct Resolved;

  void Drop();
  // Splits path into the names below the root; refuses what the tree does
  // not hold.
  [[nodiscard]] XpResult NamesOf(const XpString& path, std::vector<std::string>* names) const;
  // Opens the folder that holds the last name of path (the root for an entry
  // right below it).
  [[nodiscard]] XpResult OpenParent(const XpString& path, Resolved* resolved) const;
  // Opens every name of names as a real folder, from the root.
  [[nodiscard]] XpResult Walk(const std::vector<std::string>& names, size_t count,
                              int* fd) const;
  // Refuses name in the folder at folderFd for what lstat finds it is.
  [[nodiscard]] XpResult RefuseEntry(int folderFd, const std::string& name,
                                     const std::string& path, int error) const;
  // The folder that holds the last name of path, as a handle.
  [[nodiscard]] XpResult ParentOf(const XpString& path, XpTreeFolder* parent,
                                  std::string* name) const;
  std::string PathOf(const std::vector<std::string>& names, size_t count) const;

  int rootFd_ = -1;
  std::string root_;
  // Every entry below the root must lie on the root's device and mount
  // (0: not told).
  dev_t rootDevice_ = 0;
  uint64_t rootMount_ = 0;
};
