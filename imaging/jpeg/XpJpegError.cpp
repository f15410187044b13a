#include "imaging/jpeg/XpJpegError.h"

#include "imaging/jpeg/XpJpegFileSource.h"

namespace {

void SilentOutputMessage(j_common_ptr /*info*/) {}

// The warnings of entropy data that ends early: a marker (the end of the
// file among them) met inside a scan, or the file's own end.
bool IsPrematureEnd(int code) { return code == JWRN_HIT_MARKER || code == JWRN_JPEG_EOF; }

// Bytes the decoder skipped before a marker; those before the end marker
// follow the last scan's data.
bool IsSkippedBefore(j_common_ptr info, bool endMarker) {
  return info->err->msg_code == JWRN_EXTRANEOUS_DATA && info->is_decompressor != FALSE &&
         (info->err->msg_parm.i[1] == JPEG_EOI) == endMarker;
}

// The warnings of entropy data that cannot be what an encoder wrote: a
// code its tables do not hold, a restart marker missing or out of place, a
// scan refining what no scan coded, or data of a scan left over before the
// next one's marker. Bytes skipped before the frame (stray bytes among
// the header's segments) are not the picture's data.
bool IsCorrupt(j_common_ptr info) {
  const int code = info->err->msg_code;
  return code == JWRN_HUFF_BAD_CODE || code == JWRN_ARITH_BAD_CODE || code == JWRN_MUST_RESYNC ||
         code == JWRN_BOGUS_PROGRESSION ||
         (IsSkippedBefore(info, false) &&
          reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > 0);
}

// Bytes the decoder skipped before the end marker that the source supplied
// at the end of a stream without one: what follows its last scan's data.
bool IsTrailingBytes(j_common_ptr info) {
  return IsSkippedBefore(info, true) &&
         XpJpegFileSourceFedEnd(reinterpret_cast<j_decompress_ptr>(info));
}

// Counts warnings as the library's own handler does, notes a premature end
// and corrupt data, and prints nothing.
void SilentEmitMessage(j_common_ptr info, int level) {
  if (level >= 0 || IsTrailingBytes(info)) {
    return;
  }
  ++info->err->num_warnings;
  auto* error = reinterpret_cast<XpJpegError*>(info->err);
  if (IsPrematureEnd(info->err->msg_code)) {
    error->cutOff = true;
  } else if (IsCorrupt(info)) {
    error->damaged = true;
  }
}

}  // namespace

jpeg_error_mgr* XpJpegErrorSetup(XpJpegError& error) {
  jpeg_std_error(&error.manager);
  error.manager.error_exit = XpJpegErrorExit;
  error.manager.output_message = SilentOutputMessage;
  error.manager.emit_message = SilentEmitMessage;
  error.cutOff = false;
  error.damaged = false;
  return &error.manager;
}

void XpJpegErrorExit(j_common_ptr info) {
  auto* error = reinterpret_cast<XpJpegError*>(info->err);
  std::longjmp(error->exit, 1);
}
