#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/fs/XpSysFailure.h"
#include "platform/text/XpString.h"

class XpTreeFolder;

namespace XdbAccessor {

// The DCF folders below a card's "DCIM", listed once and then looked up by
// number, so that finding the files of many contents costs one walk of the
// card and not one each.
//
// A folder counts for a number when its name has 8 characters and begins
// with the number's three digits. The folders of a number come in the
// order of preference: each "ZXDCF" at the front, then "_KAVO", then
// "_COPY", then the others by suffix ignoring case. The walk goes through
// the card's tree, each folder opened relative to the one holding it: no
// link is followed, and it ends maxDepth levels below the start. An entry
// with a folder's name that is no real folder (a link, a file, a pipe) is
// kept as a refusal of its number, so that a content whose folder only
// such an entry holds is refused naming it. A folder that cannot be opened
// or listed is kept as unread, with the call that failed: no number is
// known to be absent while one is.
//
//   XpTreeFolder dcim;
//   if (card.OpenFolder(u"/media/me/CAM/DCIM", &dcim) == kXpOk) index.Build(dcim, 16);
//   for (const XpString& folder : index.Find(u"100")) ...
class XdbDCFFolderIndex {
 public:
  // Lists the folders below path, a folder the caller trusts; false when
  // path cannot be listed.
  bool Build(const XpString& path, int32_t maxDepth);
  // Lists the folders below top, a folder of a card's tree.
  bool Build(XpTreeFolder& top, int32_t maxDepth);
  bool IsBuilt() const { return built_; }
  // The folders of digits ("%03d" of the number), best first; empty when
  // none.
  std::vector<XpString> Find(const XpString& digits) const;
  // The first entry met with a folder name of digits that is no real
  // folder, as a refusal that names it ("find /media/CAM/DCIM/100ABCDE: is
  // a link"); empty when none.
  XpSysFailure FindRefused(const XpString& digits) const;
  // A folder the walk could not open or list, with the call that failed
  // ("readdir /media/CAM/DCIM/100ABCDE: Input/output error"): one whose name
  // begins with digits when there is one, else the first met, since any
  // could hold a folder of that number; empty when every folder was read.
  XpSysFailure FindUnread(const XpString& digits) const;

 private:
  struct Folder {
    XpString path;
    XpString suffix;
  };

  void Walk(XpTreeFolder& folder, int32_t depth, int32_t maxDepth);
  void Insert(const XpString& path, const XpString& name);
  void Refuse(const std::string& path, const XpString& name, bool link);
  void KeepUnread(const std::string& path);

  bool built_ = false;
  // By the three leading characters, upper-cased.
  std::map<std::u16string, std::vector<Folder>> folders_;
  std::map<std::u16string, XpSysFailure> refused_;
  std::vector<XpSysFailure> unread_;
};

}  // namespace XdbAccessor
