/*
 * Wraps the current XpSysCalls so that stat, lstat and fstatat report entries whose path contains
 * a marker as older by a fixed age. Each call goes to the wrapped calls first, and Age then moves
 * the modification and status-change seconds back. It installs itself when built and reinstalls
 * the wrapped calls when destroyed.
 */
#include "platform/testsupport/AgedFiles.h"

#include <sys/stat.h>

#include <string_view>
#include <utility>

namespace testsupport {

AgedFiles::AgedFiles(std::string marker, std::chrono::seconds age)
    : XpSysCallsWrapper(XpSysCalls::Current()), marker_(std::move(marker)), age_(age) {
  XpSysCalls::Install(this);
}

// Puts back the calls it wrapped, so nested instances must be destroyed in reverse order of
// creation.
AgedFiles::~AgedFiles() { XpSysCalls::Install(&Target()); }

int AgedFiles::Stat(const char* path, struct stat* out) {
  return Age(path, XpSysCallsWrapper::Stat(path, out), out);
}

int AgedFiles::Lstat(const char* path, struct stat* out) {
  return Age(path, XpSysCallsWrapper::Lstat(path, out), out);
}

int AgedFiles::Fstatat(int dirFd, const char* name, struct stat* out, int flags) {
  return Age(name, XpSysCallsWrapper::Fstatat(dirFd, name, out, flags), out);
}

int AgedFiles::Age(const char* path, int status, struct stat* out) const {
  // Only a successful call is changed, because on failure out may not have been filled.
  if (status == 0 && std::string_view(path).find(marker_) != std::string_view::npos) {
    out->st_mtim.tv_sec -= age_.count();
    out->st_ctim.tv_sec -= age_.count();
  }
  return status;
}

}  // namespace testsupport
