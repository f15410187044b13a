/*
 * Wraps an XpFile for reading only. Open records the size and allocates block_. Read copies from
 * block_ while position_ lies inside [blockStart_, blockStart_ + blockBytes_) and calls Fill
 * otherwise. Seek only moves position_, with no system call. A negative size_ marks the closed
 * state, in which Read and Seek report kXpErrWrongState and Tell gives -1.
 */
#include "platform/fs/XpBufferedReadFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

XpBufferedReadFile::XpBufferedReadFile(const XpString& path) : file_(path) {}

XpBufferedReadFile::~XpBufferedReadFile() { (void)Close(); }

XpResult XpBufferedReadFile::Open(XpOpenMode mode) {
  if ((mode & kXpOpenWrite) != 0) {
    return kXpErrAccessDenied;
  }
  const XpResult opened = file_.Open(kXpOpenRead);
  if (opened != kXpOk) {
    return opened;
  }
  size_ = file_.GetSize();
  // A size that cannot be read closes the file again and reports it as invalid.
  if (size_ < 0) {
    (void)file_.Close();  // opened for reading only
    return kXpErrInvalidFile;
  }
  block_.assign(kBlockBytes, 0);
  blockStart_ = 0;
  blockBytes_ = 0;
  filled_ = false;
  position_ = 0;
  return XpAbstractFile::Open(mode);
}

XpResult XpBufferedReadFile::Close() {
  // size_ is cleared first, so reads and seeks are refused after a close even when closing the
  // file fails.
  size_ = -1;
  block_.clear();
  blockBytes_ = 0;
  return file_.IsOpen() ? file_.Close() : kXpOk;
}

bool XpBufferedReadFile::Fill(XpResult* failure) {
  // At or past the end it returns false without touching *failure, which Read turns into
  // kXpErrEndOfFile. A seek may leave position_ past the end.
  if (position_ >= size_) {
    return false;
  }
  const XpResult sought = file_.Seek(position_, kXpSeekBegin);
  if (sought != kXpOk) {
    *failure = sought;
    return false;
  }
  uint64_t got = 0;
  // For example, in a 70000-byte file the first fill reads 65536 bytes; a later read at 68000
  // refills only the 2000 bytes left.
  const uint64_t span = filled_ ? kRefillBytes : kBlockBytes;
  const uint64_t wanted = std::min<uint64_t>(span, static_cast<uint64_t>(size_ - position_));
  // Set before the read, so even a failed first read makes every later fill the small size.
  filled_ = true;
  const XpResult read = file_.Read(block_.data(), wanted, &got);
  // The block state follows what was read even on failure, so a read that got nothing leaves an
  // empty block.
  blockStart_ = position_;
  blockBytes_ = got;
  if (read != kXpOk && read != kXpErrEndOfFile) {
    *failure = read;
    return false;
  }
  return got > 0;
}

XpResult XpBufferedReadFile::Read(void* buffer, uint64_t count, uint64_t* done) {
  uint64_t moved = 0;
  XpResult result = size_ < 0 ? kXpErrWrongState : kXpOk;
  auto* out = static_cast<char*>(buffer);
  while (result == kXpOk && moved < count) {
    const bool inBlock = position_ >= blockStart_ && position_ < blockStart_ + static_cast<int64_t>(blockBytes_);
    if (!inBlock && !Fill(&result)) {
      if (result == kXpOk) {
        result = kXpErrEndOfFile;
      }
      break;
    }
    const uint64_t offset = static_cast<uint64_t>(position_ - blockStart_);
    // blockBytes_ can be less than block_'s size, so the step is limited by both the bytes still
    // wanted and the bytes after offset.
    const uint64_t step = std::min(count - moved, blockBytes_ - offset);
    std::memcpy(out + moved, block_.data() + offset, step);
    moved += step;
    position_ += static_cast<int64_t>(step);
  }
  // On an early stop, done still reports the bytes already copied.
  if (done != nullptr) {
    *done = moved;
  }
  return result;
}

XpResult XpBufferedReadFile::Write(const void*, uint64_t, uint64_t* done) {
  if (done != nullptr) {
    *done = 0;
  }
  return kXpErrAccessDenied;
}

XpResult XpBufferedReadFile::Seek(int64_t offset, int32_t origin) {
  if (size_ < 0) {
    return kXpErrWrongState;
  }
  int64_t base = 0;
  if (origin == kXpSeekCurrent) {
    base = position_;
  } else if (origin == kXpSeekEnd) {
    base = size_;
  } else if (origin != kXpSeekBegin) {
    return kXpErrBadArgument;
  }
  // Refuses a target before zero and a sum that would overflow int64_t. Targets past the end are
  // accepted, and a later Read reports the end of file.
  if ((offset < 0 && base < -offset) || (offset > 0 && base > INT64_MAX - offset)) {
    return kXpErrBadArgument;
  }
  position_ = base + offset;
  return kXpOk;
}

XpResult XpBufferedReadFile::SetLength(uint64_t) { return kXpErrAccessDenied; }
