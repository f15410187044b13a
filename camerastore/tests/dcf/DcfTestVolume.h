#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "platform/fs/XpDir.h"
#include "platform/fs/XpRootedTree.h"
#include "platform/memory/XpSharedPtr.h"
#include "platform/path/XpPath.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/tests/fs/FsTestFiles.h"
#include "platform/tests/text/XpStringPrinters.h"
#include "platform/text/XpString.h"

namespace dcftest {

// A test whose camera volume is a folder of its own: the volume root is
// that folder with its trailing '/'.
class VolumeTest : public testsupport::HermeticTest {
 protected:
  std::filesystem::path Volume() const { return Dir("volume"); }
  XpString VolumePath() const { return fstest::ToXp(Volume()) + u"/"; }

  // Folders and files below the volume, with their missing parents.
  std::filesystem::path MakeFolder(const std::string& relative) const {
    return Dir("volume/" + relative);
  }
  void MakeFile(const std::string& relative, const std::string& bytes = "") const {
    fstest::WriteBytes(Volume() / relative, bytes);
  }

  // The volume as a card, opened on first use.
  const XpRootedTree& Card() {
    if (!card_.IsOpen()) {
      EXPECT_EQ(card_.Open(fstest::ToXp(Volume())), kXpOk);
    }
    return card_;
  }

  // The real folder as an enumeration would hand it out.
  static XpSharedPtr<XpAbstractFSObj> FolderEntry(const std::filesystem::path& path) {
    return XpSharedPtr<XpAbstractFSObj>(new XpDir(fstest::ToXp(path)));
  }

 private:
  XpRootedTree card_;
};

inline XpString LeafOf(const XpAbstractFSObj& entry) { return XpPathGetLeafName(entry.GetPath()); }

// A socket bound at path, left there when its descriptor is closed.
inline void MakeSocket(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  ASSERT_LT(text.size(), sizeof address.sun_path) << text;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  const int bound = ::bind(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address);
  ::close(fd);
  ASSERT_EQ(bound, 0) << text;
}

}  // namespace dcftest
