#pragma once

#include <optional>

#include "platform/text/XpString.h"

// A camera file's name on the card: its path below the card's root, with
// '/' between components ("DCIM/100ABCDE/DSC_0001.JPG"). It stays the same
// wherever the card is mounted, so what the import keeps about a card
// names its files this way.
//
// Both directions refuse (nullopt) anything that could name a file outside
// the root: an empty or relative root, an empty name, a NUL, an empty, "."
// or ".." component, or a path that does not lie below the root.
class K2CardPath {
 public:
  // absolute's path below root; nullopt when absolute is not strictly
  // below root or either is malformed.
  static std::optional<XpString> Relative(const XpString& root, const XpString& absolute);
  // relative joined to root; nullopt when relative is absolute or
  // malformed, or root is.
  static std::optional<XpString> Absolute(const XpString& root, const XpString& relative);
};
