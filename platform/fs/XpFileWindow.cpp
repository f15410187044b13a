/*
 * Shows another open file only up to a fixed end offset, for reading only. The size, reads and
 * seeks from the end are measured against that end, while the position itself always lives in the
 * wrapped file, so moving one moves the other.
 */
#include "platform/fs/XpFileWindow.h"

// A negative end becomes 0, which gives an empty window.
XpFileWindow::XpFileWindow(XpAbstractFile& file, int64_t end)
    : file_(file), end_(end < 0 ? 0 : end) {}

int64_t XpFileWindow::GetSize() {
  const int64_t size = file_.GetSize();
  // For a 100-byte file and an end of 150 the size is 100. A negative size from the file falls
  // back to end_.
  return size >= 0 && size < end_ ? size : end_;
}

XpResult XpFileWindow::Open(XpOpenMode mode) {
  if ((mode & kXpOpenWrite) != 0) {
    return kXpErrAccessDenied;
  }
  return XpAbstractFile::Open(mode);
}

XpResult XpFileWindow::Read(void* buffer, uint64_t count, uint64_t* done) {
  if (done != nullptr) {
    *done = 0;
  }
  const int64_t position = file_.Tell();
  if (position < 0) {
    return kXpErrWrongState;
  }
  // With end_ 100, position 90 and count 20, only 10 bytes are asked for; moved 10 < 20 then gives
  // kXpErrEndOfFile.
  const uint64_t left = position < end_ ? static_cast<uint64_t>(end_ - position) : 0;
  const uint64_t wanted = count < left ? count : left;
  uint64_t moved = 0;
  const XpResult result = wanted > 0 ? file_.Read(buffer, wanted, &moved) : kXpOk;
  if (done != nullptr) {
    *done = moved;
  }
  if (result != kXpOk) {
    return result;
  }
  return moved < count ? kXpErrEndOfFile : kXpOk;
}

XpResult XpFileWindow::Write(const void* /*buffer*/, uint64_t /*count*/, uint64_t* done) {
  if (done != nullptr) {
    *done = 0;
  }
  return kXpErrAccessDenied;
}

XpResult XpFileWindow::Seek(int64_t offset, int32_t origin) {
  if (origin != kXpSeekEnd) {
    return file_.Seek(offset, origin);
  }
  const int64_t size = GetSize();
  // These checks refuse an offset that would land before 0 or overflow int64_t before it is added
  // to the size.
  if ((offset < 0 && size < -offset) || (offset > 0 && size > INT64_MAX - offset)) {
    return kXpErrBadArgument;
  }
  return file_.Seek(size + offset, kXpSeekBegin);
}

XpResult XpFileWindow::SetLength(uint64_t /*length*/) { return kXpErrAccessDenied; }
