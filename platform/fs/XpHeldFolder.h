#pragma once

#include <string>
#include <string_view>

#include "platform/result/XpResult.h"
#include "platform/text/XpString.h"

class XpRootedTree;

// A folder held open on a descriptor, with its path for failure lines. The
// entries of the folder are made, renamed and removed relative to the
// descriptor, so a folder moved aside or swapped for a link meanwhile
// cannot lead them anywhere else: what the descriptor names stays the
// folder that was opened.
//
// Example: write into a card's DCF folder, whatever the card does to its
// name meanwhile.
//
//   XpHeldFolder folder;
//   XpResult result = folder.Open(card, u"/media/CAM/DCIM/100ZXDCF");
//   // A link or a file named 100ZXDCF is refused, and XpSysFailureSuffix()
//   // names it.
//   XpPendingFile pending;
//   if (XpSucceeded(result)) result = pending.CreateIn(folder, "QMVS0001.JPG", {});
class XpHeldFolder {
 public:
  XpHeldFolder() = default;
  ~XpHeldFolder();
  XpHeldFolder(const XpHeldFolder&) = delete;
  XpHeldFolder& operator=(const XpHeldFolder&) = delete;
  XpHeldFolder(XpHeldFolder&& other) noexcept;
  XpHeldFolder& operator=(XpHeldFolder&& other) noexcept;

  // Opens the real folder path of card (XpRootedTree::OpenFolder).
  [[nodiscard]] XpResult Open(const XpRootedTree& card, const XpString& path);
  // Makes the real folder path of card unless one is there, then opens it
  // (XpRootedTree::MakeFolder).
  [[nodiscard]] XpResult Make(const XpRootedTree& card, const XpString& path);
  // Opens a folder the caller trusts by its path (UTF-8; links on the way
  // are followed).
  [[nodiscard]] XpResult OpenPath(const std::string& path);
  // Opens a descriptor of its own on the folder other holds.
  [[nodiscard]] XpResult OpenSame(const XpHeldFolder& other);
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  // The folder's path as it was opened, without a trailing '/' (but "/").
  const std::string& Path() const { return path_; }
  // The path of the entry leaf of the folder, for failure lines.
  std::string PathOf(std::string_view leaf) const;
  // Flushes the folder, so that the names made in it last across a crash.
  [[nodiscard]] XpResult Sync() const;

 private:
  void Adopt(int fd, std::string path);

  int fd_ = -1;
  std::string path_;
};
