/*
 * Converts between a file's absolute path on a mounted card and its path below the card's root.
 * Both directions first pass the root through Root, which checks it and strips its trailing
 * separators, and then check every component with AreNames. As a result, neither direction can
 * produce or accept a path that climbs out of the root.
 */
#include "accessor/import/K2CardPath.h"

#include <string_view>

#include "platform/path/XpPath.h"

namespace {

// Each component is a real name: not empty, not "." nor "..".
bool AreNames(std::u16string_view path) {
  // An empty path has no name and fails. Otherwise the path is split at each separator, and every
  // part must be non-empty and neither "." nor "..". So "DCIM/100ABCDE/A.JPG" passes, while
  // "DCIM//A.JPG", "DCIM/" (empty last part) and "DCIM/../x" fail.
  if (path.empty()) return false;
  size_t start = 0;
  while (true) {
    const size_t end = path.find(kXpPathSeparator, start);
    const std::u16string_view part = path.substr(start, end == std::u16string_view::npos ? end : end - start);
    if (part.empty() || part == u"." || part == u"..") return false;
    if (end == std::u16string_view::npos) return true;
    start = end + 1;
  }
}

bool HoldsNul(std::u16string_view path) { return path.find(u'\0') != std::u16string_view::npos; }

// root without its trailing separators ("" for "/"); nullopt unless it is
// absolute and every component is a real name.
std::optional<std::u16string_view> Root(const XpString& root) {
  std::u16string_view text = root.View();
  if (text.empty() || text.front() != kXpPathSeparator || HoldsNul(text)) return std::nullopt;
  while (!text.empty() && text.back() == kXpPathSeparator) text.remove_suffix(1);
  // substr(1) skips the leading separator, so "//media" leaves "/media", whose empty first part is
  // refused.
  if (!text.empty() && !AreNames(text.substr(1))) return std::nullopt;
  return text;
}

}  // namespace

std::optional<XpString> K2CardPath::Relative(const XpString& root, const XpString& absolute) {
  const std::optional<std::u16string_view> base = Root(root);
  if (!base) return std::nullopt;
  const std::u16string_view text = absolute.View();
  // A path no longer than the root plus one separator names nothing below it: with root
  // "/media/CAM" (10 characters), "/media/CAM/" (11) is refused.
  if (HoldsNul(text) || text.size() <= base->size() + 1) return std::nullopt;
  // Checking the separator after the prefix keeps "/media/CAMERA/x" from counting as lying below
  // "/media/CAM".
  if (text.substr(0, base->size()) != *base || text[base->size()] != kXpPathSeparator) return std::nullopt;
  const std::u16string_view below = text.substr(base->size() + 1);
  if (!AreNames(below)) return std::nullopt;
  return XpString(below);
}

std::optional<XpString> K2CardPath::Absolute(const XpString& root, const XpString& relative) {
  const std::optional<std::u16string_view> base = Root(root);
  if (!base) return std::nullopt;
  const std::u16string_view text = relative.View();
  if (HoldsNul(text) || !AreNames(text)) return std::nullopt;
  // For the root "/" the base is empty, so the result is "/" followed by relative.
  XpString path(*base);
  path += kXpPathSeparator;
  path += relative;
  return path;
}
