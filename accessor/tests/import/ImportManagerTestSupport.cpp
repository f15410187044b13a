/*
 * Fakes and a fixture for import-manager tests. ImportCard keeps the card's contents under a
 * mutex. Each ImportXdbAccessor the factory opens reads those contents through a ListedContents
 * copy, logs its queries and deletes in a shared ledger, and removes deleted contents from the
 * card, so removals outlast the accessor. FreeSpaceSysCalls reports a settable free space for
 * paths under the destination folder. ImportManagerTest builds a fake USB camera volume and its
 * folders, installs that syscall wrapper for the whole test, restores the previous calls on
 * teardown, and offers helpers to run imports and read back the history they save.
 */
#include "accessor/tests/import/ImportManagerTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "accessor/import/K2CameraKey.h"
#include "accessor/import/K2DifferentialHistory.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "camerastore/xdb/IAlbumInfo.h"
#include "camerastore/xdb/IContentInfo.h"
#include "camerastore/xdb/IContentList.h"
#include "camerastore/xdb/XdbException.h"
#include "framework/notify/XfNotification.h"

namespace import_test {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kCameraVendor = 0x04DA;
constexpr uint16_t kCameraProduct = 0x2372;

class ListedContent : public XdbAccessor::IContentInfo {
 public:
  // An empty relative path stays an empty XpString rather than becoming the root itself.
  ListedContent(const CardContent& content, const fs::path& root)
      : content_(content),
        path_(content.path.empty() ? XpString() : XpString::FromUtf8((root / content.path).string())) {}

  int32_t GetKind() const override { return XdbAccessor::kContentPicture; }
  XpString GetPath() const override { return path_; }
  XpString GetThumbnailPath() const override { return XpString(); }
  XpDateTime GetDate() const override { return content_.date; }
  int32_t GetShareFlags() const override { return 0; }
  int32_t GetFavoriteFlags() const override { return content_.favorites; }
  // Both the guid and the id are the content's id.
  int64_t GetGuid() const override { return content_.id; }
  // Each call allocates a new album built from the stored id and title.
  XdbAccessor::IAlbumInfo* GetAlbum() const override {
    return new task_test::FakeAlbum(content_.albumId, XpString::FromUtf8(content_.albumTitle));
  }
  int64_t GetId() const override { return content_.id; }
  void Release() override { delete this; }

 private:
  const CardContent content_;
  const XpString path_;
};

class ListedContents : public XdbAccessor::IContentList {
 public:
  // The contents are copied at construction, so later changes to the card leave an open list as it
  // was.
  ListedContents(const std::vector<CardContent>& contents, const fs::path& root) {
    for (const CardContent& content : contents) {
      contents_.push_back(std::make_unique<ListedContent>(content, root));
    }
  }

  int32_t GetCount() const override { return static_cast<int32_t>(contents_.size()); }
  XdbAccessor::IContentInfo* Item(int32_t index) const override { return GetAt(index); }
  // Out-of-range indexes, negative ones included, throw std::out_of_range. The pointer returned is
  // owned by this list.
  XdbAccessor::IContentInfo* GetAt(int32_t index) const override {
    if (index < 0 || index >= GetCount()) {
      throw std::out_of_range("content index");
    }
    return contents_[static_cast<size_t>(index)].get();
  }

 private:
  std::vector<std::unique_ptr<ListedContent>> contents_;
};

}  // namespace

void ImportCard::Add(const CardContent& content) {
  std::lock_guard<std::mutex> guard(lock_);
  contents_.push_back(content);
  // Sorting after every insert keeps contents_ in id order, which List relies on. A duplicate id
  // is kept, with no set order between the two copies.
  std::sort(contents_.begin(), contents_.end(),
            [](const CardContent& a, const CardContent& b) { return a.id < b.id; });
}

std::vector<CardContent> ImportCard::List(int64_t after) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<CardContent> listed;
  for (const CardContent& content : contents_) {
    // A negative after lists everything; otherwise only larger ids pass, so after 2 over ids 1, 2
    // and 3 gives just 3.
    if (after < 0 || content.id > after) {
      listed.push_back(content);
    }
  }
  return listed;
}

void ImportCard::Remove(int64_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  // Every content with that id is removed; an absent id changes nothing.
  contents_.erase(std::remove_if(contents_.begin(), contents_.end(),
                                 [id](const CardContent& content) { return content.id == id; }),
                  contents_.end());
}

void ImportCard::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  contents_.clear();
}

std::vector<int64_t> ImportCard::Ids() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<int64_t> ids;
  for (const CardContent& content : contents_) {
    ids.push_back(content.id);
  }
  return ids;
}

void ImportCard::SetIdentity(const std::string& identity) {
  std::lock_guard<std::mutex> guard(lock_);
  identity_ = identity;
}

std::string ImportCard::Identity() const {
  std::lock_guard<std::mutex> guard(lock_);
  return identity_;
}

bool ImportCard::CountDeleteAndAskThrow() {
  // Every call is counted, atomically rather than under the lock. Only the call whose count equals
  // the set nth answers true, so ThrowOnDelete(2) raises on the second delete alone, and 0 never
  // raises.
  const int count = ++deletes_;
  return throwOnDelete_.load() != 0 && count == throwOnDelete_.load();
}

// The card is read once under its lock, and the list gets a copy of the result.
XdbAccessor::IContentList* ImportXdbAccessor::MakeList(int64_t after) {
  return new ListedContents(card_->List(after), card_->Root());
}

XdbAccessor::IContentList* ImportXdbAccessor::GetAllContents() {
  ledger_->Record("GetAllContents");
  return MakeList(-1);
}

XdbAccessor::IContentList* ImportXdbAccessor::GetContentsAfterGuid(int64_t value) {
  ledger_->Record("GetContentsAfterGuid " + std::to_string(value));
  return MakeList(value);
}

XpString ImportXdbAccessor::GetStoreIdentity() { return XpString::FromUtf8(card_->Identity()); }

void ImportXdbAccessor::DeleteContent(XdbAccessor::IContentInfo* content) {
  // A null content is logged and removed as id -1.
  const int64_t id = content != nullptr ? content->GetGuid() : -1;
  ledger_->Record("DeleteContent " + std::to_string(id));
  // The raise comes before Remove, so the failing delete leaves its content on the card.
  if (card_->CountDeleteAndAskThrow()) {
    XdbAccessor::XdbRaiseCode(kXpErrGeneric);
  }
  card_->Remove(id);
}

K2ImportTaskManager::XdbAccessorFactory MakeImportXdbFactory(
    std::shared_ptr<task_test::XdbLedger> ledger, std::shared_ptr<ImportCard> card) {
  // The path argument is ignored, and every accessor opened shares the one ledger and card.
  return [ledger, card](XdbAccessor::IXdbAccessor** out, const XpString&) -> XpResult {
    *out = new ImportXdbAccessor(ledger, card);
    return kXpOk;
  };
}

int FreeSpaceSysCalls::Statvfs(const char* path, struct statvfs* out) {
  // Null paths and paths not starting with the folder go to the wrapped calls unchanged.
  if (path == nullptr || std::string(path).rfind(folder_, 0) != 0) {
    return XpSysCallsWrapper::Statvfs(path, out);
  }
  *out = {};
  out->f_bsize = kClusterBytes;
  // With a fragment size of 1 the block counts read as bytes, so total, free and available space
  // all equal the set value.
  out->f_frsize = 1;
  out->f_blocks = free_.load();
  out->f_bfree = free_.load();
  out->f_bavail = free_.load();
  return 0;
}

void ImportManagerTest::SetUp() {
  TaskTest::SetUp();
  // The fake sysfs is rooted at this environment variable, and setup stops without it.
  const char* sysroot = std::getenv("KAVO_SYSROOT");
  ASSERT_NE(sysroot, nullptr);
  sysfs_ = std::make_unique<testsupport::FakeSysfs>(sysroot);
  camera_ = Root() / "cam";
  testsupport::FakeVolume volume;
  volume.mountPoint = camera_.string();
  volume.vendorId = kCameraVendor;
  volume.productId = kCameraProduct;
  volume.serial = kSerial;
  device_ = sysfs_->AddVolume(volume);
  // DCIM/100ABCDE is the folder DcfPath names.
  fs::create_directories(camera_ / "DCIM" / "100ABCDE");
  fs::create_directories(camera_ / "DBFILES");
  destination_ = Dir("pc");
  // The wrapper forwards to the calls that were current before it, and replaced_ keeps those for
  // TearDown.
  space_ = std::make_unique<FreeSpaceSysCalls>(XpSysCalls::Current(), destination_.string());
  replaced_ = XpSysCalls::Install(space_.get());
  ledger_ = std::make_shared<task_test::XdbLedger>();
  card_ = std::make_shared<ImportCard>(camera_);
}

void ImportManagerTest::TearDown() {
  // The manager is destroyed first, while the wrapper is still installed; only then do the
  // previous system calls come back.
  DestroyManager();
  XpSysCalls::Install(replaced_);
  TaskTest::TearDown();
}

K2ImportTaskManager& ImportManagerTest::NewManager() {
  DestroyManager();
  // The manager is given the fixture's recording clock, the one Sleeps() exposes.
  manager_ = std::make_unique<K2ImportTaskManager>(clock_);
  Observer().SetManager(manager_.get());
  manager_->SetXdbAccessorFactory(MakeImportXdbFactory(ledger_, card_));
  return *manager_;
}

void ImportManagerTest::DestroyManager() {
  if (manager_) {
    manager_.reset();
  }
}

std::unique_ptr<K2ImportConfig> ImportManagerTest::Settings(bool removeAfterImport,
                                                            bool differential) {
  auto settings = std::make_unique<K2ImportConfig>();
  // Without removal the config keeps its constructed values and Load is not called.
  if (removeAfterImport) {
    // Without the accessor's settings key both flags read as on.
    (void)settings->Load();
  }
  settings->SetDifferentialImport(differential);
  settings->SetDestDir(XpString::FromUtf8(destination_.string()));
  settings->SetSourcePath(XpString::FromUtf8((camera_ / "DCIM").string()));
  return settings;
}

void ImportManagerTest::AddContent(const CardContent& content, int64_t bytes) {
  // A negative size lists the content with no file on the card.
  if (bytes >= 0) {
    fs::create_directories((camera_ / content.path).parent_path());
    // The fill letter follows the id modulo 26, so id 1 fills with 'b' and id 26 with 'a'.
    task_test::WriteBytes(camera_ / content.path,
                          std::string(static_cast<size_t>(bytes), static_cast<char>('a' + content.id % 26)));
  }
  card_->Add(content);
}

void ImportManagerTest::AddContents(int count, int64_t bytes) {
  for (int id = 1; id <= count; ++id) {
    CardContent content;
    content.id = id;
    content.path = DcfPath(id);
    AddContent(content, bytes);
  }
}

std::string ImportManagerTest::DcfPath(int64_t number, const char* extension) {
  char name[64];
  // The number is zero-padded to five digits, so 7 gives DCIM/100ABCDE/DSC00007.JPG.
  std::snprintf(name, sizeof(name), "DCIM/100ABCDE/DSC%05lld%s", static_cast<long long>(number),
                extension);
  return name;
}

K2ImportTaskManager::Preparation ImportManagerTest::Prepare(K2ImportConfig& settings) {
  if (!manager_) {
    NewManager();
  }
  const XpResult started = manager_->StartImport(settings, nullptr);
  EXPECT_EQ(started, kXpOk);
  // A failed start is reported through EXPECT and returned at once as a kFailed preparation
  // carrying the start's code, with no wait.
  if (started != kXpOk) {
    K2ImportTaskManager::Preparation failed;
    failed.state = K2ImportTaskManager::PreparationState::kFailed;
    failed.code = started;
    return failed;
  }
  return manager_->WaitForPreparation(kWaitSeconds);
}

XpResult ImportManagerTest::Import(K2ImportConfig& settings) {
  const K2ImportTaskManager::Preparation preparation = Prepare(settings);
  // Confirm runs only for a ready preparation, but the worker's end result is returned in every
  // case.
  if (preparation.state == K2ImportTaskManager::PreparationState::kReady) {
    EXPECT_EQ(manager_->Confirm(), kXpOk);
  }
  return manager_->WaitUntilFinished();
}

std::vector<task_test::Seen> ImportManagerTest::FromManager() {
  std::vector<task_test::Seen> seen;
  for (const task_test::Seen& one : Observer().All()) {
    // Only notifications the manager itself sent are kept.
    if (one.senderIsBorrowedManager) {
      seen.push_back(one);
    }
  }
  return seen;
}

std::vector<task_test::Seen> ImportManagerTest::FromManager(uint32_t kind, uint32_t code) {
  std::vector<task_test::Seen> seen;
  for (const task_test::Seen& one : FromManager()) {
    if (one.kind == kind && one.code == code) {
      seen.push_back(one);
    }
  }
  return seen;
}

size_t ImportManagerTest::CountCalls(const std::string& prefix) const {
  size_t count = 0;
  for (const std::string& call : ledger_->Calls()) {
    // Matching is by prefix, so "DeleteContent" counts every delete whatever its id.
    count += call.rfind(prefix, 0) == 0 ? 1 : 0;
  }
  return count;
}

fs::path ImportManagerTest::HistoryFile() const {
  return fs::path(History().GetFilePath().ToMultiByte().ToStdString());
}

int64_t ImportManagerTest::StoredHistory() const {
  // As the next import reads it: the camera's file and the store's own,
  // which a run saves after each item.
  const XpString storeName = K2CameraKey::HistoryName(XpString(), DatabaseKey());
  K2DifferentialHistory store(storeName, K2GetAppDataFolder());
  store.SetDatabase(DatabaseKey());
  const bool counted = fs::exists(HistoryFile());
  // The store file counts only when the database has a key and its name differs from the camera's
  // history name. Without a serial both names coincide, and the camera file alone is read.
  const bool stored = !DatabaseKey().IsEmpty() && storeName != K2CameraKey::HistoryName(CameraKey(), DatabaseKey()) &&
                      fs::exists(store.GetFilePath().ToMultiByte().ToStdString());
  if (!counted && !stored) {
    return -1;
  }
  int64_t value = -1;
  K2DifferentialHistory history(K2CameraKey::HistoryName(CameraKey(), DatabaseKey()), K2GetAppDataFolder());
  if (counted && history.Load() != kXpOk) {
    return -1;
  }
  value = counted ? history.GetMax() : value;
  if (stored && store.Load() != kXpOk) {
    return -1;
  }
  // Neither file, or any failed Load, gives -1. With both files the larger maximum wins, so camera
  // 5 and store 7 give 7; with the store alone, -1 loses to its value.
  return stored ? std::max(value, store.GetMax()) : value;
}

void ImportManagerTest::RemoveSerial() {
  // The flag makes CameraKey empty from now on, matching the removed attribute.
  sysfs_->RemoveAttribute(device_.usbFolder, "serial");
  serialRemoved_ = true;
}

XpString ImportManagerTest::CameraKey() const {
  return serialRemoved_ ? XpString() : XpString::FromUtf8(kSerial);
}

XpString ImportManagerTest::DatabaseKey() const {
  return K2CameraKey::OfDatabase(XpString::FromUtf8(card_->Identity()));
}

XpString ImportManagerTest::JournalName() const {
  // A database with an identifier has one journal wherever its card is seen.
  const XpString store = K2CameraKey::StoreJournalName(DatabaseKey());
  // Without a store journal name, the camera key and the database key together name the journal.
  return store.IsEmpty() ? K2CameraKey::JournalName(CameraKey(), DatabaseKey()) : store;
}

K2DifferentialHistory ImportManagerTest::History() const {
  // The history is named and tied to the database here, but not loaded.
  K2DifferentialHistory history(K2CameraKey::HistoryName(CameraKey(), DatabaseKey()), K2GetAppDataFolder());
  history.SetDatabase(DatabaseKey());
  return history;
}

}  // namespace import_test
