#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// A file or folder bound on an existing entry of the same kind ("mount
// --bind") for the life of the object, for root-only tests of mount points;
// tests skip with Reason() when the mount is refused.
class BindMount {
 public:
  BindMount(const std::filesystem::path& source, const std::filesystem::path& target);
  ~BindMount();
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Reason() const { return reason_; }

 private:
  std::filesystem::path target_;
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace testsupport
