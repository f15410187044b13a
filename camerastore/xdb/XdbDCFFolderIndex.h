#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/text/XpString.h"

namespace XdbAccessor {

// The DCF folders below a card's "DCIM", listed once and then looked up by
// number, so that finding the files of many contents costs one walk of the
// card and not one each.
//
// A folder counts for a number when its name has 8 characters and begins
// with the number's three digits. The folders of a number come in the
// order of preference: each "ZXDCF" at the front, then "_KAVO", then
// "_COPY", then the others by suffix ignoring case. Links are not followed
// and the walk ends maxDepth levels below the start.
//
//   XdbDCFFolderIndex index;
//   index.Build(u"/media/me/CAM/DCIM", 16);
//   for (const XpString& folder : index.Find(u"100")) ...
class XdbDCFFolderIndex {
 public:
  // Lists the folders below path; false when path cannot be listed.
  bool Build(const XpString& path, int32_t maxDepth);
  bool IsBuilt() const { return built_; }
  // The folders of digits ("%03d" of the number), best first; empty when
  // none.
  std::vector<XpString> Find(const XpString& digits) const;

 private:
  struct Folder {
    XpString path;
    XpString suffix;
  };

  bool Walk(const XpString& path, int32_t depth, int32_t maxDepth);
  void Insert(const XpString& path, const XpString& name);

  bool built_ = false;
  // By the three leading characters, upper-cased.
  std::map<std::u16string, std::vector<Folder>> folders_;
};

}  // namespace XdbAccessor
