/*
 * Checks how K2CardPath::Relative names a file below a card's root relative to that root, and how
 * K2CardPath::Absolute joins such a name back onto the root, each returning an empty optional to
 * refuse. Each test walks a table of paths. Every accepted Relative result is fed through Absolute
 * and then Relative again, to check that the two undo each other. A separate test checks that a
 * path holding a NUL is refused in either direction.
 */
#include "accessor/import/K2CardPath.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

constexpr char16_t kNulName[] = u"DCIM/A\0B.JPG";
// Twelve characters run up to the literal's own terminator, so both "A" and "B.JPG" stay in the
// string, with the NUL between them.
constexpr int32_t kNulNameLength = 12;

// Each side is turned into quoted text, or "refused" for an empty optional, so a failed EXPECT_EQ
// prints both paths readably.
std::string Shown(const std::optional<XpString>& path) {
  return path ? "\"" + std::string(path->ToMultiByte().CStr()) + "\"" : std::string("refused");
}

TEST(K2CardPath, AFileBelowTheRootIsNamedRelativeToItAndBack) {
  struct Case {
    const char* name;
    const char16_t* root;
    const char16_t* absolute;
    const char16_t* relative;  // nullptr: refused
  };
  // The root must be an absolute, non-empty path without "..". The file must lie strictly below
  // it, split at a whole component, so "/media/u/CARD1/..." is refused for root "/media/u/CARD".
  // Any ".", "..", empty or trailing component also refuses it. A name merely starting with dots,
  // like "..A.JPG", is kept.
  const Case cases[] = {
      {"a file in a DCF folder", u"/media/u/CARD", u"/media/u/CARD/DCIM/100ABCDE/DSC_0001.JPG",
       u"DCIM/100ABCDE/DSC_0001.JPG"},
      {"a root with a trailing separator", u"/media/u/CARD/", u"/media/u/CARD/DCIM/A.JPG", u"DCIM/A.JPG"},
      {"the system root", u"/", u"/DCIM/A.JPG", u"DCIM/A.JPG"},
      {"a file at the root", u"/media/u/CARD", u"/media/u/CARD/XDB.UID", u"XDB.UID"},
      {"the root itself", u"/media/u/CARD", u"/media/u/CARD", nullptr},
      {"the root with a separator", u"/media/u/CARD", u"/media/u/CARD/", nullptr},
      {"a sibling sharing the root's prefix", u"/media/u/CARD", u"/media/u/CARD1/DCIM/A.JPG", nullptr},
      {"another mount", u"/media/u/CARD", u"/media/u/LABEL1/DCIM/A.JPG", nullptr},
      {"a user file", u"/media/u/CARD", u"/home/u/Docs/precious.txt", nullptr},
      {"leaving the root by ..", u"/media/u/CARD", u"/media/u/CARD/../../../home/u/x", nullptr},
      {"a .. inside", u"/media/u/CARD", u"/media/u/CARD/DCIM/../DCIM/A.JPG", nullptr},
      {"a . component", u"/media/u/CARD", u"/media/u/CARD/./DCIM/A.JPG", nullptr},
      {"a doubled separator", u"/media/u/CARD", u"/media/u/CARD//DCIM/A.JPG", nullptr},
      {"a trailing separator", u"/media/u/CARD", u"/media/u/CARD/DCIM/", nullptr},
      {"an empty path", u"/media/u/CARD", u"", nullptr},
      {"a relative path", u"/media/u/CARD", u"DCIM/A.JPG", nullptr},
      {"an empty root", u"", u"/DCIM/A.JPG", nullptr},
      {"a relative root", u"media/u/CARD", u"media/u/CARD/DCIM/A.JPG", nullptr},
      {"a root with ..", u"/media/u/../u/CARD", u"/media/u/../u/CARD/DCIM/A.JPG", nullptr},
      {"dots in a name are a name", u"/media/u/CARD", u"/media/u/CARD/DCIM/..A.JPG", u"DCIM/..A.JPG"},
  };
  for (const Case& c : cases) {
    const std::optional<XpString> relative = K2CardPath::Relative(c.root, c.absolute);
    const std::optional<XpString> expected =
        c.relative == nullptr ? std::nullopt : std::optional<XpString>(XpString(c.relative));
    EXPECT_EQ(Shown(relative), Shown(expected)) << c.name;
    // A refused case has no relative name to carry back.
    if (!relative) continue;
    // Back again names the same file, at the root as given without its
    // trailing separator.
    const std::optional<XpString> back = K2CardPath::Absolute(c.root, *relative);
    // ASSERT returns from the whole test, so the remaining cases are not run after this fails.
    ASSERT_TRUE(back.has_value()) << c.name;
    // The round trip is compared through Relative rather than against c.absolute, so it does not
    // depend on how the joined path is spelled.
    EXPECT_EQ(K2CardPath::Relative(c.root, *back), relative) << c.name;
  }
}

TEST(K2CardPath, ANameIsJoinedToTheRootOnlyWhenItStaysBelowIt) {
  struct Case {
    const char* name;
    const char16_t* root;
    const char16_t* relative;
    const char16_t* absolute;  // nullptr: refused
  };
  // A root's trailing separator is not doubled, so "/media/u/LABEL1/" plus "DCIM/A.JPG" gives
  // "/media/u/LABEL1/DCIM/A.JPG". The name must be relative and non-empty, with no ".", ".." or
  // empty component.
  const Case cases[] = {
      {"a DCF file", u"/media/u/LABEL1", u"DCIM/100ABCDE/DSC_0001.JPG", u"/media/u/LABEL1/DCIM/100ABCDE/DSC_0001.JPG"},
      {"a root with a trailing separator", u"/media/u/LABEL1/", u"DCIM/A.JPG", u"/media/u/LABEL1/DCIM/A.JPG"},
      {"the system root", u"/", u"DCIM/A.JPG", u"/DCIM/A.JPG"},
      {"an absolute name", u"/media/u/LABEL1", u"/home/u/Docs/precious.txt", nullptr},
      {"an empty name", u"/media/u/LABEL1", u"", nullptr},
      {"..", u"/media/u/LABEL1", u"..", nullptr},
      {"leaving by ..", u"/media/u/LABEL1", u"../../home/u/x", nullptr},
      {"a .. inside", u"/media/u/LABEL1", u"DCIM/../../x", nullptr},
      {".", u"/media/u/LABEL1", u".", nullptr},
      {"a . component", u"/media/u/LABEL1", u"DCIM/./A.JPG", nullptr},
      {"a doubled separator", u"/media/u/LABEL1", u"DCIM//A.JPG", nullptr},
      {"a trailing separator", u"/media/u/LABEL1", u"DCIM/", nullptr},
      {"an empty root", u"", u"DCIM/A.JPG", nullptr},
      {"a relative root", u"media/u/LABEL1", u"DCIM/A.JPG", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<XpString> absolute = K2CardPath::Absolute(c.root, c.relative);
    const std::optional<XpString> expected =
        c.absolute == nullptr ? std::nullopt : std::optional<XpString>(XpString(c.absolute));
    EXPECT_EQ(Shown(absolute), Shown(expected)) << c.name;
  }
}

TEST(K2CardPath, ANulIsRefusedEitherWay) {
  // The explicit length keeps the characters after the embedded NUL, which a plain C-string
  // constructor would stop at.
  const XpString withNul(kNulName, kNulNameLength);
  ASSERT_EQ(withNul.GetLength(), kNulNameLength);
  EXPECT_FALSE(K2CardPath::Absolute(u"/media/u/CARD", withNul).has_value());
  // Apart from the NUL, this path lies below the root, so the NUL alone must cause the refusal.
  EXPECT_FALSE(K2CardPath::Relative(u"/media/u/CARD", XpString(u"/media/u/CARD/") + withNul).has_value());
  // Here the NUL is in the root, and the file path is otherwise plain.
  EXPECT_FALSE(K2CardPath::Relative(XpString(u"/media/u/CARD/") + withNul, u"/media/u/CARD/DCIM/A.JPG").has_value());
}

}  // namespace
