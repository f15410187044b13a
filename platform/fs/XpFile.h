#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <sys/stat.h>

#include "platform/fs/XpAbstractFile.h"

class XpRootedTree;

// A file on a mounted file system, opened close-on-exec. Paths must be
// absolute: a relative path is refused with kXpErrPathNotFound and nothing
// is created.
//
// Modes: read and write opens or creates; read alone opens an existing
// file; write alone creates a missing file and empties an existing one.
// Linux has no sharing modes: other processes can read the file while it is
// open, and nothing keeps them from writing it either. A read opens only a
// regular file: a pipe or a device is refused at once, never waited on.
//
// A path on the PC is the user's own, and a link there is taken as the
// file it names, as Windows opens one. A file of an untrusted tree (a
// camera's card) is confined to it (ConfineTo): then no link is followed
// and its size, times and read-only bit are those of the entry itself,
// reached through the tree. RefuseLinks refuses a link in the file's own
// place without a tree.
//
// Example: write a file, then read it back.
//
//   XpFile file;
//   XpResult result = file.OpenPath(u"/tmp/notes.txt", kXpOpenWrite);
//   if (XpFailed(result)) return result;
//   uint64_t done = 0;
//   result = file.Write("hello", 5, &done);
//   if (XpSucceeded(result)) result = file.Sync();
//   const XpResult closed = file.Close();
//   if (XpFailed(result)) return result;
//   if (XpFailed(closed)) return closed;
//
//   char bytes[5];
//   result = file.OpenPath(u"/tmp/notes.txt", kXpOpenRead);
//   if (XpSucceeded(result)) result = file.Read(bytes, sizeof bytes, &done);
//   // A missing file: kXpErrFileNotFound from OpenPath.
class XpFile : public XpAbstractFile {
 public:
  XpFile();
  explicit XpFile(const XpString& path);
  explicit XpFile(XpByteOrder byteOrder);
  XpFile(const XpString& path, XpByteOrder byteOrder);
  // Closes the file, applying pending times.
  ~XpFile() override;

  XpString GetName() const override;
  // Bytes of a regular file; -1 for anything else or on failure.
  int64_t GetSize() override;
  // kXpErrFileNotFound when the path cannot be read (for a confined file:
  // when it is not a regular file of the tree).
  [[nodiscard]] XpResult GetTimes(XpDateTime* created, XpDateTime* modified,
                                  XpDateTime* accessed) const override;
  // Applied at once on a closed file; on an open one kept until Close.
  // Linux cannot set a creation time: it is ignored.
  [[nodiscard]] XpResult SetTimes(const XpDateTime* created, const XpDateTime* modified,
                                  const XpDateTime* accessed) override;
  bool IsReadOnly() const override;
  bool IsHidden() const override;

  [[nodiscard]] XpResult Open(XpOpenMode mode) override;
  [[nodiscard]] XpResult Close() override;
  [[nodiscard]] XpResult Read(void* buffer, uint64_t count, uint64_t* done) override;
  // A write that stops short is a failure; done counts what was written.
  [[nodiscard]] XpResult Write(const void* buffer, uint64_t count, uint64_t* done) override;
  // Writes go straight to the system; nothing to flush.
  [[nodiscard]] XpResult Flush() override;
  // Flushes the file's data and metadata to the medium (fsync).
  [[nodiscard]] XpResult Sync();
  [[nodiscard]] XpResult Seek(int64_t offset, int32_t origin) override;
  int64_t Tell() override;
  // The position stays where it was when that is below length, else it is
  // length.
  [[nodiscard]] XpResult SetLength(uint64_t length) override;

  // SetFile, then Open.
  [[nodiscard]] virtual XpResult OpenPath(const XpString& path, XpOpenMode mode);
  // Closes the file, then takes the new path. A failed close is the result
  // (the new path is taken all the same).
  [[nodiscard]] virtual XpResult SetFile(const XpString& path);
  virtual XpString GetFilePath() const;
  // Sets the modification and access times given (null ones stay); the
  // creation time is ignored.
  [[nodiscard]] virtual XpResult ApplyTimes(const XpDateTime* created, const XpDateTime* modified,
                                            const XpDateTime* accessed);

  bool IsOpen() const { return fd_ >= 0; }

  // Reads go through tree from now on: the file is opened for reading only
  // when its path lies below the tree's root with no link on the way. A
  // file on a camera's card is read so.
  void ConfineTo(std::shared_ptr<const XpRootedTree> tree) { tree_ = std::move(tree); }
  // Reads refuse a link in the file's own place from now on (O_NOFOLLOW),
  // for a file of a card read by path.
  void RefuseLinks() { refuseLinks_ = true; }

 private:
  [[nodiscard]] XpResult OpenDescriptor(XpOpenMode mode);
  [[nodiscard]] XpResult OpenForReading(int* fd);
  // The facts of the file: of the open descriptor, else of the entry as
  // the tree reaches it, else of the path (links followed). False when
  // they cannot be had or, confined, the entry is not a regular file.
  bool StatFile(struct stat* info) const;

  int fd_ = -1;
  std::shared_ptr<const XpRootedTree> tree_;
  bool refuseLinks_ = false;
  std::optional<XpDateTime> pendingCreated_;
  std::optional<XpDateTime> pendingModified_;
  std::optional<XpDateTime> pendingAccessed_;
};

// The size of the file at path; -1 for a null path or when it is unknown.
int64_t XpGetFileSize(const char16_t* path);
