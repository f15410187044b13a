/*
 * Binds source onto target for the object's life and keeps the reason when the kernel refuses; the
 * destructor unmounts only a mount that succeeded.
 */
#include "platform/testsupport/BindMount.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

BindMount::BindMount(const std::filesystem::path& source, const std::filesystem::path& target)
    : target_(target) {
  if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    // The errno text is kept for Reason(), and mounted_ stays false so the destructor does
    // nothing.
    reason_ = std::string("mount --bind: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

BindMount::~BindMount() {
  // MNT_DETACH unmounts lazily, so a target still in use does not make the unmount fail.
  if (mounted_) {
    (void)::umount2(target_.c_str(), MNT_DETACH);  // detached: nothing left to report
  }
}

}  // namespace testsupport
