#pragma once

#include <cstdint>

#include "platform/fs/XpAbstractFile.h"

// An open file seen only up to a limit: reads stop there as at the end of
// the file, and the size is the limit (or the file's size when smaller).
// Positions are the file's own. Read-only: writes and length changes are
// refused with kXpErrAccessDenied. The file stays open and owned by its
// holder, and must outlive the window.
//
// Example: a picture stored inside another file whose length is declared.
//
//   XpFileWindow preview(file, offset + declaredLength);
//   reader.ReadPixmap(preview, offset, 1, nullptr, true, true);
class XpFileWindow : public XpAbstractFile {
 public:
  XpFileWindow(XpAbstractFile& file, int64_t end);

  XpString GetName() const override { return file_.GetName(); }
  XpString GetPath() const override { return file_.GetPath(); }
  int64_t GetSize() override;
  [[nodiscard]] XpResult GetTimes(XpDateTime* created, XpDateTime* modified,
                                  XpDateTime* accessed) const override {
    return file_.GetTimes(created, modified, accessed);
  }
  bool IsReadOnly() const override { return true; }
  bool IsHidden() const override { return file_.IsHidden(); }

  // The window opens for reading only (kXpErrAccessDenied otherwise); the
  // file itself is left as it is.
  [[nodiscard]] XpResult Open(XpOpenMode mode) override;
  [[nodiscard]] XpResult Close() override { return kXpOk; }
  // As the file's, up to the end: kXpErrEndOfFile when fewer than count
  // bytes were left before it.
  [[nodiscard]] XpResult Read(void* buffer, uint64_t count, uint64_t* done) override;
  [[nodiscard]] XpResult Write(const void* buffer, uint64_t count, uint64_t* done) override;
  [[nodiscard]] XpResult Flush() override { return kXpOk; }
  [[nodiscard]] XpResult Seek(int64_t offset, int32_t origin) override;
  int64_t Tell() override { return file_.Tell(); }
  [[nodiscard]] XpResult SetLength(uint64_t length) override;

 private:
  XpAbstractFile& file_;
  int64_t end_;
};
