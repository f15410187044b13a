#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/fs/XpTreeFolder.h"
#include "platform/result/XpResult.h"
#include "platform/text/XpString.h"

// A store's folder and the two siblings its commit makes beside it: the
// work copy "<name>.tmp" and the copy before it, "<name>.bak". All three are
// reached only through the descriptor of the folder that holds them, opened
// once (through a tree or as a trusted path) and held: every call names
// one entry of that very folder, never follows a link and never goes by the
// path text, so an entry swapped for a link cannot lead a call elsewhere.
// A folder opened below lies on the device and mount of the folder that
// holds the three, or is refused as a mount point, as `find -xdev` would.
//
// Refusals are recorded for the failure line with the entry and why
// (XpSysFailure.h): "remove /media/CAM/DBFILES.bak: is a link".
//
// While open, the object lends its folders to the stores of this process:
// a store that the runtime opens by one of their paths is reached through
// the descriptor held here (OpenByPath), so that the path text is never
// resolved again.
class XdbStoreFolders {
 public:
  enum class Which { kDatabase, kWorkCopy, kBackup };

  XdbStoreFolders() = default;
  ~XdbStoreFolders();
  XdbStoreFolders(const XdbStoreFolders&) = delete;
  XdbStoreFolders& operator=(const XdbStoreFolders&) = delete;

  // The folder database, a path whose parent the caller trusts (links in
  // the parent's own path are followed, the last name never).
  [[nodiscard]] XpResult Open(const std::string& database);
  // The store folder name right inside parent, a folder of tree (its root
  // or a real folder below it).
  [[nodiscard]] XpResult Open(const XpRootedTree& tree, const XpString& parent, const std::string& name);
  bool IsOpen() const { return parentFd_ >= 0; }
  // The descriptor of the folder that holds the three; the object keeps it.
  int ParentFd() const { return parentFd_; }
  const std::string& NameOf(Which which) const;
  // The entry's path, for lines.
  std::string PathOf(Which which) const;

  // The real folder at folder (a native path, with or without the closing
  // '/'), opened relative to the descriptor of an open object that holds
  // it, else relative to its parent opened once as a trusted path. *entry
  // gets the entry as it stands (lstat; st_mode 0 when missing). *fd is -1
  // unless kXpOk: a missing entry gives kXpErrPathNotFound, anything but a
  // real folder kXpErrInvalidFile, nothing recorded for either.
  [[nodiscard]] static XpResult OpenByPath(const std::string& folder, int* fd, struct stat* entry);

  // What the entry is, as it stands (a link is a link); kMissing also when
  // it cannot be looked at.
  XpRootedTree::Kind KindOf(Which which) const;
  // As KindOf, but kMissing only when the system says the name is not
  // there; a look that fails otherwise (EIO, EACCES) gives its result, the
  // call recorded.
  [[nodiscard]] XpResult Inspect(Which which, XpRootedTree::Kind* kind) const;
  bool IsFolder(Which which) const { return KindOf(which) == XpRootedTree::Kind::kFolder; }
  // Something stands there that is no real folder.
  bool IsStray(Which which) const;
  // A real folder that holds a store's record file or journal (its own
  // entries, not followed).
  bool HoldsStore(Which which) const;
  // A real folder without any entry.
  bool IsEmptyFolder(Which which) const;
  // As the two above, with the result of a look that failed.
  [[nodiscard]] XpResult LookHoldsStore(Which which, bool* holds) const;
  [[nodiscard]] XpResult LookEmptyFolder(Which which, bool* empty) const;

  // The entry opened as a real folder (O_DIRECTORY | O_NOFOLLOW); the
  // caller closes fd. A link or another kind of entry is refused.
  [[nodiscard]] XpResult OpenFolder(Which which, int* fd) const;
  // A new real folder; kXpErrAlreadyExists when anything stands there.
  [[nodiscard]] XpResult Make(Which which) const;
  // One try. A stray entry is unlinked as itself; a folder goes with
  // everything in it at any depth, as XpTreeFolder::RemoveTree walks it
  // (links as links, nothing on another mount). kXpOk when nothing is
  // there.
  [[nodiscard]] XpResult Remove(Which which) const;
  // Renames from to to; an entry standing at to is never replaced.
  [[nodiscard]] XpResult Move(Which from, Which to) const;
  // The work copy and the database trade places in one step
  // (RENAME_EXCHANGE): kXpErrNotSupportedByOs when the file system cannot
  // do that (EINVAL, ENOSYS). Both must be real folders, the work copy the
  // one last flushed (or, after an exchange, the one it gave its name);
  // after the step the names must hold the two folders exchanged, else the
  // step is undone. A refusal is kXpErrInvalidFile, the entry named.
  [[nodiscard]] XpResult Exchange() const;
  // fsync of the folder that holds the three.
  [[nodiscard]] XpResult SyncParent() const;
  // Everything written to the file system of the real folder which is on
  // the medium (syncfs on that folder's descriptor). For the work copy, the
  // folder flushed is the one the next exchange places.
  [[nodiscard]] XpResult SyncFileSystem(Which which) const;

 private:
  void Close();
  // The name of folder's last entry when this object holds folder's parent.
  bool Lends(const std::string& parent, const std::string& name) const;
  [[nodiscard]] XpResult Hold(int parentFd, const std::string& parentPath, const std::string& name);
  // The entry which, as it stands (lstat), when it may take part in an
  // exchange; else refused and named.
  [[nodiscard]] XpResult FolderToExchange(Which which, struct stat* info) const;
  // Whether the entry which is the real folder folder; a failed look
  // gives its result.
  [[nodiscard]] XpResult Holds(Which which, const struct stat& folder, bool* holds) const;
  // A tree folder of its own on the folder that holds the three.
  [[nodiscard]] XpResult OpenHolder(XpTreeFolder* holder) const;

  int parentFd_ = -1;
  // Where the folder that holds the three lies; every entry below must too.
  XpTreeFolder::Place place_;
  // The folder under the work copy's name that an exchange expects, once
  // a flush or an exchange told it.
  mutable struct stat expectedWorkCopy_ {};
  mutable bool expectingWorkCopy_ = false;
  std::string parentPath_;
  std::string names_[3];
};

// A folder descriptor opened for reading, closed when the object goes
// unless released.
class XdbHeldFolder {
 public:
  XdbHeldFolder() = default;
  ~XdbHeldFolder() { Close(); }
  XdbHeldFolder(const XdbHeldFolder&) = delete;
  XdbHeldFolder& operator=(const XdbHeldFolder&) = delete;
  // The descriptor, which the caller now closes.
  int Release();
  void Close();

  int fd = -1;
};

// What an interrupted commit left beside a store folder, put in order the
// one way the album database accessor and the database tool share:
// - a work copy or backup that is no real folder (a file, a pipe, a
//   device, a link) is unlinked first; one that cannot be ends the
//   recovery with the removal's result, the failure record naming it;
// - an empty database folder beside a work copy or backup that holds a
//   store is no database: it is removed, so that the copy takes its place;
// - with the database folder there, the backup and the work copy go (best
//   effort);
// - without it, the backup becomes the database (the commit had not
//   placed its edits, which go with the work copy), else the work copy
//   does (the one copy there is).
// Each step is decided only from what was seen: a look at the folders
// that fails (EIO, EACCES) ends the recovery with its result before
// anything is moved or removed.
// kXpOk when the database folder stands; kXpErrPathNotFound when none of
// the three is there; a failed look's or move's result. observe, when given, hears
// each step before it is taken (the names below); stayed, when given, gets
// each leftover whose best-effort removal failed, with its failure.
class XdbStoreRecovery {
 public:
  using Observer = void (*)(const char* step);
  struct Stayed {
    XdbStoreFolders::Which which;
    XpSysFailure cause;
  };
  static constexpr char kRemoveBackup[] = "factory.removeBackup";
  static constexpr char kRemoveWorkCopy[] = "factory.removeWorkCopy";
  static constexpr char kRestoreWorkCopy[] = "factory.restoreWorkCopy";
  static constexpr char kRestoreBackup[] = "factory.restoreBackup";
  static constexpr char kRemoveEmptyDatabase[] = "factory.removeEmptyDatabase";

  [[nodiscard]] static XpResult Recover(const XdbStoreFolders& folders, Observer observe = nullptr,
                                        std::vector<Stayed>* stayed = nullptr);
  // The sibling (work copy or backup) that holds a store while the
  // database folder is missing or empty, which Recover would make the
  // database; kDatabase when there is none, or when a look failed.
  static XdbStoreFolders::Which Waiting(const XdbStoreFolders& folders);
  // As above, with the result of a look that failed.
  [[nodiscard]] static XpResult Waiting(const XdbStoreFolders& folders, XdbStoreFolders::Which* waiting);
};
