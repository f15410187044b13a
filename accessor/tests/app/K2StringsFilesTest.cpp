/*
 * Checks the accessor's strings property-list files: the test file must hold exactly a bracketed
 * "[key]" text plus the expected placeholders for every key in kKeyGroups, and the shipped file
 * must hold the same keys with the same placeholders and real text. ReadTexts parses a file's XML
 * itself into a map of slash-joined key paths, KeyTable expands kKeyGroups into one entry per key
 * with its argument kind, and PlaceholdersOf gives the conversion sequence compared between the
 * files. Further tests format every key through the framework's look-ups, check singular forms of
 * counted nouns, load every file named by kK2StringsFileNames from the program's folder, and check
 * the cameras warning's "Other" fallback.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "accessor/app/K2AccessorApplication.h"
#include "accessor/tests/app/AccessorTestSupport.h"
#include "framework/strings/XfStringLookup.h"
#include "framework/strings/XfStringsManager.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/xml/XpXmlDocument.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// What a text takes.
enum class Args {
  // Each kind selects a placeholder suffix in Placeholders and a set of arguments in Fill;
  // kHourMin and kTwoNumbers share "%d %d" but Fill passes 2, 5 for the first and 7, 42 for the
  // second.
  kNone,
  kText,        // %s
  kNumber,      // %d
  kPercent,     // %d%%
  kHourMin,     // %d %d
  kTwoInserts,  // %1 %2
  kThreeInserts,
  kCountAndText,  // %d %s
  kTwoNumbers,    // %d %d
  kTextAndNumber,  // %s %d
};

// The suffix the test file's text carries after the bracketed key for each kind; the final return
// is reached only by a value outside the enumerators.
const char* Placeholders(Args args) {
  switch (args) {
    case Args::kNone:
      return "";
    case Args::kText:
      return "%s";
    case Args::kNumber:
      return "%d";
    case Args::kPercent:
      return "%d%%";
    case Args::kHourMin:
      return "%d %d";
    case Args::kTwoInserts:
      return "%1 %2";
    case Args::kThreeInserts:
      return "%1 %2 %3";
    case Args::kCountAndText:
      return "%d %s";
    case Args::kTwoNumbers:
      return "%d %d";
    case Args::kTextAndNumber:
      return "%s %d";
  }
  return "";
}

// Keys that share a prefix and an argument kind; the full key is prefix plus name.
struct KeyGroup {
  const char* prefix;
  std::vector<const char*> names;
  Args args;
};

// A prefix may recur with different kinds, e.g. "Messages/Informations/" appears with kNone,
// kTwoNumbers, kTextAndNumber and kNumber; KeyTable merges all groups into one map by full key.
const KeyGroup kKeyGroups[] = {
    {"UI/ImportConfirm/", {"0-0"}, Args::kNone},
    {"UI/ImportProgress/", {"0-0", "1-0", "8-0", "8-5"}, Args::kNone},
    {"UI/ExportConfirm/", {"0-0", "1-0", "1-1", "1-2", "6-0", "8-0", "8-1", "8-2", "8-3"}, Args::kNone},
    {"UI/ExportProgress/", {"0-0", "1-0", "8-0"}, Args::kNone},
    {"UI/ExportSetting/", {"0-0", "1-0", "1-1", "1-2", "2-0", "2-1", "6-0", "6-1", "7-0", "7-1", "8-0"}, Args::kNone},
    {"UI/SalvageReport/", {"0-0"}, Args::kNone},
    {"UI/SalvageProgress/", {"0-0", "1-0", "8-3"}, Args::kNone},
    {"UI/CommonConfirm/", {"8-0", "8-1"}, Args::kNone},
    {"Strings/", {"Calculating", "ApplicationName"}, Args::kNone},
    {"FileBrowser/", {"SelectFolder"}, Args::kNone},
    {"Application/", {"QMV Portable", "MaintenanceToolName"}, Args::kNone},
    {"Format/Duration/", {"Calculating"}, Args::kNone},
    {"Messages/Errors/",
     {"OnlySupportImages", "CannotBootYouNeedToEndInitializeTool", "CannotBootBecauseSetupQMV", "UnkownError",
      "CannotCreateFolderBecauseReadOnly", "CannotCopyBecauseDiskFull", "XdbAccessError", "XdbCopyError",
      "ProcessingWasDiscontinuedByTheReadingAttribute", "CameraDisconnected", "NotEnoughSpaceOnCamera",
      "UnableToStartOperationBecauseOfTemporaryFolderWasNotFound", "DiskFull", "CannotExportBecauseDCFError",
      "DestinationFolderNotFound"},
     Args::kNone},
    {"Messages/Informations/", {"IncludingNoSupportImages", "ExportFailed", "ExportCompleted", "ImportFailed",
                                 "ImportFailedGone"},
     Args::kNone},
    {"Messages/Informations/", {"ExportStopped", "ImportStopped"}, Args::kTwoNumbers},
    {"Messages/Informations/", {"ImportCopiedBeforeFailure"}, Args::kTextAndNumber},
    {"Messages/Warnings/", {"DoNotConnectCamera", "NoNewImages", "ChangeMayNotBeOnCamera"}, Args::kNone},
    {"Messages/Confirms/", {"ExportingWithoutConverting", "ExportingStop", "ImportingStop", "SalvageStop"},
     Args::kNone},
    {"Messages/Errors/", {"CannotBootBecauseThereAreNoSomeModules", "CardEntryRefused"}, Args::kText},
    {"UI/ImportProgress/", {"8-1", "8-2"}, Args::kText},
    {"UI/ExportProgress/", {"8-1", "8-2"}, Args::kText},
    {"UI/SalvageProgress/", {"8-0", "8-1"}, Args::kText},
    {"Messages/Errors/", {"CannotWriteMoreThanLimitedNumber"}, Args::kNumber},
    {"Messages/Informations/", {"ImportRemovedEarlier", "ImportRemovedEarlierOne"}, Args::kNumber},
    {"UI/ImportProgress/", {"8-3"}, Args::kPercent},
    {"UI/ExportProgress/", {"8-3"}, Args::kPercent},
    {"UI/SalvageProgress/", {"8-2"}, Args::kPercent},
    {"Format/Duration/", {"SecL", "MinL", "MinMinL", "HourL", "OneSecL", "OneMinL", "OneHourL"}, Args::kNumber},
    {"Format/Duration/", {"HourMinL", "OneHourMinL"}, Args::kHourMin},
    {"Messages/Errors/", {"MutexError", "MutexErrorDuplicateAppsOtherUser"}, Args::kTwoInserts},
    {"Messages/Errors/", {"AbortOperationBecauseOfFreeSpaceSizeDetail"}, Args::kThreeInserts},
    {"Messages/Confirms/",
     {"ImportStart", "ImportStartAndRemove", "SalvageStart", "ImportStartOne", "ImportStartAndRemoveOne",
      "SalvageStartOne"},
     Args::kCountAndText},
};

// The cameras warning is a dict of items named by dialog titles rather than one text, so it is
// absent from kKeyGroups and its items are handled by ReadTexts and ExpectedTestTexts.
constexpr const char* kCamerasKey = "Messages/Warnings/FoundSomeConnectedCameras";
constexpr const char* kExportTitleKey = "UI/ExportConfirm/0-0";
// The cameras item named by the export confirmation's title, whatever the
// file calls it.
constexpr const char* kExportTitleItem = "<export title>";

// emplace keeps the first kind for a key listed twice, so a key repeated across groups takes the
// earlier group's kind without any error.
std::map<std::string, Args> KeyTable() {
  std::map<std::string, Args> keys;
  for (const KeyGroup& group : kKeyGroups) {
    for (const char* name : group.names) {
      keys.emplace(std::string(group.prefix) + name, group.args);
    }
  }
  return keys;
}

// Every text of a strings file by its key path, read straight from the XML
// so that item names holding '/' stay one component.
using Texts = std::map<std::string, std::string>;

// Skips text, comment and other non-element siblings; gives a null node when no element remains.
XpXmlNode NextElement(XpXmlNode node) {
  while (!node.IsNull() && node.GetType() != XpXmlNodeType::kElement) {
    node = node.GetNextSibling();
  }
  return node;
}

// Reads a dict as alternating key and value elements; a nested dict extends the path with "/", so
// key "Errors" inside "Messages" gives paths "Messages/Errors/...". A key without a value, a value
// that is neither dict nor string, or a path seen twice fails the test; an ASSERT here returns
// only from this call, leaving the texts collected so far.
void Flatten(XpXmlNode dict, const std::string& prefix, Texts* texts) {
  for (XpXmlNode key = NextElement(dict.GetFirstChild()); !key.IsNull();) {
    ASSERT_TRUE(key.IsElement("key")) << prefix;
    const XpXmlNode value = NextElement(key.GetNextSibling());
    ASSERT_FALSE(value.IsNull()) << prefix;
    const std::string path =
        (prefix.empty() ? "" : prefix + "/") + key.GetText().ToMultiByte().ToStdString();
    if (value.IsElement("dict")) {
      Flatten(value, path, texts);
    } else {
      ASSERT_TRUE(value.IsElement("string")) << path;
      EXPECT_TRUE(texts->emplace(path, value.GetText().ToMultiByte().ToStdString()).second)
          << "twice: " << path;
    }
    // The next key follows the value, so each pass consumes one key and one value.
    key = NextElement(value.GetNextSibling());
  }
}

// The file is read whole and in binary, so the parser sees its bytes unchanged; a failed parse or
// a wrong root is reported with EXPECT and reading goes on.
Texts ReadTexts(const char* path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  XpXmlDocument document;
  EXPECT_EQ(document.Parse(bytes.str()), kXpOk) << path;
  const XpXmlNode root = document.GetRoot();
  EXPECT_TRUE(root.IsElement("plist")) << path;
  const XpXmlNode dict = NextElement(root.GetFirstChild());
  EXPECT_TRUE(dict.IsElement("dict")) << path;
  Texts texts;
  Flatten(dict, "", &texts);
  // The cameras item named by this file's own export title.
  const std::string titleItem = std::string(kCamerasKey) + "/" + texts[kExportTitleKey];
  const auto item = texts.find(titleItem);
  if (item != texts.end()) {
    texts[std::string(kCamerasKey) + "/" + kExportTitleItem] = item->second;
    texts.erase(item);
  }
  return texts;
}

// The conversions and inserts of a text, in order: "%d", "%%", "%1", ...
std::vector<std::string> PlaceholdersOf(const std::string& text) {
  std::vector<std::string> found;
  for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at)) {
    size_t end = at + 1;
    // A doubled '%' is one token, so "%d%%" yields two tokens rather than reading the second '%'
    // as a new conversion.
    if (end < text.size() && text[end] == '%') {
      ++end;
    } else if (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
        ++end;
      }
    } else {
      // Flags, width, precision and length letters are skipped, then one more character is taken
      // as the conversion; min keeps the token inside the text when '%' is last.
      while (end < text.size() && std::string_view("-+ #0123456789.*hlLI").find(text[end]) != std::string_view::npos) {
        ++end;
      }
      end = std::min(end + 1, text.size());
    }
    found.push_back(text.substr(at, end - at));
    at = end;
  }
  return found;
}

std::set<std::string> KeysOf(const Texts& texts) {
  std::set<std::string> keys;
  for (const auto& [key, text] : texts) {
    keys.insert(key);
  }
  return keys;
}

// Each key's expected text is the key in brackets, then a space and its placeholders if it takes
// any, e.g. "Messages/Errors/CardEntryRefused" gives "[Messages/Errors/CardEntryRefused] %s"; the
// two cameras items are added by hand.
Texts ExpectedTestTexts() {
  Texts texts;
  for (const auto& [key, args] : KeyTable()) {
    const std::string placeholders = Placeholders(args);
    texts[key] = "[" + key + "]" + (placeholders.empty() ? "" : " " + placeholders);
  }
  texts[std::string(kCamerasKey) + "/Other"] = "[FoundSomeConnectedCameras/Other]";
  texts[std::string(kCamerasKey) + "/" + kExportTitleItem] = "[FoundSomeConnectedCameras/Export]";
  return texts;
}

// Both files, read as they are and through the framework's look-ups, each
// key with arguments of the types its placeholders take.
class K2StringsFilesLookUp : public testsupport::HermeticTest {
 protected:
  // The strings source is global, so it is emptied after each test before the hermetic base tears
  // down.
  void TearDown() override {
    XfSetStringsSource(XpSharedPtr<IXfStringsSource>());
    HermeticTest::TearDown();
  }

  // Replaces every strings manager with one loaded from path; an ASSERT failure returns only from
  // Use, and the test's own checks then report what follows.
  void Use(const char* path) {
    XpSharedPtr<XfStringsManager> manager(new XfStringsManager());
    ASSERT_EQ(manager->Load(XpString::FromUtf8(path)), kXpOk) << path;
    ASSERT_EQ(XfSetStringsManagers({manager}), kXpOk);
  }

  // The key's text with arguments "A1", "B2", "C3" or 7, 42, 2 and 5.
  static std::string Fill(const std::string& key, Args args) {
    // Each case passes the types its placeholders expect: XpString for "%s", ints for "%d", wide
    // literals for message inserts; kPercent passes 42 so "%d%%" becomes "42%".
    const XpString wideKey = XpString::FromUtf8(key);
    const char16_t* k = wideKey.CStr();
    switch (args) {
      case Args::kNone:
        return XfGetString(k).ToMultiByte().ToStdString();
      case Args::kText:
        return XfFormatString(k, XpString(u"A1")).ToMultiByte().ToStdString();
      case Args::kNumber:
        return XfFormatString(k, 7).ToMultiByte().ToStdString();
      case Args::kPercent:
        return XfFormatString(k, 42).ToMultiByte().ToStdString();
      case Args::kHourMin:
        return XfFormatString(k, 2, 5).ToMultiByte().ToStdString();
      case Args::kTwoInserts:
        return XfFormatMessage(k, u"A1", u"B2").ToMultiByte().ToStdString();
      case Args::kThreeInserts:
        return XfFormatMessage(k, u"A1", u"B2", u"C3").ToMultiByte().ToStdString();
      case Args::kCountAndText:
        return XfFormatString(k, 7, XpString(u"A1")).ToMultiByte().ToStdString();
      case Args::kTwoNumbers:
        return XfFormatString(k, 7, 42).ToMultiByte().ToStdString();
      case Args::kTextAndNumber:
        return XfFormatString(k, XpString(u"A1"), 7).ToMultiByte().ToStdString();
    }
    return "";
  }

  // What the test file's text must turn into after the bracketed key once Fill formats it,
  // including the leading space that ExpectedTestTexts puts before placeholders.
  static std::string FilledTail(Args args) {
    switch (args) {
      case Args::kNone:
        return "";
      case Args::kText:
        return " A1";
      case Args::kNumber:
        return " 7";
      case Args::kPercent:
        return " 42%";
      case Args::kHourMin:
        return " 2 5";
      case Args::kTwoInserts:
        return " A1 B2";
      case Args::kThreeInserts:
        return " A1 B2 C3";
      case Args::kCountAndText:
        return " 7 A1";
      case Args::kTwoNumbers:
        return " 7 42";
      case Args::kTextAndNumber:
        return " A1 7";
    }
    return "";
  }
};
using K2StringsFiles = K2StringsFilesLookUp;

TEST_F(K2StringsFiles, TestFileNamesEachKeyAndItsPlaceholders) {
  const Texts texts = ReadTexts(KAVO_ACCESSOR_TEST_STRINGS);
  Texts expected = ExpectedTestTexts();
  // An item name cannot hold '/', so the dialog tests use a title of their
  // own to reach the export title's cameras text.
  expected[std::string(kCamerasKey) + "/Export"] = "[FoundSomeConnectedCameras/Export]";
  // Map equality also fails on any extra or absent key, not only on differing texts.
  EXPECT_EQ(texts, expected);
}

TEST_F(K2StringsFiles, ShippedFileHoldsTheSameKeysWithTheSamePlaceholders) {
  const Texts shipped = ReadTexts(KAVO_ACCESSOR_SHIPPED_STRINGS);
  const Texts test = ExpectedTestTexts();
  // The shipped file must have exactly the expected keys, with the export title's cameras item
  // already renamed by ReadTexts.
  EXPECT_EQ(KeysOf(shipped), KeysOf(test));
  for (const auto& [key, text] : shipped) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(text.empty());
    // A shipped text starting with '[' would be a test text copied into the shipped file.
    EXPECT_NE(text.front(), '[');
    const auto expected = test.find(key);
    if (expected != test.end()) {
      // The sequence must match in order too, so swapped conversions such as "%s %d" against "%d
      // %s" fail.
      EXPECT_EQ(PlaceholdersOf(text), PlaceholdersOf(expected->second));
    }
  }
}

// E.g. "Format/Duration/HourMinL" must give "[Format/Duration/HourMinL] 2 5".
TEST_F(K2StringsFiles, TestFileTextsFormatWithTheirArguments) {
  Use(KAVO_ACCESSOR_TEST_STRINGS);
  for (const auto& [key, args] : KeyTable()) {
    EXPECT_EQ(Fill(key, args), "[" + key + "]" + FilledTail(args));
  }
}

TEST_F(K2StringsFiles, ShippedTextsFormatWithTheirArguments) {
  Use(KAVO_ACCESSOR_SHIPPED_STRINGS);
  for (const auto& [key, args] : KeyTable()) {
    SCOPED_TRACE(key);
    const std::string filled = Fill(key, args);
    EXPECT_FALSE(filled.empty());
    // Each argument value that FilledTail shows for this kind must appear in the shipped result,
    // and outside kPercent no '%' may be left over.
    for (const char* part : {"A1", "B2", "C3", "7", "42%"}) {
      if (FilledTail(args).find(part) != std::string::npos) {
        EXPECT_THAT(filled, HasSubstr(part));
      }
    }
    if (args != Args::kPercent) {
      EXPECT_THAT(filled, Not(HasSubstr("%")));
    }
  }
}

// Every shipped text that counts with a noun ("%d files") has a text for a
// count of one beside it, named "One" + its name or its name + "One", whose
// noun is singular; the counts that are never one are named here.
TEST_F(K2StringsFiles, EveryCountingTextHasItsSingular) {
  const std::set<std::string> neverOne = {
      "Format/Duration/MinMinL",                          // ten minutes or more
      "Messages/Errors/CannotWriteMoreThanLimitedNumber",  // the limit
  };
  const Texts shipped = ReadTexts(KAVO_ACCESSOR_SHIPPED_STRINGS);
  size_t counting = 0;
  for (const auto& [key, text] : shipped) {
    // Only texts holding "%d " are considered; the noun runs from after it to the next space or
    // one of ".,?", e.g. "%d files." gives "files".
    const size_t at = text.find("%d ");
    if (at == std::string::npos || neverOne.count(key) != 0) continue;
    const std::string noun = text.substr(at + 3, text.find_first_of(" .,?", at + 3) - (at + 3));
    const std::string name = key.substr(key.rfind('/') + 1);
    const bool isSingular =
        name.rfind("One", 0) == 0 || (name.size() > 3 && name.compare(name.size() - 3, 3, "One") == 0);
    // Texts whose noun does not end in 's', and texts whose name starts or ends with "One" (the
    // singulars themselves), are skipped.
    if (noun.empty() || noun.back() != 's' || isSingular) {
      continue;
    }
    SCOPED_TRACE(key);
    ++counting;
    const std::string folder = key.substr(0, key.rfind('/') + 1);
    // The singular is looked up as folder + "One" + name first, then key + "One", e.g.
    // "Format/Duration/OneSecL" for SecL and "Messages/Informations/ImportRemovedEarlierOne" for
    // ImportRemovedEarlier.
    auto one = shipped.find(folder + "One" + name);
    if (one == shipped.end()) one = shipped.find(key + "One");
    ASSERT_NE(one, shipped.end());
    EXPECT_EQ(PlaceholdersOf(one->second), PlaceholdersOf(text));
    // The word after the singular's "%d " must begin with the plural minus its last 's' without
    // being the plural itself, e.g. "file" against "files".
    const std::string singular = one->second.substr(one->second.find("%d ") + 3);
    EXPECT_THAT(singular, Not(::testing::StartsWith(noun + " "))) << one->second;
    EXPECT_THAT(singular, Not(::testing::StartsWith(noun + "."))) << one->second;
    EXPECT_THAT(singular, ::testing::StartsWith(noun.substr(0, noun.size() - 1))) << one->second;
  }
  // SecL, MinL, HourL, HourMinL, ImportStart, ImportStartAndRemove, SalvageStart,
  // ImportRemovedEarlier.
  EXPECT_EQ(counting, 8u);
}

// Start-up loads each of these from the program's folder and reports a
// failure when one is missing, so the build puts every one there.
TEST_F(K2StringsFiles, EveryStringsFileTheProgramLoadsLiesBesideItAndLoads) {
  // The files are looked for beside the binary at KAVO_TLVK2ACCESSOR_PATH; each loads into a
  // manager of its own, so one failing load does not affect the others.
  const std::string folder = std::filesystem::path(KAVO_TLVK2ACCESSOR_PATH).parent_path().string();
  for (const char16_t* name : kK2StringsFileNames) {
    const std::string path = folder + "/" + XpString(name).ToMultiByte().ToStdString();
    SCOPED_TRACE(path);
    XfStringsManager manager;
    EXPECT_EQ(manager.Load(XpString::FromUtf8(path)), kXpOk);
  }
}

TEST_F(K2StringsFiles, CamerasWarningFallsBackToOther) {
  Use(KAVO_ACCESSOR_TEST_STRINGS);
  // A title the cameras warning has no item for gives the "Other" item's text.
  EXPECT_EQ(XfGetStringItem(u"Messages/Warnings/FoundSomeConnectedCameras", u"Import from Camera")
                .ToMultiByte()
                .ToStdString(),
            "[FoundSomeConnectedCameras/Other]");
}

// A property list key is a path, so an entry named by a title that holds
// '/' never loads: such a title gets the "Other" text.
TEST_F(K2StringsFiles, CamerasWarningItemNamedByTitleWithSlashesFallsBackToOther) {
  Use(KAVO_ACCESSOR_TEST_STRINGS);
  EXPECT_EQ(
      XfGetStringItem(u"Messages/Warnings/FoundSomeConnectedCameras", u"[UI/ExportConfirm/0-0]")
          .ToMultiByte()
          .ToStdString(),
      "[FoundSomeConnectedCameras/Other]");
}

}  // namespace
