/*
 * Tests the accessor's command-line application. It checks which request a command line makes, the
 * exit status each outcome gives, the boxes and error lines of a failed start, and what becomes of
 * the hand-over file. Most tests build a RecordingWinApp through the fixture, give it a
 * required-file table with MakeTableApp, drive it with Run and then read back its recorded flow
 * calls, error lines and box transcript. The Program tests instead run a copy of the built program
 * with RunProgramCopy and check its status, output streams and transcript. ConfirmingWinApp swaps
 * the flows for bare confirmations to show how a declined question ends a run.
 */
#include "accessor/app/CK2AccessorWinApp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accessor/app/K2AccessorApplication.h"
#include "accessor/app/K2RequiredFiles.h"
#include "accessor/tests/app/AccessorTestSupport.h"
#include "framework/tests/ui/UiTestSupport.h"
#include "framework/ui/backend/XfUiAutomaticBackend.h"
#include "framework/ui/dialog/XfMessageBoxStyle.h"
#include "platform/registry/XpRegistry.h"

namespace {

using accessor_test::AccessorTest;
using accessor_test::HandOverFileText;
using accessor_test::LinesStartingWith;
using accessor_test::ProgramRun;
using accessor_test::RecordingWinApp;
using accessor_test::SplitLines;
using accessor_test::WriteFile;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A script that answers one box of any title with ok; tests repeat it once for each box they
// expect.
constexpr const char* kAnswerOneBox = "box * press ok\n";
// A step that is never met: the scripted run fails at its end.
constexpr const char* kFailingScript = "box \"never shown\" press ok\n";
// The untranslated message key that opens a missing-file box's text, with a trailing space before
// whatever follows.
constexpr const char* kModulesText = "[Messages/Errors/CannotBootBecauseThereAreNoSomeModules] ";

// Fixture named after the class under test, so the class itself is reached as ::CK2AccessorWinApp.
class CK2AccessorWinApp : public AccessorTest {
 protected:
  // The injected table: a name in a sub-folder among them.
  const std::vector<std::string> requiredNames_ = {"TLVK2Accessor", "libFirst.so", "plugins/libSecond.so"};

  void SetUp() override {
    AccessorTest::SetUp();
    // Every table name gets a stub file, so each run starts with its table complete unless a test
    // takes one away.
    for (const std::string& name : requiredNames_) {
      WriteFile(ProgramFolder() / name, "stub");
    }
  }

  // Makes a RecordingWinApp for script and hands it requiredNames_ as its table, so the checks see
  // this short list instead of K2DefaultRequiredFiles.
  RecordingWinApp& MakeTableApp(std::string_view script) {
    RecordingWinApp& app = MakeApp(script);
    XpStringVector names;
    for (const std::string& name : requiredNames_) {
      names.push_back(XpString::FromUtf8(name));
    }
    app.SetRequiredFiles(names);
    return app;
  }

  // Writes a valid hand-over file under the test's root and returns its path for an -export
  // argument.
  std::string HandOverPath(const std::string& name = "h.xml") {
    const std::filesystem::path path = Root() / name;
    WriteFile(path, HandOverFileText());
    return path.string();
  }
};

// A run that asks for none of the export, the import and the salvage does
// nothing but say how the program is used, and ends as bad usage.
TEST_F(CK2AccessorWinApp, RunWithoutARequestPrintsTheUsageAndExitsTwo) {
  // Each line lacks a work request: nothing, an option alone, an option with its value, a bare
  // switch or an unknown switch.
  const std::vector<std::vector<std::string>> lines = {
      {}, {"-importscore"}, {"-parentwindow", "1A2B"}, {"--yes"}, {"-unknown", "/tmp/x"}};
  for (const std::vector<std::string>& args : lines) {
    SCOPED_TRACE(args.size());
    RecordingWinApp& app = MakeTableApp("");

    EXPECT_EQ(Run(args), 2);
    EXPECT_TRUE(Transcript().empty());
    // No flow ran, no box was shown and the application object was never made; the one error line
    // is the usage.
    EXPECT_EQ(app.flowCalls, 0);
    ASSERT_EQ(app.errorLines.size(), 1u);
    for (const char* part : {"usage: TLVK2Accessor", "-export HANDOVER.xml", "-import CAMERA_FOLDER",
                             "-salvage CAMERA_ROOT", "--yes"}) {
      EXPECT_THAT(app.errorLines[0], HasSubstr(part));
    }
    EXPECT_EQ(app.GetApplication(), nullptr);
  }
}

TEST_F(CK2AccessorWinApp, EachMissingRequiredFileFailsWithOneBox) {
  for (const std::string& name : requiredNames_) {
    SCOPED_TRACE(name);
    const std::filesystem::path missing = ProgramFolder() / name;
    // The file is moved aside rather than deleted, so the loop can put it back before the next
    // name; only one name is missing per pass.
    std::filesystem::rename(missing, Root() / "aside");
    RecordingWinApp& app = MakeTableApp(kAnswerOneBox);

    EXPECT_EQ(Run({}), 1);
    ASSERT_EQ(Boxes().size(), 1u);
    // With no request, the box takes the default caption, and its text is the modules message
    // alone.
    EXPECT_THAT(Boxes()[0], StartsWith(std::string("box \"Orvane\" \"") + kModulesText + "\" style 0x30 "));
    ASSERT_EQ(app.errorLines.size(), 1u);
    EXPECT_THAT(app.errorLines[0], HasSubstr(missing.string()));
    EXPECT_EQ(app.flowCalls, 0);

    std::filesystem::rename(Root() / "aside", missing);
  }
}

TEST_F(CK2AccessorWinApp, MissingFileWithExportTakesTheExportTitleAndKeepsTheHandOverFile) {
  std::filesystem::remove(ProgramFolder() / "plugins/libSecond.so");
  const std::string handOver = HandOverPath();
  RecordingWinApp& app = MakeTableApp(kAnswerOneBox);

  EXPECT_EQ(Run({"-export", handOver}), 1);
  ASSERT_EQ(Boxes().size(), 1u);
  // The export's mode is already set when the table is checked, so the box takes the export title
  // and its text ends with that title too.
  EXPECT_THAT(Boxes()[0], StartsWith(std::string("box \"[UI/ExportConfirm/0-0]\" \"") + kModulesText +
                                     "[UI/ExportConfirm/0-0]\" style 0x30 "));
  EXPECT_EQ(app.flowCalls, 0);
  // A failed start leaves the hand-over file in place.
  EXPECT_TRUE(std::filesystem::exists(handOver));
  EXPECT_EQ(app.GetMode(), kAccessorModeExportConfirm);
}

TEST_F(CK2AccessorWinApp, CaptionFollowsTheMode) {
  struct Case {
    int32_t mode;
    const char* caption;
  };
  // Modes come in pairs: 256, 512 and 768 take a confirm title, the value one above takes the
  // progress title, and 0 and 1 keep the default caption.
  const Case cases[] = {
      {0, "Orvane"},
      {1, "Orvane"},
      {256, "[UI/ImportConfirm/0-0]"},
      {257, "[UI/ImportProgress/0-0]"},
      {512, "[UI/ExportConfirm/0-0]"},
      {513, "[UI/ExportProgress/0-0]"},
      {768, "[UI/SalvageReport/0-0]"},
      {769, "[UI/SalvageProgress/0-0]"},
  };
  // One answer for each box the loop below shows.
  std::string script;
  for (size_t i = 0; i < std::size(cases); ++i) {
    script += kAnswerOneBox;
  }
  RecordingWinApp& app = MakeApp(script);
  // The boxes are shown while an application object exists; it is destroyed before the transcript
  // is checked.
  std::unique_ptr<K2AccessorApplication> application =
      CreateAccessorApplication(XpString::FromUtf8(ProgramFolder().string()));
  ASSERT_NE(application, nullptr);

  for (const Case& c : cases) {
    app.SetMode(c.mode);
    // Type 0 is passed, so every box is expected with style 0x0.
    EXPECT_EQ(app.DoMessageBox(nullptr, u"text", 0), kXfIdOk);
  }

  DestroyAccessorApplication(std::move(application));
  ASSERT_EQ(Boxes().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].mode);
    EXPECT_THAT(Boxes()[i], StartsWith(std::string("box \"") + cases[i].caption + "\" \"text\" style 0x0 "));
  }
}

TEST_F(CK2AccessorWinApp, ExitStatusFollowsTheExportOutcome) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<K2ExportOutcome> outcome;
    const char* script;
    int status;
    int flowCalls;
  };
  const std::string handOver = (Root() / "h.xml").string();
  // Completed gives 0, failed 1, cancelled 2, and a flow that reports no outcome gives 1. With
  // -importscore beside -export the status is 0 even for a failed outcome. A host whose script is
  // left unfinished turns every status into 1.
  const Case cases[] = {
      {"completed", {"-export", handOver}, K2ExportOutcome::kCompleted, "", 0, 1},
      {"failed", {"-export", handOver}, K2ExportOutcome::kFailed, "", 1, 1},
      {"cancelled", {"-export", handOver}, K2ExportOutcome::kCancelled, "", 2, 1},
      {"nothing reported", {"-export", handOver}, std::nullopt, "", 1, 1},
      // "/c" is no folder: the import fails before it shows anything.
      {"import", {"-import", "/c"}, K2ExportOutcome::kCompleted, "", 1, 0},
      // Asks for no work: bad usage.
      {"importscore", {"-importscore"}, K2ExportOutcome::kFailed, "", 2, 0},
      // Without the camera root as the last argument.
      {"salvage", {"-salvage"}, K2ExportOutcome::kCompleted, "", 1, 0},
      {"importscore returns the member", {"-export", handOver, "-importscore"}, K2ExportOutcome::kFailed, "", 0, 1},
      {"host failed, completed", {"-export", handOver}, K2ExportOutcome::kCompleted, kFailingScript, 1, 1},
      {"host failed, cancelled", {"-export", handOver}, K2ExportOutcome::kCancelled, kFailingScript, 1, 1},
      {"host failed, no arguments", {}, std::nullopt, kFailingScript, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewritten on each pass, since a run may delete the hand-over file.
    WriteFile(handOver, HandOverFileText());
    RecordingWinApp& app = MakeTableApp(c.script);
    // flowOutcome is the outcome the recorded export flow reports.
    app.flowOutcome = c.outcome;

    EXPECT_EQ(Run(c.args), c.status);
    // Runs that never reach the export flow, such as the import, the salvage or bad usage, leave
    // flowCalls at 0.
    EXPECT_EQ(app.flowCalls, c.flowCalls);
  }
}

TEST_F(CK2AccessorWinApp, ExportFlowRunsInsideTheApplication) {
  const std::string handOver = HandOverPath();
  RecordingWinApp& app = MakeTableApp("");

  // -parentwindow with its value does not change the request.
  EXPECT_EQ(Run({"-export", handOver, "-parentwindow", "1A2B"}), 0);
  EXPECT_EQ(app.flowExportFile.ToMultiByte().ToStdString(), handOver);
  // These were recorded inside the flow: the application object, the title and the registry root
  // existed while it ran.
  EXPECT_TRUE(app.applicationDuringFlow);
  EXPECT_EQ(app.titleDuringFlow.ToMultiByte().ToStdString(), "[UI/ExportConfirm/0-0]");
  EXPECT_THAT(app.registryRootDuringFlow.ToMultiByte().ToStdString(), HasSubstr("QMV"));
  // After the run, the accessor's registry key can be opened for reading under the current user.
  XpRegistry key;
  EXPECT_EQ(key.Open(u"Software\\Kavo Corporation\\QMV\\Accessor\\K2\\1.0", XpRegistry::kRootCurrentUser,
                     XpRegistry::kAccessRead),
            kXpOk);
  // The application object is gone again once Run returns.
  EXPECT_EQ(app.GetApplication(), nullptr);
}

TEST_F(CK2AccessorWinApp, UnreadableHandOverFailsWithOneLineAndNoBox) {
  const std::string missing = (Root() / "missing.xml").string();
  RecordingWinApp& app = MakeTableApp("");
  // useBaseFlow runs the class's own export flow, so the hand-over file is actually read.
  app.useBaseFlow = true;

  EXPECT_EQ(Run({"-export", missing}), 1);
  EXPECT_NE(app.baseFlowResult, kXpOk);
  // The failure is reported in one error line naming the path, not in a box.
  EXPECT_TRUE(Transcript().empty());
  ASSERT_EQ(app.errorLines.size(), 1u);
  EXPECT_THAT(app.errorLines[0], HasSubstr(missing));
  EXPECT_THAT(app.errorLines[0], HasSubstr("cannot be read"));
}

TEST_F(CK2AccessorWinApp, RemovesOnlyARealHandOverFile) {
  const std::string plistWithoutGroups =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>SourceApp</key><string>x</string></dict></plist>";
  // The bytes hold NULs, so their length of 22 is given explicitly.
  const std::string jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xD9", 22);
  struct Case {
    const char* name;
    const char* file;  // written under the test's root; null writes nothing
    std::string bytes;
    ExportResult flowResult;
    K2ExportOutcome outcome;
    bool kept;
    size_t errorLines;
  };
  // A file is deleted only when it is a hand-over file, even when the flow refused it. A picture
  // or a property list without groups is kept, with one line saying it was not deleted.
  const Case cases[] = {
      {"hand-over file", "h.xml", HandOverFileText(), kXpOk, K2ExportOutcome::kCompleted, false, 0},
      {"hand-over file, flow refused", "h.xml", HandOverFileText(), kXpErrGeneric, K2ExportOutcome::kFailed, false, 1},
      {"picture", "a.jpg", jpeg, kXpOk, K2ExportOutcome::kCompleted, true, 1},
      {"property list without groups", "p.xml", plistWithoutGroups, kXpOk, K2ExportOutcome::kCompleted, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = Root() / c.file;
    WriteFile(path, c.bytes);
    RecordingWinApp& app = MakeTableApp("");
    app.flowResult = c.flowResult;
    app.flowOutcome = c.outcome;

    Run({"-export", path.string()});

    EXPECT_EQ(std::filesystem::exists(path), c.kept);
    EXPECT_EQ(app.errorLines.size(), c.errorLines);
    if (c.kept && !app.errorLines.empty()) {
      EXPECT_THAT(app.errorLines.back(), HasSubstr(path.string()));
      EXPECT_THAT(app.errorLines.back(), HasSubstr("not deleted"));
    }
    // Each case removes its file, whether or not the run kept it.
    std::filesystem::remove(path);
  }
}

TEST_F(CK2AccessorWinApp, MissingOrAbsentHandOverPathDeletesNothing) {
  // A valid hand-over file beside the named one shows that nothing else in the folder is deleted.
  const std::filesystem::path bystander = Root() / "bystander.xml";
  WriteFile(bystander, HandOverFileText());
  // A path to no file and an -export with no path both let the flow run once and end with status
  // 0.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-export", (Root() / "missing.xml").string()}, std::vector<std::string>{"-export"}}) {
    SCOPED_TRACE(args.size());
    RecordingWinApp& app = MakeTableApp("");

    EXPECT_EQ(Run(args), 0);
    EXPECT_EQ(app.flowCalls, 1);
    EXPECT_TRUE(app.errorLines.empty());
    EXPECT_TRUE(std::filesystem::exists(bystander));
  }
}

TEST_F(CK2AccessorWinApp, InstanceIsTheLivingProcessObject) {
  // No instance exists before MakeApp; afterwards Instance returns the app just made.
  EXPECT_EQ(::CK2AccessorWinApp::Instance(), nullptr);
  RecordingWinApp& app = MakeApp("");
  EXPECT_EQ(::CK2AccessorWinApp::Instance(), &app);
}

TEST_F(CK2AccessorWinApp, ProgramWithoutArgumentsPrintsTheUsageOnStandardError) {
  // RunProgramCopy runs the built program as its own process and gives back its status, both
  // output streams and the box transcript.
  const ProgramRun run = RunProgramCopy({}, "");

  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, StartsWith("usage: TLVK2Accessor [--yes] -export HANDOVER.xml"));
  EXPECT_THAT(run.err, HasSubstr("-salvage CAMERA_ROOT"));
  EXPECT_EQ(run.transcript, "");
}

// --help asks for the usage: it goes to standard output, and the run is done,
// whatever else the line asks for.
TEST_F(CK2AccessorWinApp, ProgramWithHelpPrintsTheUsageOnStandardOutput) {
  const std::string handOver = HandOverPath();
  // The help switch in three spellings, and once more after a real -export request.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, std::vector<std::string>{"/HELP"},
                                               std::vector<std::string>{"-h"},
                                               std::vector<std::string>{"-export", handOver, "-help"}}) {
    SCOPED_TRACE(args.back());
    const ProgramRun run = RunProgramCopy(args, "");

    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.out, StartsWith("usage: TLVK2Accessor [--yes] -export HANDOVER.xml"));
    EXPECT_THAT(run.out, HasSubstr("-import CAMERA_FOLDER"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.transcript, "");
    // The hand-over file survives, so no export ran.
    EXPECT_TRUE(std::filesystem::exists(handOver));
  }
}

// The paths of the command line are taken from the working folder.
TEST_F(CK2AccessorWinApp, RelativePathsAreTakenFromTheWorkingFolder) {
  struct Case {
    std::vector<std::string> args;
    std::string exportFile;
    std::string importPath;
    std::string lastParam;
  };
  const std::string root = Root().string();
  // In these cases the export file and the import path are resolved against the working folder, so
  // ./sub/../h.xml becomes root/h.xml. m_strLastParam keeps the raw last argument except for
  // -salvage, where it is resolved.
  const Case cases[] = {
      {{"-export", "h.xml", "-parentwindow", "1A2B"}, root + "/h.xml", "", "1A2B"},
      // The last argument is a path only for the salvage.
      {{"-export", "./sub/../h.xml"}, root + "/h.xml", "", "./sub/../h.xml"},
      {{"-export", "/elsewhere/h.xml"}, "/elsewhere/h.xml", "", "/elsewhere/h.xml"},
      {{"-import", "cam"}, "", root + "/cam", ""},
      {{"-salvage", "cam/"}, "", "", root + "/cam/"},
  };
  const std::filesystem::path before = std::filesystem::current_path();
  // The working folder is shared by the whole process, so it is set to the root for the loop and
  // put back afterwards.
  std::filesystem::current_path(Root());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    RecordingWinApp& app = MakeTableApp("");
    Run(c.args);
    EXPECT_EQ(app.GetCommandLine().m_strExportFile.ToMultiByte().ToStdString(), c.exportFile);
    EXPECT_EQ(app.GetCommandLine().m_strImportPath.ToMultiByte().ToStdString(), c.importPath);
    EXPECT_EQ(app.GetCommandLine().m_strLastParam.ToMultiByte().ToStdString(), c.lastParam);
    // The flow receives the resolved export file as well.
    if (!c.exportFile.empty()) {
      EXPECT_EQ(app.flowExportFile.ToMultiByte().ToStdString(), c.exportFile);
    }
  }
  std::filesystem::current_path(before);
}

// Flows that only ask for their confirmation, as the program's own ask it:
// a confirmation dialog for the export, a question box for the import and
// the salvage. Without asking they end as cancelled by the user.
class ConfirmingWinApp final : public ::CK2AccessorWinApp {
 public:
  using ::CK2AccessorWinApp::CK2AccessorWinApp;

  // Whether a flow asks at all; false ends it as cancelled without a question.
  bool ask = true;
  std::vector<std::string> errorLines;

 protected:
  // Shows a modal OK/Cancel confirmation on the host. OK gives a completed outcome and anything
  // else gives cancelled; the flow itself always returns ok.
  ExportResult ExportFlow(const K2AccessorCommandLineInfo& /*commandLine*/) override {
    ui_test::TestPresenter confirm(157);
    confirm.confirmation = true;
    confirm.onInit = [](ui_test::TestPresenter&, XfDialogModel& model, XfUiHost&) {
      ui_test::AddOkCancel(model, u"Export to Camera");
    };
    const bool confirmed = ask && GetHost().RunModal(confirm) == kXfIdOk;
    SetExportOutcome(confirmed ? K2ExportOutcome::kCompleted : K2ExportOutcome::kCancelled);
    return kXpOk;
  }
  K2ExportOutcome ImportFlow(const XpString& /*importPath*/) override { return AskBox(); }
  K2ExportOutcome SalvageFlow(const XpString& /*cameraRoot*/) override { return AskBox(); }
  void WriteErrorLine(const std::string& line) override { errorLines.push_back(line); }

 private:
  // Asks with an OK/Cancel question box; only OK completes.
  K2ExportOutcome AskBox() {
    const bool confirmed = ask && DoMessageBox(nullptr, u"Go on?", kXfMbOkCancel | kXfMbIconQuestion) == kXfIdOk;
    return confirmed ? K2ExportOutcome::kCompleted : K2ExportOutcome::kCancelled;
  }
};

// Without a terminal a confirmation is declined unless --yes: the run says
// so in one line and ends as cancelled.
TEST_F(CK2AccessorWinApp, ConfirmationDeclinedWithoutATerminalSaysWhyInOneLine) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool yes;
    bool ask;
    int status;
    const char* line;  // null: no line
  };
  const std::string handOver = (Root() / "h.xml").string();
  // Without --yes, a declined question ends with status 2 and one line naming the work. With --yes
  // no line is written and the run ends with 0. A flow that never asks also ends with 2, but
  // writes no line.
  const Case cases[] = {
      {"export", {"-export", handOver}, false, true, 2,
       "TLVK2Accessor: the export was not confirmed: no terminal is attached to ask; --yes confirms it"},
      {"import", {"-import", "/cam"}, false, true, 2,
       "TLVK2Accessor: the import was not confirmed: no terminal is attached to ask; --yes confirms it"},
      {"salvage", {"-salvage", "/cam"}, false, true, 2,
       "TLVK2Accessor: the salvage was not confirmed: no terminal is attached to ask; --yes confirms it"},
      {"export with --yes", {"-export", handOver}, true, true, 0, nullptr},
      {"import with --yes", {"-import", "/cam"}, true, true, 0, nullptr},
      {"cancelled without a confirmation", {"-export", handOver}, false, false, 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(handOver, HandOverFileText());
    // The back end echoes to /dev/null, which is not a terminal, so the host has no terminal to
    // ask on.
    const int echo = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(echo, 0);
    XfUiHostOptions options;
    options.yes = c.yes;
    options.catchSignals = false;
    XfUiHost host(std::make_unique<XfUiAutomaticBackend>(echo, true), options);
    // Made directly instead of through MakeApp, so its own flows and the host options above are
    // used; the program folder is passed with a trailing '/'.
    ConfirmingWinApp app(host, XpString::FromUtf8(ProgramFolder().string()) + u"/");
    XpStringVector names;
    for (const std::string& name : requiredNames_) {
      names.push_back(XpString::FromUtf8(name));
    }
    app.SetRequiredFiles(names);
    app.ask = c.ask;
    // argv starts with the program's name, as a process's would; its pointers stay valid while
    // c.args lives.
    std::vector<const char*> argv{"TLVK2Accessor"};
    for (const std::string& arg : c.args) {
      argv.push_back(arg.c_str());
    }

    EXPECT_EQ(app.Run(static_cast<int>(argv.size()), argv.data()), c.status);
    if (c.line != nullptr) {
      EXPECT_EQ(app.errorLines, std::vector<std::string>({c.line}));
    } else {
      EXPECT_TRUE(app.errorLines.empty()) << app.errorLines.front();
    }
    // Closed on each pass so that no descriptor outlives its case.
    close(echo);
  }
}

// The program runs from a folder that holds these and nothing else of the
// build: the MP4 parser and the movie plug-in are not needed to start.
TEST_F(CK2AccessorWinApp, ProgramNeedsEachFileOfItsTable) {
  // The default table is exactly these five names, in this order.
  const std::vector<std::string> table = {"TLVK2Accessor", "Strings.xml", "libCatalogGrammar.so",
                                          "libCatalogGrammarExt.so", "TLVMPThumb"};
  std::vector<std::string> names;
  for (const XpString& name : K2DefaultRequiredFiles()) {
    names.push_back(name.ToMultiByte().ToStdString());
  }
  EXPECT_EQ(names, table);

  for (const std::string& name : table) {
    if (name == "TLVK2Accessor" || name == "Strings.xml") {
      continue;  // the running copy; the strings file has a test of its own
    }
    SCOPED_TRACE(name);
    // LeaveOutRequiredFile and the removal together leave this one name absent, so the copy starts
    // without it.
    LeaveOutRequiredFile(name);
    const std::filesystem::path missing = ProgramFolder() / name;
    std::filesystem::remove(missing);

    const ProgramRun run = RunProgramCopy({}, kAnswerOneBox);

    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> boxes = LinesStartingWith(SplitLines(run.transcript), "box \"");
    ASSERT_EQ(boxes.size(), 1u) << run.transcript;
    EXPECT_THAT(boxes[0], HasSubstr(kModulesText));
    const std::vector<std::string> errors = SplitLines(run.err);
    ASSERT_EQ(errors.size(), 1u) << run.err;
    EXPECT_THAT(errors[0], HasSubstr(missing.string()));
    // The failed start does not recreate the missing file.
    EXPECT_FALSE(std::filesystem::exists(missing));
  }
}

TEST_F(CK2AccessorWinApp, ProgramWhoseBackEndCannotBeMadeFails) {
  // A script the back end cannot use ends the run with status 1 and one error line prefixed with
  // the program's name.
  const ProgramRun run = RunProgramCopy({}, "this is no script\n");

  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> errors = SplitLines(run.err);
  ASSERT_EQ(errors.size(), 1u) << run.err;
  EXPECT_THAT(errors[0], StartsWith("TLVK2Accessor: "));
}

TEST_F(CK2AccessorWinApp, ProgramWithoutStringsFileFailsAndKeepsTheHandOverFile) {
  // Without the strings file the box has neither title nor text; the one error line names the
  // missing file, and the hand-over file is kept.
  std::filesystem::remove(ProgramFolder() / "Strings.xml");
  const std::string handOver = HandOverPath();

  const ProgramRun run = RunProgramCopy({"-export", handOver}, kAnswerOneBox);

  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> boxes = LinesStartingWith(SplitLines(run.transcript), "box \"");
  ASSERT_EQ(boxes.size(), 1u) << run.transcript;
  EXPECT_THAT(boxes[0], StartsWith("box \"\" \"\" style 0x30 "));
  const std::vector<std::string> errors = SplitLines(run.err);
  ASSERT_EQ(errors.size(), 1u) << run.err;
  EXPECT_THAT(errors[0], HasSubstr("/program/Strings.xml"));
  EXPECT_TRUE(std::filesystem::exists(handOver));
}

}  // namespace
