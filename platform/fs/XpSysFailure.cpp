/*
 * Keeps one failure record per thread, filled by the record and set functions, read back or
 * cleared by callers, and turned into text of the form "call path: reason".
 */
#include "platform/fs/XpSysFailure.h"

#include <string.h>

#include <string>

namespace {

thread_local XpSysFailure tLastFailure;

// strerrordesc_np gives the English text whatever the locale and null for an unknown number, which
// then reads as "error 9999".
std::string ReasonOf(int error) {
  const char* text = ::strerrordesc_np(error);
  if (text != nullptr) {
    return text;
  }
  return "error " + std::to_string(error);
}

}  // namespace

const XpSysFailure& XpLastSysFailure() { return tLastFailure; }

void XpClearSysFailure() { tLastFailure = XpSysFailure{}; }

void XpRecordSysFailure(const char* call, const std::string& path, int error, bool writes) {
  tLastFailure.call = call;
  tLastFailure.path = path;
  tLastFailure.error = error;
  // A refusal's reason left from an earlier record would otherwise hide this errno's text.
  tLastFailure.reason.clear();
  tLastFailure.writes = writes;
}

void XpRecordSysRefusal(const char* call, const std::string& path, int error,
                        const std::string& reason) {
  XpRecordSysFailure(call, path, error);
  // Set after the call, because XpRecordSysFailure clears the reason.
  tLastFailure.reason = reason;
}

void XpSetSysFailure(const XpSysFailure& failure) { tLastFailure = failure; }

std::string XpDescribeSysFailure(const XpSysFailure& failure) {
  if (failure.Empty()) {
    return {};
  }
  std::string text = failure.call;
  if (!failure.path.empty()) {
    text += ' ';
    text += failure.path;
  }
  text += ": ";
  // "write", "/x" and ENOSPC give "write /x: No space left on device"; an empty path drops the
  // space.
  text += failure.reason.empty() ? ReasonOf(failure.error) : failure.reason;
  return text;
}

std::string XpSysFailureSuffix() {
  if (tLastFailure.Empty()) {
    return {};
  }
  return ": " + XpDescribeSysFailure(tLastFailure);
}
