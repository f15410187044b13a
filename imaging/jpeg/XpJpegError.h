#pragma once

#include <csetjmp>

#include "imaging/jpeg/XpJpegLib.h"

// The libjpeg error manager of this system. A library error jumps back to
// the setjmp on exit in the one function that drives a libjpeg run; nothing
// is ever printed. The manager comes first, so the library's err pointer
// is the address of the whole record.
struct XpJpegError {
  jpeg_error_mgr manager;
  std::jmp_buf exit;
  // Set once the decoder warned that the stream's data ended before its
  // picture did: the rest of a cut-off picture is the library's filling.
  bool cutOff;
  // Set once the decoder warned that the stream's data is corrupt: a code
  // its tables do not hold, a restart marker missing or out of place, a
  // scan refining what no scan coded. What it decoded from there on is the
  // library's guess.
  bool damaged;
};

// Fills error.manager from jpeg_std_error with XpJpegErrorExit and a silent
// emit_message and output_message (warnings are only counted, a premature
// end noted in cutOff and corrupt data in damaged); returns it for the err
// field of a run's record. Bytes after the last scan of a stream without an
// end marker, up to the end marker its source supplied, are no warning:
// they are no part of the picture.
jpeg_error_mgr* XpJpegErrorSetup(XpJpegError& error);

// error_exit: longjmp to the run's exit.
[[noreturn]] void XpJpegErrorExit(j_common_ptr info);
