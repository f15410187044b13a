/*
 * Runs the accessor for one command line. Run calls InitInstance, which prepares the process,
 * makes the application object, parses the command line and makes its paths absolute, checks the
 * required files and starts at most one of the export, import or salvage flows. ExitInstance then
 * turns the recorded state into an exit status, which the host's own status can override. The
 * flows record how they ended in exportOutcome_ or importOutcome_, and the export also records its
 * failing step and its warnings, which RunExport prints afterwards. Boxes go through the UI host,
 * captioned by the atomic mode that the flows switch as they advance. ReportExclusion turns the
 * exclusion checker's verdict into a box, or brings forward a window of another import-side
 * instance.
 */
#include "accessor/app/CK2AccessorWinApp.h"

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <system_error>
#include <utility>

#include "accessor/app/K2HandOverFile.h"
#include "accessor/app/K2RequiredFiles.h"
#include "framework/commandline/XfCommandLineInfo.h"
#include "framework/strings/XfStringLookup.h"
#include "framework/suite/ISfWindowList.h"
#include "framework/ui/dialog/XfMessageBoxStyle.h"
#include "framework/ui/host/XfUiHost.h"
#include "platform/path/XpPath.h"
#include "platform/shell/XpSpecialFolder.h"
#include "platform/text/XpStringA.h"
#include "platform/volume/IXpMountTableSource.h"
#include "platform/volume/XpInitializeProcess.h"

namespace {

constexpr const char* kProgramName = "TLVK2Accessor";
constexpr const char16_t* kNeutralCaption = u"Orvane";
constexpr const char16_t* kExportConfirmTitleKey = u"UI/ExportConfirm/0-0";
constexpr const char16_t* kMissingModulesKey = u"Messages/Errors/CannotBootBecauseThereAreNoSomeModules";

constexpr const char16_t* kImportConfirmTitleKey = u"UI/ImportConfirm/0-0";
constexpr const char16_t* kSalvageReportTitleKey = u"UI/SalvageReport/0-0";
constexpr const char16_t* kPortableNameKey = u"Application/QMV Portable";
constexpr const char16_t* kMaintenanceToolNameKey = u"Application/MaintenanceToolName";
constexpr const char16_t* kMutexErrorKey = u"Messages/Errors/MutexError";
constexpr const char16_t* kMutexErrorOtherUserKey = u"Messages/Errors/MutexErrorDuplicateAppsOtherUser";
constexpr const char16_t* kViewerRunningKey = u"Messages/Errors/CannotBootYouNeedToEndInitializeTool";
constexpr const char16_t* kInstallerRunningKey = u"Messages/Errors/CannotBootBecauseSetupQMV";
constexpr const char16_t* kOtherPartyPlaceholder = u"%1";
constexpr const char16_t* kOwnTitlePlaceholder = u"%2";

// The window properties of the import side's progress and confirmation
// dialogs, and how much of a window title is compared.
constexpr const char16_t* kImportProgressWindowMark = u"KavoKorvexViewerK2AccessorImportProgressDlg";
constexpr const char16_t* kImportConfirmWindowMark = u"KavoKorvexViewerK2AccessorImportConfirmDlg";
// Only this many leading characters of a window's title are compared, so a title of 300 characters
// matches its first 255.
constexpr int32_t kComparedTitleLength = 255;
constexpr SfWindowHandle kNoWindow = 0;

// The box of a code from kExclusionOwnLocalImport to
// kExclusionPortableGlobal: its message and the key of the other party's
// name, which replaces "%1".
struct ExclusionMessage {
  const char16_t* messageKey;
  const char16_t* otherPartyKey;
};
// The table is indexed by the exclusion result itself, so its rows must keep the order of the
// result codes, alternating local and global per other party.
constexpr ExclusionMessage kExclusionMessages[] = {
    {kMutexErrorKey, kSalvageReportTitleKey},           // own local import
    {kMutexErrorOtherUserKey, kSalvageReportTitleKey},  // own global import
    {kMutexErrorKey, kExportConfirmTitleKey},           // own local export
    {kMutexErrorOtherUserKey, kExportConfirmTitleKey},  // own global export
    {kMutexErrorKey, kMaintenanceToolNameKey},          // maintenance, local
    {kMutexErrorOtherUserKey, kMaintenanceToolNameKey}, // maintenance, global
    {kMutexErrorKey, kPortableNameKey},                 // portable, local
    {kMutexErrorOtherUserKey, kPortableNameKey},        // portable, global
};

// The exit status of a command line that asks for nothing the program does.
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: TLVK2Accessor [--yes] -export HANDOVER.xml [-parentwindow HWND]\n"
    "       TLVK2Accessor [--yes] -import CAMERA_FOLDER [-importscore]\n"
    "       TLVK2Accessor [--yes] -salvage CAMERA_ROOT\n"
    "  -export   writes the pictures and movies the hand-over file lists to the camera\n"
    "  -import   copies the camera's new pictures and movies to the PC\n"
    "  -salvage  moves the files of the camera's recovery folders to the PC\n"
    "  --yes     confirms without asking; without a terminal nothing is confirmed otherwise\n"
    "  -h, --help  prints this text";

// Atomic so that Instance can be read from any thread while the constructor and destructor publish
// and clear it.
std::atomic<CK2AccessorWinApp*> gInstance{nullptr};

// The title key of a mode of the caption table; null for any other mode.
const char16_t* CaptionKey(int32_t mode) {
  // Modes without a row here, the neutral one included, get a null key, and GetCaption then falls
  // back to kNeutralCaption.
  switch (mode) {
    case kAccessorModeImportConfirm:
      return kImportConfirmTitleKey;
    case kAccessorModeImportProgress:
      return u"UI/ImportProgress/0-0";
    case kAccessorModeExportConfirm:
      return kExportConfirmTitleKey;
    case kAccessorModeExportProgress:
      return u"UI/ExportProgress/0-0";
    case kAccessorModeSalvageReport:
      return kSalvageReportTitleKey;
    case kAccessorModeSalvageProgress:
      return u"UI/SalvageProgress/0-0";
    default:
      return nullptr;
  }
}

// The title of the running direction; "" for an unknown one.
XpString OwnTitle(int32_t direction) {
  switch (direction) {
    case kExclusionDirectionImport:
      return XfGetString(kSalvageReportTitleKey);
    case kExclusionDirectionExport:
      return XfGetString(kExportConfirmTitleKey);
    default:
      return XpString();
  }
}

// The viewer-running and installer-running results have fixed texts. Every other result is looked
// up in kExclusionMessages. For example, own global export takes the other-user text, with %1
// replaced by the export confirmation title and %2 by the caller's own title.
XpString ExclusionText(ExclusionResult result, const XpString& ownTitle) {
  if (result == kExclusionViewerRunning) return XfGetString(kViewerRunningKey);
  if (result == kExclusionInstallerRunning) return XfGetString(kInstallerRunningKey);
  const ExclusionMessage& message = kExclusionMessages[result];
  XpString text = XfGetString(message.messageKey);
  text.Replace(kOtherPartyPlaceholder, XfGetString(message.otherPartyKey).CStr());
  text.Replace(kOwnTitlePlaceholder, ownTitle.CStr());
  return text;
}

// Walks the list from GetFirstWindow through GetNextWindow until the handle 0 ends it, and answers
// the first window that matches. If none does, it answers kNoWindow.
SfWindowHandle FindWindow(ISfWindowList& windows, const std::function<bool(SfWindowHandle)>& matches) {
  for (SfWindowHandle window = windows.GetFirstWindow(); window != kNoWindow;
       window = windows.GetNextWindow(window)) {
    if (matches(window)) return window;
  }
  return kNoWindow;
}

SfWindowHandle FindWindowWithProperty(ISfWindowList& windows, const XpString& property) {
  return FindWindow(windows, [&](SfWindowHandle window) { return windows.HasProperty(window, property); });
}

// An empty title names no window: it would match any untitled one.
SfWindowHandle FindWindowWithTitle(ISfWindowList& windows, const XpString& title) {
  if (title.IsEmpty()) return kNoWindow;
  return FindWindow(windows, [&](SfWindowHandle window) {
    // Only the window's title is truncated. A search title longer than 255 characters therefore
    // never matches.
    return windows.GetTitle(window).Left(kComparedTitleLength) == title;
  });
}

std::string HexCode(XpResult code) {
  char buffer[16];
  // Pads to at least four hex digits, so 2 prints as "0x0002" and 0x8000 as "0x8000". The 16-byte
  // buffer holds the eight digits of any 32-bit code.
  std::snprintf(buffer, sizeof(buffer), "0x%04" PRIX32, code);
  return buffer;
}

// "TLVK2Accessor: " and the text.
std::string ProgramLine(const std::string& text) { return std::string(kProgramName) + ": " + text; }

// path made absolute against the working folder.
void MakeAbsolute(XpString& path) { path = XpPathMakeAbsolute(path); }

}  // namespace

CK2AccessorWinApp::CK2AccessorWinApp(XfUiHost& host, const XpString& programFolder)
    : host_(host),
      programFolder_(programFolder),
      requiredFiles_(K2DefaultRequiredFiles()),
      exclusionChecker_(std::make_unique<ExclusionChecker>()),
      windows_(&SfTerminalWindowList::Instance()) {
  // The newest object becomes the one Instance answers.
  gInstance.store(this);
}

CK2AccessorWinApp::~CK2AccessorWinApp() {
  // The application is torn down first, before the instance pointer is released.
  DestroyAccessorApplication(std::move(application_));
  CK2AccessorWinApp* self = this;
  // Clears the pointer only while it still names this object, so destroying an older object leaves
  // a newer instance published.
  gInstance.compare_exchange_strong(self, nullptr);
}

CK2AccessorWinApp* CK2AccessorWinApp::Instance() { return gInstance.load(); }

XpString CK2AccessorWinApp::DefaultProgramFolder() {
  return XpGetSpecialFolder(kXpFolderProgramFolder, false);
}

int CK2AccessorWinApp::Run(int argc, const char* const* argv) {
  InitInstance(argc, argv);
  const int status = ExitInstance();
  const int hostStatus = host_.Finish();
  // A host status other than kK2ExitDone wins over the status of the work. The host is finished
  // only after ExitInstance has computed that status.
  return hostStatus != kK2ExitDone ? hostStatus : status;
}

bool CK2AccessorWinApp::InitInstance(int argc, const char* const* argv) {
  const XpResult initialized = XpInitializeProcess();
  if (initialized != kXpOk) {
    // A failed process set-up is only reported; the run goes on with the application and the
    // command line.
    WriteErrorLine(ProgramLine("the process set-up failed (" + HexCode(initialized) + "), going on"));
  }
  application_ = CreateAccessorApplication(programFolder_);
  XfParseCommandLine(argc, argv, commandLine_);
  // Help ends the run before the required-file check, so it also works when files are missing, and
  // it exits with kK2ExitDone.
  if (commandLine_.m_bHelp) {
    WriteOutputLine(kUsage);
    usageStatus_ = kK2ExitDone;
    DestroyAccessorApplication(std::move(application_));
    return false;
  }
  // Paths are resolved before any flow reads them.
  ResolveCommandLinePaths();
  // When a file is missing, no flow runs and no usage is printed; ExitInstance later answers
  // kK2ExitFailed.
  if (CheckRequiredFiles()) {
    if (commandLine_.m_bExport) {
      RunExport();
      // The hand-over file is removed after every export run, whatever its outcome.
      RemoveHandOverFile();
    } else if (commandLine_.m_bImport) {
      RunImport();
    } else if (commandLine_.m_bSalvage) {
      RunSalvage();
    } else {
      // No work flag was given, so the usage goes to standard error and the exit status is 2.
      WriteErrorLine(kUsage);
      usageStatus_ = kExitUsage;
    }
  }
  // The application lives only while InitInstance runs, so GetApplication answers null afterwards.
  DestroyAccessorApplication(std::move(application_));
  return false;
}

int CK2AccessorWinApp::ExitInstance() {
  // Checked in this order: usage status, then importscore, then a missing file, then the export's
  // outcome, then the import or salvage outcome. Only the first that applies decides the status.
  if (usageStatus_) {
    return *usageStatus_;
  }
  if (commandLine_.m_bImportScore) {
    // This member is never set in the code shown here, so it stays 0.
    return m_nExitCode;
  }
  if (requiredFileMissing_) {
    return kK2ExitFailed;
  }
  if (exportOutcome_) {
    return K2ExitStatusOf(*exportOutcome_);
  }
  if (importOutcome_) {
    return K2ExitStatusOf(*importOutcome_);
  }
  return kK2ExitDone;
}

int32_t CK2AccessorWinApp::DoMessageBox(const XfDialogPresenter* /*owner*/, const XpString& text,
                                        uint32_t style) {
  // The owner is ignored; the host decides where the box appears, and the caption is read from the
  // mode at the time of the call.
  return host_.MessageBox(GetCaption(), text, style);
}

int32_t CK2AccessorWinApp::AskToStop(const XfDialogPresenter* /*owner*/, const XpString& text, uint32_t style) {
  // Unlike DoMessageBox, this passes the kAsksToStop role, which lets the host treat the box as a
  // question whether to stop.
  return host_.MessageBox(GetCaption(), text, style, XfUiBoxRole::kAsksToStop);
}

XpString CK2AccessorWinApp::GetCaption() const {
  const char16_t* key = CaptionKey(GetMode());
  return key != nullptr ? XfGetString(key) : XpString(kNeutralCaption);
}

K2ExportTaskManager& CK2AccessorWinApp::GetExportTaskManager() { return GetApplication()->GetExportTaskManager(); }

K2ImportTaskManager& CK2AccessorWinApp::GetImportTaskManager() { return GetApplication()->GetImportTaskManager(); }

// Null selects the system's mount table; subclasses override this to supply their own.
std::unique_ptr<IXpMountTableSource> CK2AccessorWinApp::CreateMountTableSource() { return nullptr; }

void CK2AccessorWinApp::WriteErrorLine(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  // Flushed at once so the line is not held in a buffer if the process ends right after.
  std::fflush(stderr);
}

void CK2AccessorWinApp::WriteOutputLine(const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

void CK2AccessorWinApp::WriteFailureLine(const std::string& text) { WriteErrorLine(ProgramLine(text)); }

void CK2AccessorWinApp::WriteFailureLine(const std::string& text, XpResult code) {
  WriteErrorLine(ProgramLine(text + " (" + HexCode(code) + ")"));
}

void CK2AccessorWinApp::WriteFailureLine(const std::string& text, XpResult code, const XpSysFailure& cause) {
  // A cause adds ": " and its description after the code; an empty cause adds nothing.
  const std::string why = cause.Empty() ? std::string() : ": " + XpDescribeSysFailure(cause);
  WriteErrorLine(ProgramLine(text + " (" + HexCode(code) + ")" + why));
}

bool CK2AccessorWinApp::CheckRequiredFiles() {
  const std::optional<XpString> missing = K2FindMissingRequiredFile(programFolder_, requiredFiles_);
  if (!missing) {
    return true;
  }
  // Set before the box, so ExitInstance answers kK2ExitFailed however the box is answered.
  requiredFileMissing_ = true;
  XpString title;
  // Only an export switches the caption to the export confirmation and fills the title argument.
  // Import and salvage format the message with an empty title under the neutral caption.
  if (commandLine_.m_bExport) {
    SetMode(kAccessorModeExportConfirm);
    title = XfGetString(kExportConfirmTitleKey);
  }
  DoMessageBox(nullptr, XfFormatString(kMissingModulesKey, title), kXfMbIconExclamation);
  WriteErrorLine(ProgramLine("cannot start: the required file " +
                             (*missing).ToMultiByte().ToStdString() + " is missing (" +
                             HexCode(kXpErrFileNotFound) + ")"));
  return false;
}

void CK2AccessorWinApp::ResolveCommandLinePaths() {
  MakeAbsolute(commandLine_.m_strExportFile);
  MakeAbsolute(commandLine_.m_strImportPath);
  // The last argument is a path only as the camera root of a salvage.
  if (commandLine_.m_bSalvage) {
    MakeAbsolute(commandLine_.m_strLastParam);
  }
}

void CK2AccessorWinApp::ReportUnattendedDecline(const std::string& work,
                                                const std::optional<K2ExportOutcome>& outcome) {
  // Silent unless the work ended as cancelled and the host reports that it declined because no one
  // could be asked.
  if (outcome != K2ExportOutcome::kCancelled || !host_.HasDeclinedUnattended()) {
    return;
  }
  WriteFailureLine("the " + work + " was not confirmed: no terminal is attached to ask; --yes confirms it");
}

void CK2AccessorWinApp::SetExportFailure(const std::string& step, XpResult code) {
  exportFailure_ = step + " (" + HexCode(code) + ")";
}

void CK2AccessorWinApp::RunExport() {
  // Starts as failed, with the old failure text and warnings cleared, so a flow that reports no
  // outcome counts as failed.
  exportOutcome_ = K2ExportOutcome::kFailed;
  exportFailure_.clear();
  exportWarnings_.clear();
  const ExportResult result = ExportFlow(commandLine_);
  // The decline line comes before the warnings, and both come before the outcome line.
  ReportUnattendedDecline("export", exportOutcome_);
  for (const std::string& warning : exportWarnings_) {
    WriteErrorLine(ProgramLine("warning: " + warning));
  }
  // An unknown outcome prints its doubt line and nothing else.
  if (exportOutcome_ == K2ExportOutcome::kUnknown) {
    WriteErrorLine(ProgramLine("the change may or may not be on the card: " + exportFailure_));
    return;
  }
  // Completed and cancelled exports print nothing more here.
  if (exportOutcome_ != K2ExportOutcome::kFailed) {
    return;
  }
  // A step the flow named replaces the generic line. Only a failure without one falls back to the
  // flow's result code.
  if (!exportFailure_.empty()) {
    WriteErrorLine(ProgramLine(exportFailure_));
    return;
  }
  WriteErrorLine(ProgramLine("the export of " +
                             commandLine_.m_strExportFile.ToMultiByte().ToStdString() +
                             " failed (" + HexCode(result) + ")"));
}

void CK2AccessorWinApp::RunImport() {
  importOutcome_ = ImportFlow(commandLine_.m_strImportPath);
  ReportUnattendedDecline("import", importOutcome_);
}

// "salvage" takes no path of its own: the camera root is the last plain
// argument, so nothing may follow it.
void CK2AccessorWinApp::RunSalvage() {
  const XpString& cameraRoot = commandLine_.m_strLastParam;
  // An empty camera root fails before any salvage starts, and is recorded as failed so that
  // ExitInstance answers the failure status.
  if (cameraRoot.IsEmpty()) {
    WriteFailureLine("-salvage needs the camera root as the last argument");
    importOutcome_ = K2ExportOutcome::kFailed;
    return;
  }
  importOutcome_ = SalvageFlow(cameraRoot);
  ReportUnattendedDecline("salvage", importOutcome_);
}

void CK2AccessorWinApp::RemoveHandOverFile() {
  const XpString& path = commandLine_.m_strExportFile;
  const K2HandOverRemovalResult removed = K2RemoveHandOverFile(path);
  // Three cases print a line saying why the file stayed. A deleted file, or one that was never
  // there, prints nothing.
  switch (removed.removal) {
    case K2HandOverRemoval::kKeptNotPropertyList:
      WriteErrorLine(ProgramLine(path.ToMultiByte().ToStdString() +
                                 " was not deleted: it is not a property list (" +
                                 HexCode(removed.code) + ")"));
      break;
    case K2HandOverRemoval::kKeptNoGroupList:
      WriteErrorLine(ProgramLine(path.ToMultiByte().ToStdString() +
                                 " was not deleted: it holds no ContentsGroupList"));
      break;
    case K2HandOverRemoval::kDeleteFailed:
      WriteErrorLine(ProgramLine("the hand-over file " + path.ToMultiByte().ToStdString() +
                                 " could not be deleted (" + HexCode(removed.code) + ")"));
      break;
    case K2HandOverRemoval::kDeleted:
    case K2HandOverRemoval::kNothingThere:
      break;
  }
}

bool CK2AccessorWinApp::ReportExclusion(int32_t direction) {
  // The own title is chosen before the check; an unknown direction gives an empty title in the
  // message.
  const XpString ownTitle = OwnTitle(direction);
  // Any result other than kExclusionNone refuses the work, whichever message follows.
  const ExclusionResult result = exclusionChecker_->Check(direction);
  if (result == kExclusionNone) {
    return true;
  }
  // A mutex that could not be made is no other program at work.
  const ExclusionChecker::CreateFailure& failure = exclusionChecker_->GetCreateFailure();
  if (!failure.Empty()) {
    DoMessageBox(nullptr, XfGetString(ExclusionChecker::CreateFailureMessageKey(failure)), kXfMbIconExclamation);
    return false;
  }
  // A second import-side instance of the same user on the import direction gets no box; its window
  // is brought forward instead.
  if (result == kExclusionOwnLocalImport && direction == kExclusionDirectionImport) {
    RaiseOtherImportInstance();
    return false;
  }
  DoMessageBox(nullptr, ExclusionText(result, ownTitle), kXfMbIconExclamation);
  return false;
}

void CK2AccessorWinApp::RaiseOtherImportInstance() {
  ISfWindowList& windows = *windows_;
  // Search order: the progress window's property, then the confirmation window's property, then
  // the import confirmation title, then the salvage report title.
  SfWindowHandle window = FindWindowWithProperty(windows, kImportProgressWindowMark);
  if (window == kNoWindow) window = FindWindowWithProperty(windows, kImportConfirmWindowMark);
  if (window == kNoWindow) window = FindWindowWithTitle(windows, XfGetString(kImportConfirmTitleKey));
  if (window == kNoWindow) window = FindWindowWithTitle(windows, XfGetString(kSalvageReportTitleKey));
  // When no window matches, nothing is shown and the refusal stays silent.
  if (window == kNoWindow) return;
  // The window's own thread id is passed along with the handle.
  windows.BringForward(window, windows.GetThreadId(window));
}
