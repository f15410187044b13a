/*
 * Fails or shortens the file layer's system calls by rule while a FaultInjection lives: its
 * constructor installs a FaultySysCalls wrapper in front of the current XpSysCalls, and its
 * destructor reinstalls the wrapped one. Each overridden call first asks Judge, which walks the
 * rules in the order they were added and returns a Verdict of errno, byte limit and allowance
 * rule. Fail turns an errno into a -1 or null return. Calls that pass go to the wrapped target,
 * cut to the limit, and Spend then charges the bytes moved. Descriptor and folder-stream paths are
 * remembered so later calls on them can match by prefix.
 */
#include "platform/testsupport/FaultInjection.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fs/XpSysCalls.h"

namespace testsupport {

// Every other setting keeps its default until a chained setter changes it; each setter returns
// *this so the calls can be strung together.
Fault::Fault(SysCall call, std::string pathPrefix) : call_(call), prefix_(std::move(pathPrefix)) {}

Fault& Fault::Errno(int error) {
  error_ = error;
  return *this;
}

Fault& Fault::FromCall(int nth) {
  fromCall_ = nth;
  return *this;
}

// A negative count, the default -1, leaves the rule unlimited; see Exhausted.
Fault& Fault::Times(int count) {
  times_ = count;
  return *this;
}

// The amount is copied into the rule's allowance when the rule is added, so later changes to this
// Fault do not reach a rule already added.
Fault& Fault::AfterBytes(uint64_t bytes) {
  afterBytes_ = bytes;
  return *this;
}

// Zero, the default, sets no cap.
Fault& Fault::AtMost(size_t bytes) {
  atMost_ = bytes;
  return *this;
}

Fault& Fault::ForWriting() {
  forWriting_ = true;
  return *this;
}

namespace {

// A limit that lets the call move every byte it asked for.
constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();
// Verdict::allowanceRule when no rule spends an allowance.
constexpr int kNoRule = -1;

// What the rules decided for one call.
struct Verdict {
  // 0 lets the call through; anything else is the errno the call fails with.
  int error = 0;
  size_t limit = kNoLimit;
  // The rule whose byte allowance the call spends.
  int allowanceRule = kNoRule;
};

// A plain text comparison, so prefix /tmp/a also matches /tmp/ab; substr copes with a path shorter
// than the prefix.
bool HasPrefix(std::string_view path, const std::string& prefix) {
  return path.substr(0, prefix.size()) == prefix;
}

// Example: folder /tmp/d and name f give /tmp/d/f, folder /tmp/d/ gives the same without a doubled
// slash, and name . gives /tmp/d itself. An empty folder yields the name alone.
std::string JoinedPath(const std::string& folder, const char* name) {
  if (std::string_view(name) == ".") {
    return folder;
  }
  std::string path = folder;
  if (!path.empty() && path.back() != '/') {
    path += '/';
  }
  return path + name;
}

// The path a descriptor opened elsewhere is open on; empty when unknown.
std::string PathOfDescriptor(int fd) {
  // readlink writes no terminating NUL, so the string is built from the returned length; a failure
  // or an empty result gives an empty path, which only empty-prefix rules match.
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

}  // namespace

// The seam replacement behind FaultInjection.
class FaultySysCalls final : public XpSysCallsWrapper {
 public:
  // The wrapped seam stays reachable through Target() for every call that passes.
  explicit FaultySysCalls(XpSysCalls& target) : XpSysCallsWrapper(target) {}

  // Ids are indexes into rules_, handed out from 0 in order; after Clear they start from 0 again.
  int Add(const Fault& fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    // seen, hits and failures start at 0; allowance starts at the rule's AfterBytes count.
    rules_.push_back(Rule{fault, 0, 0, 0, fault.afterBytes_});
    return static_cast<int>(rules_.size()) - 1;
  }

  int Hits(int id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // An unknown id, including one dropped by Clear, reports 0.
    if (id < 0 || id >= static_cast<int>(rules_.size())) {
      return 0;
    }
    return rules_[id].hits;
  }

  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.clear();
  }

  int Open(const char* path, int flags, mode_t mode) override {
    // O_WRONLY and O_RDWR both count as writing, which is what ForWriting rules check.
    bool writing = (flags & O_ACCMODE) != O_RDONLY;
    if (Fail(Judge(SysCall::kOpen, {path}, 0, writing))) {
      return -1;
    }
    // Only successful opens are mapped, recording the path as it was passed in (possibly
    // relative), so later descriptor calls match prefixes against that text.
    int fd = Target().Open(path, flags, mode);
    if (fd >= 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      fdPaths_[fd] = path;
    }
    return fd;
  }

  // Judged as an open of the folder's path joined with name.
  int Openat(int dirFd, const char* name, int flags, mode_t mode) override {
    // Built once so the rules judge the same joined path that is stored for the new descriptor.
    const std::string path = EntryPath(dirFd, name);
    bool writing = (flags & O_ACCMODE) != O_RDONLY;
    if (Fail(Judge(SysCall::kOpen, {path}, 0, writing))) {
      return -1;
    }
    int fd = Target().Openat(dirFd, name, flags, mode);
    if (fd >= 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      fdPaths_[fd] = path;
    }
    return fd;
  }

  int Close(int fd) override {
    // Judged before the real close, while fdPaths_ still maps fd to its path.
    Verdict verdict = Judge(SysCall::kClose, PathsOf(fd), 0, false);
    int result = Target().Close(fd);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      fdPaths_.erase(fd);
    }
    // The descriptor is gone either way, as after a real failed close.
    return Fail(verdict) ? -1 : result;
  }

  ssize_t Read(int fd, void* buffer, size_t count) override {
    // Passing writing as false means a ForWriting rule never matches a read or write.
    Verdict verdict = Judge(SysCall::kRead, PathsOf(fd), count, false);
    if (Fail(verdict)) {
      return -1;
    }
    // Example: a 10-byte read under an AtMost(7) rule asks the target for at most 7 bytes.
    ssize_t moved = Target().Read(fd, buffer, std::min(count, verdict.limit));
    // Only bytes actually moved are charged, so a short or failed transfer spends less.
    Spend(verdict, moved);
    return moved;
  }

  ssize_t Write(int fd, const void* buffer, size_t count) override {
    // Example with AfterBytes(3) and Errno(ENOSPC): a 10-byte write is cut to 3 and passes; after
    // Spend the allowance is 0, so the next matching write fails with ENOSPC.
    Verdict verdict = Judge(SysCall::kWrite, PathsOf(fd), count, false);
    if (Fail(verdict)) {
      return -1;
    }
    ssize_t moved = Target().Write(fd, buffer, std::min(count, verdict.limit));
    Spend(verdict, moved);
    return moved;
  }

  ssize_t Pread(int fd, void* buffer, size_t count, off_t offset) override {
    Verdict verdict = Judge(SysCall::kRead, PathsOf(fd), count, false);
    if (Fail(verdict)) {
      return -1;
    }
    ssize_t moved = Target().Pread(fd, buffer, std::min(count, verdict.limit), offset);
    Spend(verdict, moved);
    return moved;
  }

  ssize_t Pwrite(int fd, const void* buffer, size_t count, off_t offset) override {
    Verdict verdict = Judge(SysCall::kWrite, PathsOf(fd), count, false);
    if (Fail(verdict)) {
      return -1;
    }
    ssize_t moved = Target().Pwrite(fd, buffer, std::min(count, verdict.limit), offset);
    Spend(verdict, moved);
    return moved;
  }

  // The call as a whole, then its read side and its write side.
  ssize_t CopyFileRange(int inFd, off_t* inOffset, int outFd, off_t* outOffset,
                        size_t count) override {
    // Paths of both ends, so a kCopyFileRange rule matches a prefix on either the source or the
    // destination.
    Paths both = PathsOf(inFd);
    const Paths out = PathsOf(outFd);
    both.insert(both.end(), out.begin(), out.end());
    // Refusing the call as a whole returns before the read and write rules see it, so their
    // counters do not advance.
    if (Fail(Judge(SysCall::kCopyFileRange, both))) {
      return -1;
    }
    Verdict read = Judge(SysCall::kRead, PathsOf(inFd), count, false);
    if (Fail(read)) {
      return -1;
    }
    // The write side is judged with the count already cut by the read side. Example: count 100, a
    // read AtMost(40) and a write AfterBytes(10) give limits 40 and 10, so at most 10 bytes are
    // copied.
    Verdict write = Judge(SysCall::kWrite, out, std::min(count, read.limit), false);
    if (Fail(write)) {
      return -1;
    }
    const size_t limit = std::min({count, read.limit, write.limit});
    ssize_t moved = Target().CopyFileRange(inFd, inOffset, outFd, outOffset, limit);
    // Both allowances are charged the same moved count.
    Spend(read, moved);
    Spend(write, moved);
    return moved;
  }

  off_t Lseek(int fd, off_t offset, int whence) override {
    // Calls that move no data are judged with count 0, so AtMost never cuts them and an Errno rule
    // with AfterBytes fails them at once instead of spending.
    return Fail(Judge(SysCall::kLseek, PathsOf(fd))) ? -1 : Target().Lseek(fd, offset, whence);
  }
  int Ftruncate(int fd, off_t length) override {
    return Fail(Judge(SysCall::kFtruncate, PathsOf(fd))) ? -1 : Target().Ftruncate(fd, length);
  }
  int Fsync(int fd) override {
    return Fail(Judge(SysCall::kFsync, PathsOf(fd))) ? -1 : Target().Fsync(fd);
  }
  int SyncFileRange(int fd, off_t offset, off_t count, unsigned int flags) override {
    return Fail(Judge(SysCall::kSyncFileRange, PathsOf(fd))) ? -1
                                                             : Target().SyncFileRange(fd, offset, count, flags);
  }
  int Syncfs(int fd) override {
    return Fail(Judge(SysCall::kSyncfs, PathsOf(fd))) ? -1 : Target().Syncfs(fd);
  }
  int Fstat(int fd, struct stat* out) override {
    return Fail(Judge(SysCall::kFstat, PathsOf(fd))) ? -1 : Target().Fstat(fd, out);
  }
  int Fstatx(int fd, unsigned int mask, struct statx* out) override {
    // Fstatx answers to the kFstat rules.
    return Fail(Judge(SysCall::kFstat, PathsOf(fd))) ? -1 : Target().Fstatx(fd, mask, out);
  }
  int Fstatfs(int fd, struct statfs* out) override {
    return Fail(Judge(SysCall::kFstatfs, PathsOf(fd))) ? -1 : Target().Fstatfs(fd, out);
  }
  int Fadvise(int fd, off_t offset, off_t length, int advice) override {
    return Fail(Judge(SysCall::kFadvise, PathsOf(fd))) ? -1
                                                       : Target().Fadvise(fd, offset, length, advice);
  }
  int Fchmod(int fd, mode_t mode) override {
    return Fail(Judge(SysCall::kFchmod, PathsOf(fd))) ? -1 : Target().Fchmod(fd, mode);
  }
  int Ioctl(int fd, unsigned long request, void* argument) override {
    return Fail(Judge(SysCall::kIoctl, PathsOf(fd))) ? -1 : Target().Ioctl(fd, request, argument);
  }
  int FcntlLock(int fd, int command, struct flock* lock) override {
    return Fail(Judge(SysCall::kFcntlLock, PathsOf(fd))) ? -1 : Target().FcntlLock(fd, command, lock);
  }
  int Flock(int fd, int operation) override {
    return Fail(Judge(SysCall::kFlock, PathsOf(fd))) ? -1 : Target().Flock(fd, operation);
  }
  int Mkdir(const char* path, mode_t mode) override {
    return Fail(Judge(SysCall::kMkdir, {path})) ? -1 : Target().Mkdir(path, mode);
  }
  int Rmdir(const char* path) override {
    return Fail(Judge(SysCall::kRmdir, {path})) ? -1 : Target().Rmdir(path);
  }
  int Unlink(const char* path) override {
    return Fail(Judge(SysCall::kUnlink, {path})) ? -1 : Target().Unlink(path);
  }
  int Rename(const char* from, const char* to, unsigned int flags) override {
    // Both paths are offered, so a prefix on either side matches.
    return Fail(Judge(SysCall::kRename, {from, to})) ? -1 : Target().Rename(from, to, flags);
  }
  // The descriptor-relative calls are judged as their path twins, on the
  // folder's path joined with the name.
  int Unlinkat(int dirFd, const char* name, int flags) override {
    // Removing a folder through Unlinkat answers to kRmdir rules.
    const SysCall call = (flags & AT_REMOVEDIR) != 0 ? SysCall::kRmdir : SysCall::kUnlink;
    return Fail(Judge(call, {EntryPath(dirFd, name)})) ? -1 : Target().Unlinkat(dirFd, name, flags);
  }
  int Renameat(int fromDirFd, const char* from, int toDirFd, const char* to,
               unsigned int flags) override {
    if (Fail(Judge(SysCall::kRename, {EntryPath(fromDirFd, from), EntryPath(toDirFd, to)}))) {
      return -1;
    }
    return Target().Renameat(fromDirFd, from, toDirFd, to, flags);
  }
  int Fstatat(int dirFd, const char* name, struct stat* out, int flags) override {
    // Not following the link answers to kLstat rules, following it to kStat.
    const SysCall call = (flags & AT_SYMLINK_NOFOLLOW) != 0 ? SysCall::kLstat : SysCall::kStat;
    return Fail(Judge(call, {EntryPath(dirFd, name)})) ? -1 : Target().Fstatat(dirFd, name, out, flags);
  }
  int Mkdirat(int dirFd, const char* name, mode_t mode) override {
    return Fail(Judge(SysCall::kMkdir, {EntryPath(dirFd, name)})) ? -1
                                                                   : Target().Mkdirat(dirFd, name, mode);
  }
  int Stat(const char* path, struct stat* out) override {
    return Fail(Judge(SysCall::kStat, {path})) ? -1 : Target().Stat(path, out);
  }
  int Lstat(const char* path, struct stat* out) override {
    return Fail(Judge(SysCall::kLstat, {path})) ? -1 : Target().Lstat(path, out);
  }
  int Statx(const char* path, int flags, unsigned int mask, struct statx* out) override {
    return Fail(Judge(SysCall::kStatx, {path})) ? -1 : Target().Statx(path, flags, mask, out);
  }
  int Chmod(const char* path, mode_t mode) override {
    return Fail(Judge(SysCall::kChmod, {path})) ? -1 : Target().Chmod(path, mode);
  }
  int Access(const char* path, int mode) override {
    return Fail(Judge(SysCall::kAccess, {path})) ? -1 : Target().Access(path, mode);
  }
  int Utimensat(const char* path, const struct timespec times[2], int flags) override {
    return Fail(Judge(SysCall::kUtimensat, {path})) ? -1 : Target().Utimensat(path, times, flags);
  }
  int Statvfs(const char* path, struct statvfs* out) override {
    return Fail(Judge(SysCall::kStatvfs, {path})) ? -1 : Target().Statvfs(path, out);
  }
  int Symlink(const char* target, const char* linkPath) override {
    // Judged on the link's own path, not on the target text it will hold.
    return Fail(Judge(SysCall::kSymlink, {linkPath})) ? -1 : Target().Symlink(target, linkPath);
  }
  ssize_t Readlink(const char* path, char* buffer, size_t size) override {
    return Fail(Judge(SysCall::kReadlink, {path})) ? -1 : Target().Readlink(path, buffer, size);
  }
  char* Realpath(const char* path, char* resolved) override {
    return Fail(Judge(SysCall::kRealpath, {path})) ? nullptr : Target().Realpath(path, resolved);
  }

  DIR* Opendir(const char* path) override {
    if (Fail(Judge(SysCall::kOpendir, {path}))) {
      return nullptr;
    }
    DIR* dir = Target().Opendir(path);
    if (dir != nullptr) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded so Readdir and Closedir on this stream can match by path.
      dirPaths_[dir] = path;
    }
    return dir;
  }

  // Judged as an opendir of the path the descriptor was opened with.
  DIR* Fdopendir(int fd) override {
    const Paths paths = PathsOf(fd);
    if (Fail(Judge(SysCall::kOpendir, paths))) {
      return nullptr;
    }
    DIR* dir = Target().Fdopendir(fd);
    // A descriptor opened elsewhere has no path, so its stream stays unmapped and only
    // empty-prefix rules match calls on it.
    if (dir != nullptr && !paths.empty()) {
      std::lock_guard<std::mutex> lock(mutex_);
      dirPaths_[dir] = paths.front();
    }
    return dir;
  }

  struct dirent* Readdir(DIR* dir) override {
    return Fail(Judge(SysCall::kReaddir, PathsOf(dir))) ? nullptr : Target().Readdir(dir);
  }

  int Pipe2(int fds[2], int flags) override {
    // Pipes have no path; only a rule with an empty prefix can match.
    return Fail(Judge(SysCall::kPipe, {})) ? -1 : Target().Pipe2(fds, flags);
  }
  int Spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
            const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) override {
    return Fail(Judge(SysCall::kSpawn, {path})) ? -1 : Target().Spawn(pid, path, actions, attributes, argv, envp);
  }
  int Closedir(DIR* dir) override {
    Verdict verdict = Judge(SysCall::kClosedir, PathsOf(dir));
    // Taken before closing, since dir is gone afterwards and its descriptor number may be reused.
    const int fd = ::dirfd(dir);
    int result = Target().Closedir(dir);
    {
      // The stream closes its descriptor too.
      std::lock_guard<std::mutex> lock(mutex_);
      dirPaths_.erase(dir);
      fdPaths_.erase(fd);
    }
    return Fail(verdict) ? -1 : result;
  }

 private:
  // seen counts matching calls, including those before FromCall and after Times runs out; hits
  // counts calls failed or cut; failures counts calls failed; allowance is the AfterBytes budget
  // left.
  struct Rule {
    Fault fault;
    int seen;
    int hits;
    int failures;
    uint64_t allowance;
  };

  // The paths a call works on; an empty list for a descriptor opened
  // elsewhere.
  using Paths = std::vector<std::string>;

  // Takes mutex_ itself, so it must be called outside Judge and any other locked section;
  // std::mutex is not recursive.
  Paths PathsOf(int fd) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = fdPaths_.find(fd);
    return it == fdPaths_.end() ? Paths{} : Paths{it->second};
  }

  // name inside the folder open on dirFd: the folder's path as it was
  // opened, else as the system names it.
  std::string EntryPath(int dirFd, const char* name) const {
    const Paths folder = PathsOf(dirFd);
    // Example: a folder opened as /tmp/d and name f give /tmp/d/f. For AT_FDCWD neither lookup
    // finds a path, so the name is judged as passed.
    return JoinedPath(folder.empty() ? PathOfDescriptor(dirFd) : folder.front(), name);
  }

  Paths PathsOf(DIR* dir) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = dirPaths_.find(dir);
    return it == dirPaths_.end() ? Paths{} : Paths{it->second};
  }

  // A ForWriting rule needs writing to be true, which only the open calls pass. An empty prefix
  // matches even an empty path list; a non-empty prefix needs at least one listed path to start
  // with it.
  static bool Matches(const Fault& fault, SysCall call, const Paths& paths, bool writing) {
    if (fault.call_ != call || (fault.forWriting_ && !writing)) {
      return false;
    }
    if (fault.prefix_.empty()) {
      return true;
    }
    return std::any_of(paths.begin(), paths.end(),
                       [&](const std::string& path) { return HasPrefix(path, fault.prefix_); });
  }

  static bool Exhausted(const Rule& rule) {
    // Times(2) stops the rule after its second failure; the default -1 never exhausts it. Cuts
    // without a failure do not count towards it.
    return rule.fault.times_ >= 0 && rule.failures >= rule.fault.times_;
  }

  // Applies every matching rule to one call of count bytes (0 for calls
  // that move no data).
  Verdict Judge(SysCall call, const Paths& paths, size_t count = 0, bool writing = false) {
    // One lock for the whole pass keeps seen, failures and the limits consistent when several
    // threads call at once.
    std::lock_guard<std::mutex> lock(mutex_);
    Verdict verdict;
    for (size_t i = 0; i < rules_.size(); ++i) {
      Rule& rule = rules_[i];
      if (!Matches(rule.fault, call, paths, writing)) {
        continue;
      }
      // seen advances even while the rule waits for FromCall or is exhausted. Example: FromCall(3)
      // lets the first two matching calls pass and acts from the third.
      ++rule.seen;
      if (rule.seen < rule.fault.fromCall_ || Exhausted(rule)) {
        continue;
      }
      // The first rule that fails the call ends the pass, so later rules neither count it nor act;
      // rules that only cut let the pass go on, and their limits combine by taking the smallest.
      if (Apply(rule, static_cast<int>(i), count, verdict)) {
        return verdict;
      }
    }
    return verdict;
  }

  // One acting rule; true when it fails the call.
  static bool Apply(Rule& rule, int id, size_t count, Verdict& verdict) {
    const Fault& fault = rule.fault;
    bool cut = false;
    // AtMost only cuts calls asking for more than its cap; a 5-byte read under AtMost(7) is
    // untouched and not counted as a hit.
    if (fault.atMost_ > 0 && fault.atMost_ < count) {
      verdict.limit = std::min(verdict.limit, fault.atMost_);
      cut = true;
    }
    // An Errno rule with bytes left lets the call through instead of failing it. A zero-byte call
    // never spends, so such a rule fails it at once even with allowance left.
    bool spendsAllowance = fault.error_ != 0 && rule.allowance > 0 && count > 0;
    if (spendsAllowance) {
      if (rule.allowance < count) {
        verdict.limit = std::min<uint64_t>(verdict.limit, rule.allowance);
        cut = true;
      }
      // When several rules spend, the last one wins, so only its allowance is charged by Spend.
      verdict.allowanceRule = id;
    }
    // Once Spend has brought the allowance to 0 this becomes true and the rule starts failing
    // calls.
    bool fails = fault.error_ != 0 && !spendsAllowance;
    if (fails) {
      verdict.error = fault.error_;
      ++rule.failures;
    }
    if (cut || fails) {
      ++rule.hits;
    }
    return fails;
  }

  void Spend(const Verdict& verdict, ssize_t moved) {
    // Failed calls (-1) and end of file (0) spend nothing.
    if (verdict.allowanceRule == kNoRule || moved <= 0) {
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Clear may have shrunk rules_ since Judge picked the rule, so the index is checked under the
    // lock.
    if (verdict.allowanceRule < static_cast<int>(rules_.size())) {
      uint64_t& allowance = rules_[verdict.allowanceRule].allowance;
      // Subtracting at most the remaining amount keeps the unsigned allowance from wrapping below
      // 0.
      allowance -= std::min<uint64_t>(allowance, static_cast<uint64_t>(moved));
    }
  }

  static bool Fail(const Verdict& verdict) {
    if (verdict.error == 0) {
      return false;
    }
    // errno is set only on failure; a passing call leaves it for the real call to set.
    errno = verdict.error;
    return true;
  }

  mutable std::mutex mutex_;
  std::vector<Rule> rules_;
  std::map<int, std::string> fdPaths_;
  std::map<DIR*, std::string> dirPaths_;
};

// Wraps the seam that is current at construction; the wrapper exists before Install points the
// seam at it.
FaultInjection::FaultInjection()
    : calls_(std::make_unique<FaultySysCalls>(XpSysCalls::Current())) {
  XpSysCalls::Install(calls_.get());
}

// Reinstalls exactly the seam this one wrapped.
FaultInjection::~FaultInjection() { XpSysCalls::Install(&calls_->Target()); }

int FaultInjection::Add(const Fault& fault) { return calls_->Add(fault); }

int FaultInjection::Hits(int id) const { return calls_->Hits(id); }

void FaultInjection::Clear() { calls_->Clear(); }

}  // namespace testsupport
