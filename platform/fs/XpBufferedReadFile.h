#pragma once

#include <cstdint>
#include <vector>

#include "platform/fs/XpAbstractFile.h"
#include "platform/fs/XpFile.h"

// A regular file read through one buffer: the small reads and the seeks of
// a parser that walks a file's structures cost no system call while they
// stay inside the block last read. The first block is kBlockBytes, which
// holds a picture's headers; a jump outside the block reads kRefillBytes
// only, so that a walk hopping between far places reads little more than a
// plain file would. Read-only: writes and length changes are refused with
// kXpErrAccessDenied.
//
// Example: parse the tags of a picture copy.
//
//   XpBufferedReadFile file(path);
//   if (XpFailed(file.Open(kXpOpenRead))) return;
//   reader->ReadTags(file, 0);
class XpBufferedReadFile : public XpAbstractFile {
 public:
  static constexpr uint64_t kBlockBytes = 65536;
  static constexpr uint64_t kRefillBytes = 4096;

  explicit XpBufferedReadFile(const XpString& path);
  ~XpBufferedReadFile() override;

  XpString GetName() const override { return file_.GetName(); }
  XpString GetPath() const override { return file_.GetPath(); }
  // The file's bytes when it was opened; -1 when it is not open.
  int64_t GetSize() override { return size_; }
  [[nodiscard]] XpResult GetTimes(XpDateTime* created, XpDateTime* modified,
                                  XpDateTime* accessed) const override {
    return file_.GetTimes(created, modified, accessed);
  }
  bool IsReadOnly() const override { return true; }
  bool IsHidden() const override { return file_.IsHidden(); }

  // Only reading is accepted (kXpErrAccessDenied otherwise).
  [[nodiscard]] XpResult Open(XpOpenMode mode) override;
  [[nodiscard]] XpResult Close() override;
  // As XpFile's: kXpErrEndOfFile when fewer than count bytes were left.
  [[nodiscard]] XpResult Read(void* buffer, uint64_t count, uint64_t* done) override;
  [[nodiscard]] XpResult Write(const void* buffer, uint64_t count, uint64_t* done) override;
  [[nodiscard]] XpResult Flush() override { return kXpOk; }
  // kXpErrBadArgument for a target before the start or an unknown origin.
  [[nodiscard]] XpResult Seek(int64_t offset, int32_t origin) override;
  int64_t Tell() override { return size_ < 0 ? -1 : position_; }
  [[nodiscard]] XpResult SetLength(uint64_t length) override;

 private:
  // Reads the block that holds position; false at the end or on failure
  // (*failure gets the read's code then).
  bool Fill(XpResult* failure);

  XpFile file_;
  std::vector<char> block_;
  // The file position of block_[0] and the bytes block_ holds.
  int64_t blockStart_ = 0;
  uint64_t blockBytes_ = 0;
  // Whether the first block was read: later fills are kRefillBytes.
  bool filled_ = false;
  int64_t position_ = 0;
  int64_t size_ = -1;
};
