/*
 * Checks that K2AccessorCommandLineInfo, filled by XfParseCommandLine, turns each argument list
 * into the right flags and values. Parse copies the parsed fields into a plain Record. Each case
 * starts from a default Record, lets its lambda set only the fields that should change, and
 * compares all ten fields. A second test checks which flag names IsKnownFlag accepts. Both tests
 * run under the HermeticTest fixture.
 */
#include "accessor/app/K2AccessorCommandLineInfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "accessor/tests/app/AccessorTestSupport.h"
#include "framework/commandline/XfCommandLineInfo.h"
#include "platform/testsupport/HermeticTest.h"

namespace {

// Plain copy of the parsed fields, with strings turned into std::string so EXPECT_EQ can compare
// and print them. The default values are what an empty command line must leave.
struct Record {
  bool exportFlag = false;
  std::string exportFile;
  uint32_t parentWindow = 0;
  bool importFlag = false;
  std::string importPath;
  bool importScore = false;
  bool salvage = false;
  bool assumeYes = false;
  std::string lastParam;
  bool help = false;
};

struct Case {
  std::vector<std::string> args;
  // Sets what differs from an empty record.
  std::function<void(Record&)> expect;
};

// Puts a program name in argv[0], as a real command line would, so the case's own arguments start
// at index 1. The c_str pointers stay valid because args outlives the parse call.
Record Parse(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"TLVK2Accessor"};
  for (const std::string& arg : args) {
    argv.push_back(arg.c_str());
  }
  ::K2AccessorCommandLineInfo info;
  XfParseCommandLine(static_cast<int>(argv.size()), argv.data(), info);
  // The braced initializer fills Record in declaration order, so reordering Record's fields would
  // silently swap values of the same type, such as the bools.
  return Record{info.m_bExport,
                info.m_strExportFile.ToMultiByte().ToStdString(),
                info.m_hParentWnd,
                info.m_bImport,
                info.m_strImportPath.ToMultiByte().ToStdString(),
                info.m_bImportScore,
                info.m_bSalvage,
                info.m_bAssumeYes,
                info.m_strLastParam.ToMultiByte().ToStdString(),
                info.m_bHelp};
}

// Joins the arguments with single spaces, for example {"-import", "/c"} gives "-import /c", so a
// failing case can be recognised in the trace.
std::string Describe(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) {
    text += (text.empty() ? "" : " ") + arg;
  }
  return text;
}

// The alias gives the test suite the parsed class's name, and inside this namespace it hides that
// class. That is why Parse and the second test write ::K2AccessorCommandLineInfo.
class CommandLineTest : public testsupport::HermeticTest {};
using K2AccessorCommandLineInfo = CommandLineTest;

TEST_F(K2AccessorCommandLineInfo, ParsesEachLineIntoTheFullRecord) {
  // Flags match in any case and with "-", "--" or "/", while "/data/salvage.xml" stays a plain
  // argument. A flag's value is the next plain argument, and the last plain argument also becomes
  // lastParam. So "-export a b" gives exportFile "a" and lastParam "b".
  const Case cases[] = {
      {{"-EXPORT", "/t/h.xml"}, [](Record& r) { r.exportFlag = true; r.exportFile = "/t/h.xml"; r.lastParam = "/t/h.xml"; }},
      {{"--export", "/t/h.xml", "-parentwindow", "1A2B"},
       [](Record& r) {
         r.exportFlag = true;
         r.exportFile = "/t/h.xml";
         // The parent window value is read as hexadecimal, so "1A2B" becomes 0x1A2B. The case with
         // "zz" leaves it at 0 but still records "zz" as lastParam.
         r.parentWindow = 0x1A2B;
         r.lastParam = "1A2B";
       }},
      {{"-export"}, [](Record& r) { r.exportFlag = true; }},
      {{"-export", "a", "b"}, [](Record& r) { r.exportFlag = true; r.exportFile = "a"; r.lastParam = "b"; }},
      {{"-parentwindow", "zz"}, [](Record& r) { r.lastParam = "zz"; }},
      {{"-import", "/c", "-importscore"}, [](Record& r) { r.importFlag = true; r.importPath = "/c"; r.importScore = true; }},
      {{"-import", "/c"}, [](Record& r) { r.importFlag = true; r.importPath = "/c"; }},
      // The last plain argument is dropped while an import is asked for.
      {{"-import", "/c", "/d"}, [](Record& r) { r.importFlag = true; r.importPath = "/c"; }},
      {{"/salvage"}, [](Record& r) { r.salvage = true; }},
      {{"-SALVAGE", "/yes"}, [](Record& r) { r.salvage = true; r.assumeYes = true; }},
      {{"/data/salvage.xml"}, [](Record& r) { r.lastParam = "/data/salvage.xml"; }},
      {{"/yes.xml"}, [](Record& r) { r.lastParam = "/yes.xml"; }},
      {{"--yes", "-export", "h.xml"}, [](Record& r) { r.exportFlag = true; r.exportFile = "h.xml"; r.assumeYes = true; r.lastParam = "h.xml"; }},
      {{"-yes"}, [](Record& r) { r.assumeYes = true; }},
      // "help" is one flag more; like the others it consumes the next plain argument.
      {{"--help"}, [](Record& r) { r.help = true; }},
      {{"/HELP", "h.xml"}, [](Record& r) { r.help = true; r.lastParam = "h.xml"; }},
      {{"-export", "h.xml", "-help"}, [](Record& r) { r.exportFlag = true; r.exportFile = "h.xml"; r.help = true; }},
      {{"/help.xml"}, [](Record& r) { r.lastParam = "/help.xml"; }},
      {{"-h"}, [](Record& r) { r.help = true; }},
      {{"-import", "/c", "-H"}, [](Record& r) { r.importFlag = true; r.importPath = "/c"; r.help = true; }},
      // A flag the record does not know consumes the next plain argument.
      {{"-export", "-verbose", "h.xml"}, [](Record& r) { r.exportFlag = true; r.lastParam = "h.xml"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.args));
    const Record got = Parse(c.args);
    // Starts from the defaults so each case only has to state its differences.
    Record expected;
    c.expect(expected);
    // Comparing field by field makes a failure name the exact field that went wrong.
    EXPECT_EQ(got.exportFlag, expected.exportFlag);
    EXPECT_EQ(got.exportFile, expected.exportFile);
    EXPECT_EQ(got.parentWindow, expected.parentWindow);
    EXPECT_EQ(got.importFlag, expected.importFlag);
    EXPECT_EQ(got.importPath, expected.importPath);
    EXPECT_EQ(got.importScore, expected.importScore);
    EXPECT_EQ(got.salvage, expected.salvage);
    EXPECT_EQ(got.assumeYes, expected.assumeYes);
    EXPECT_EQ(got.lastParam, expected.lastParam);
    EXPECT_EQ(got.help, expected.help);
  }
}

TEST_F(K2AccessorCommandLineInfo, KnowsTheBaseFlagsPlusSalvageYesAndHelp) {
  const ::K2AccessorCommandLineInfo info;
  // The capitalised "Yes" must be accepted too, so the lookup has to ignore case, just as
  // "-SALVAGE" and "/HELP" are parsed above.
  for (const char16_t* name : {u"export", u"import", u"importscore", u"parentwindow", u"salvage", u"Yes", u"help", u"h"}) {
    EXPECT_TRUE(info.IsKnownFlag(name)) << XpString(name).ToMultiByte().ToStdString();
  }
  // An unknown name is rejected, even though the parser above still lets an unknown flag consume
  // the next plain argument.
  EXPECT_FALSE(info.IsKnownFlag(u"data"));
}

}  // namespace
