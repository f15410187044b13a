/*
 * Mounts a tmpfs of the given size over folder for the object's life, keeping strerror's text as
 * the reason when the mount is refused.
 */
#include "platform/testsupport/TmpfsMount.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

TmpfsMount::TmpfsMount(const std::filesystem::path& folder, const std::string& size) : folder_(folder) {
  const std::string options = "size=" + size;
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    reason_ = std::string("mount tmpfs: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

TmpfsMount::~TmpfsMount() {
  // Only a mount this object made is undone.
  if (mounted_) {
    (void)::umount2(folder_.c_str(), MNT_DETACH);  // detached: nothing left to report
  }
}

}  // namespace testsupport
