#include "imaging/jpeg/XpJpegError.h"

namespace {

void SilentOutputMessage(j_common_ptr /*info*/) {}

// The warnings of entropy data that ends early: a marker (the end of the
// file among them) met inside a scan, or the file's own end.
bool IsPrematureEnd(int code) { return code == JWRN_HIT_MARKER || code == JWRN_JPEG_EOF; }

// Counts warnings as the library's own handler does, notes a premature end,
// and prints nothing.
void SilentEmitMessage(j_common_ptr info, int level) {
  if (level >= 0) {
    return;
  }
  ++info->err->num_warnings;
  if (IsPrematureEnd(info->err->msg_code)) {
    reinterpret_cast<XpJpegError*>(info->err)->cutOff = true;
  }
}

}  // namespace

jpeg_error_mgr* XpJpegErrorSetup(XpJpegError& error) {
  jpeg_std_error(&error.manager);
  error.manager.error_exit = XpJpegErrorExit;
  error.manager.output_message = SilentOutputMessage;
  error.manager.emit_message = SilentEmitMessage;
  error.cutOff = false;
  return &error.manager;
}

void XpJpegErrorExit(j_common_ptr info) {
  auto* error = reinterpret_cast<XpJpegError*>(info->err);
  std::longjmp(error->exit, 1);
}
