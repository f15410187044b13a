/*
 * Builds the names of the folders and files an import writes: a date folder name from the locale's
 * short date, an album folder path from a title, and the path of a per-camera file. The album path
 * runs the title through a fixed chain: invalid characters become '-', the name is cut by UTF-16
 * units and then by UTF-8 bytes, a dot name becomes "-", and a "(n)" suffix makes it unique. The
 * reserved list is passed through so that one run does not pick a folder it has already chosen but
 * not yet created.
 */
#include "accessor/import/K2ImportNames.h"

#include <string>
#include <string_view>

#include "platform/fs/XpPathQueries.h"
#include "platform/path/XpPath.h"

namespace {

constexpr int32_t kShortDateStyle = 0;
constexpr char16_t kReplacement = u'-';
constexpr char16_t kFirstPrintable = u' ';
constexpr const char16_t* kMovieExtension = u".MPG";
constexpr const char16_t* kThumbnailExtension = u".THM";

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool IsInvalidNameChar(char16_t ch) {
  if (ch < kFirstPrintable) return true;
  return std::u16string_view(XpGetInvalidFileNameChars()).find(ch) != std::u16string_view::npos;
}

XpString ReplaceInvalidNameChars(const XpString& text) {
  std::u16string units(text.View());
  for (char16_t& ch : units) {
    if (IsInvalidNameChar(ch)) ch = kReplacement;
  }
  return XpString(std::u16string_view(units));
}

// The first count units of text, one fewer when that would split a pair.
XpString LeftWithoutSplit(const XpString& text, int32_t count) {
  if (count <= 0) return XpString();
  if (count >= text.GetLength()) return text;
  const std::u16string_view units = text.View();
  // If the cut would fall between a high and a low surrogate, the count drops by one so the pair
  // stays whole. For example, "ab" followed by one emoji is 4 units; a count of 3 gives "ab".
  if (IsHighSurrogate(units[count - 1]) && IsLowSurrogate(units[count])) --count;
  return text.Left(count);
}

int32_t Utf8Length(const XpString& text) { return text.ToMultiByte().GetLength(); }

// text without its last character.
XpString DropLastChar(const XpString& text) {
  const std::u16string_view units = text.View();
  int32_t length = text.GetLength();
  // A trailing surrogate pair counts as one character, so length shrinks one extra step and
  // Left(length - 1) drops both units.
  if (length >= 2 && IsLowSurrogate(units[length - 1]) && IsHighSurrogate(units[length - 2])) {
    --length;
  }
  return text.Left(length - 1);
}

// text cut at a character boundary until it takes at most maxBytes of
// UTF-8.
XpString FitBytes(XpString text, int32_t maxBytes) {
  while (!text.IsEmpty() && Utf8Length(text) > maxBytes) text = DropLastChar(text);
  // This is empty when not even the first character fits in maxBytes.
  return text;
}

// The dot folders name the folder itself or its parent.
XpString WithoutDotName(const XpString& name) {
  if (name == u"." || name == u"..") return XpString(u"-");
  return name;
}

// "name(number)", name cut so that the whole fits in a file name.
XpString NumberedName(const XpString& name, int64_t number) {
  const std::string digits = std::to_string(number);
  std::u16string suffix(u"(");
  suffix.append(digits.begin(), digits.end());
  suffix += u')';
  // The suffix is ASCII, so its units equal its bytes. For example, number 12 gives "(12)", which
  // is 4 bytes, leaving the name at most 251 UTF-8 bytes.
  const XpString base = FitBytes(name, kK2MaxFileNameBytes - static_cast<int32_t>(suffix.size()));
  return base + XpString(std::u16string_view(suffix));
}

}  // namespace

XpString K2MakeDateFolderName(const XpDateTime& date) {
  return ReplaceInvalidNameChars(date.FormatDate(kShortDateStyle));
}

bool K2IsPathTaken(const XpString& path, const XpStringVector* reserved) {
  if (XpPathExists(path)) return true;
  if (reserved == nullptr) return false;
  XpString folder = path;
  // Reserved entries end with the separator, so the path gets one too before the case-insensitive
  // compare.
  folder += kXpPathSeparator;
  for (const XpString& entry : *reserved) {
    if (entry.CompareNoCase(folder.CStr()) == 0) return true;
  }
  return false;
}

XpString K2MakeUniqueName(const XpString& parent, const XpString& name,
                          const XpStringVector* reserved) {
  XpString candidate = name;
  // Each candidate is numbered from the original name, never from the previous candidate, so the
  // results are "name(1)", "name(2)" and never "name(1)(2)". An empty name is never accepted, so
  // "" comes out as "(1)" or later.
  for (int64_t number = 1;
       candidate.IsEmpty() || K2IsPathTaken(XpPathJoin(parent, candidate), reserved); ++number) {
    candidate = NumberedName(name, number);
  }
  return candidate;
}

XpString K2MakeDestinationFolderPath(const XpString& title, const XpString& parent,
                                     const XpStringVector* reserved) {
  XpString name = ReplaceInvalidNameChars(title);
  // The unit limit covers parent plus name. A parent of 200 units leaves 40 for the name. A parent
  // of 240 units or more gives a count of 0 or less, so the name is "" and K2MakeUniqueName turns
  // it into "(1)".
  name = LeftWithoutSplit(name, kK2MaxFolderPathUnits - parent.GetLength());
  // The dot check comes after both cuts, since a cut can shorten a longer title to "." or "..".
  name = WithoutDotName(FitBytes(name, kK2MaxFileNameBytes));
  name = K2MakeUniqueName(parent, name, reserved);
  XpString folder = XpPathJoin(parent, name);
  // The trailing separator gives the result the same form as the entries in the reserved list.
  XpPathAddTrailingBackslash(folder);
  return folder;
}

bool K2IsMovieWithThumbnail(const XpString& path) {
  XpString folder;
  XpString base;
  XpString extension;
  XpPathSplit(path, &folder, &base, &extension);
  if (extension.CompareNoCase(kMovieExtension) != 0) return false;
  return XpFileExists(folder + base + kThumbnailExtension);
}

XpString K2CameraFilePath(const XpString& folder, const XpString& prefix, const XpString& name,
                          const XpString& extension) {
  if (name.IsEmpty() || !XpDirectoryExists(folder)) return XpString();
  for (const char16_t ch : name.View()) {
    // Rejecting the separator and NUL keeps the joined path inside folder.
    if (ch == kXpPathSeparator || ch == u'\0') return XpString();
  }
  return XpPathJoin(folder, prefix + name + extension);
}
