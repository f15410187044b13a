/*
 * Reads and writes one import's settings: the two flags sit in a per-user key whose path is the
 * machine-wide version key's path plus the version name recorded there, and the destination folder
 * sits in the application's importer key, kept in portable form through the path converter. Load
 * clears any failure left on the thread by earlier registry reads, reads every value, then takes
 * the failure record so that only this read's failures count. GetRecordFilePath makes the record
 * folder on demand and names the record file by the clock.
 */
#include "accessor/import/K2ImportConfig.h"

#include <new>

#include "accessor/settings/K2ExportConfig.h"
#include "framework/suite/SfContentInfoXML.h"
#include "framework/suite/SfSuiteRegistry.h"
#include "platform/fs/XpDir.h"
#include "platform/fs/XpDirectoryOperations.h"
#include "platform/fs/XpPathQueries.h"
#include "platform/path/XpPath.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/registry/XpRegistry.h"
#include "platform/registry/XpRegistryStore.h"
#include "platform/shell/XpSpecialFolder.h"

namespace {

constexpr bool kDefaultFlag = true;
constexpr bool kUseCurrentVersion = true;
constexpr char16_t kKeySeparator = u'\\';
constexpr const char16_t* kCompanyFolder = u"Kavo Corporation";
constexpr const char16_t* kProductFolder = u"QMV";
constexpr const char16_t* kRecordFolder = u"ImportData";

// Write access is asked for only with kOpenForWrite; any other value, kOpenForRead included, opens
// the key read-only.
uint32_t RegistryAccess(uint32_t access) {
  return access == K2ImportConfig::kOpenForWrite
             ? XpRegistry::kAccessRead | XpRegistry::kAccessWrite
             : XpRegistry::kAccessRead;
}

XfRegistryKey OpenKey(const XpString& path, uint32_t root, uint32_t access) {
  return XfRegistryKey(XpRegistry::OpenNew(path, root, access));
}

}  // namespace

K2ImportConfig::K2ImportConfig() : pathConverter_(kDocumentsToken, kVolumeTokenFormat) {}

K2ImportConfig::~K2ImportConfig() = default;

XfRegistryKey K2ImportConfig::OpenSettingsKey(uint32_t access) {
  const XfRegistryKey versionKey = OpenKey(K2ExportConfig::kVersionKeyPath,
                                           XpRegistry::kRootLocalMachine, XpRegistry::kAccessRead);
  // Without the machine's version key no per-user key is opened, so ReadValues falls back to its
  // defaults and Save returns kXpErrGeneric.
  if (!versionKey) return XfRegistryKey();
  XpString path = K2ExportConfig::kVersionKeyPath;
  path += kKeySeparator;
  // The per-user path is the version key's path, a backslash and the recorded version name; a
  // missing version value leaves the path ending in a bare backslash.
  path += versionKey->QueryString(K2ExportConfig::kVersionValue, XpString());
  return OpenKey(path, XpRegistry::kRootCurrentUser, RegistryAccess(access));
}

XpResult K2ImportConfig::Load() {
  (void)XpRegistryStore::TakeReadFailure(nullptr);  // what earlier reads on this thread met
  ReadValues();
  XpSysFailure cause;
  const XpResult read = XpRegistryStore::TakeReadFailure(&cause);
  if (read != kXpOk) {
    // Nothing is removed from the camera on a setting that was not read.
    removeAfterImport_ = false;
    // The cause taken off the registry store's record is put back on this thread's failure record,
    // where the caller looks for it.
    XpSetSysFailure(cause);
  }
  return read;
}

void K2ImportConfig::ReadValues() {
  const XfRegistryKey settings = OpenSettingsKey(kOpenForRead);
  if (!settings) {
    differentialImport_ = kDefaultFlag;
    removeAfterImport_ = kDefaultFlag;
    destDir_ = SfGetPicturesFolder();
    return;
  }
  differentialImport_ = settings->QueryBool(kDifferentialImportValue, kDefaultFlag);
  removeAfterImport_ = settings->QueryBool(kRemoveAfterImportValue, kDefaultFlag);
  // Cleared first so that a missing importer key, or a stored path that is empty or does not
  // convert, falls through to the pictures folder.
  destDir_ = XpString();
  const XfRegistryKey importer = XfOpenAppRegistryKeyForRead(kImporterKey, kUseCurrentVersion);
  if (importer) {
    destDir_ = pathConverter_.ToRealPath(importer->QueryString(kDestDirValue, XpString()));
  }
  if (destDir_.IsEmpty()) destDir_ = SfGetPicturesFolder();
}

XpResult K2ImportConfig::Save() {
  {
    const XfRegistryKey settings = OpenSettingsKey(kOpenForWrite);
    if (!settings) return kXpErrGeneric;
    (void)settings->SetBool(kDifferentialImportValue, differentialImport_);
    (void)settings->SetBool(kRemoveAfterImportValue, removeAfterImport_);
  }
  const XfRegistryKey importer = XfOpenAppRegistryKeyForWrite(kImporterKey, kUseCurrentVersion);
  if (!importer) return kXpErrGeneric;
  (void)importer->SetString(kDestDirValue, pathConverter_.ToPortablePath(destDir_));
  return kXpOk;
}

XpString K2ImportConfig::GetRecordFilePath() {
  if (!recordFilePath_.IsEmpty()) return recordFilePath_;
  // The folder is not made by XpGetAppDataPath; it is made below as a whole tree, so missing
  // parent folders are made too.
  constexpr bool kCreate = false;
  const XpString folder = XpGetAppDataPath(kCompanyFolder, kProductFolder, kRecordFolder, kCreate);
  // Without an application-data folder the name would be relative.
  if (folder.IsEmpty()) return XpString();
  if (!XpDirectoryExists(folder)) {
    XpString tree = folder;
    XpPathRemoveTrailingBackslash(tree);
    // kXpErrAlreadyExists, the folder appearing between the check and the creation, counts as
    // made.
    const XpResult made = XpCreateDirectoryTree(tree);
    // The seam's record of the failure names the folder and why.
    if (made != kXpOk && made != kXpErrAlreadyExists) return XpString();
  }
  // Without a clock the one-argument MakeFilePath names the file; with one, the clock's seconds
  // are passed to it.
  if (!clock_) return SfContentInfoXML::MakeFilePath(folder);
  return SfContentInfoXML::MakeFilePath(folder, clock_());
}

void K2ImportConfig::SetSourcePath(const XpString& path) {
  // With std::nothrow a failed allocation yields a null pointer instead of throwing, so the source
  // may be left holding none.
  source_ = XpSharedPtr<XpAbstractDir>(new (std::nothrow) XpDir(path));
}
