/*
 * Keeps a B-tree index file in a paged format that script-side natives read and write, and serves
 * inserts, removals, searches, walks, counts and sort ranks to host callers. Create or Open sets
 * up the script index object and installs host callbacks on it. Each public operation then goes
 * through Operation, which calls the natives on the root. The natives call back to read pages
 * through an offset-keyed cache, allocate pages from a free chain or the file end, and release
 * pages. Operation then writes the root, free and overflow header words when they changed, trims
 * or drops the cache, and closes retired pages.
 */
#include "outside/fsk/dbmanager/XdbBtreeIndex.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>

#include "fsk/FskException.h"
#include "outside/fsk/dbmanager/XdbHostCall.h"

namespace {

using fsk::Value;

// Compared with the thrown message by ResultOf to tell a duplicate-key error from damage to the
// file.
constexpr char kDuplicateKey[] = "BTree duplicate key!";
// Returned by RootOffset when the index object or its root is missing, and checked by Open to
// decide whether to build an empty leaf.
constexpr int32_t kNoRoot = -1;
constexpr int32_t kIntegerKeySize = 4;
constexpr int32_t kNumberKeySize = 8;
// An index page as the natives lay it out: a header, then 2 * degree + 1
// entries, each the key after {child, ID} when unique, else after {child,
// overflow page, overflow slot} and before pageEntries inline IDs.
constexpr int64_t kPageHeaderSize = 12;
// Keys are padded to this many bytes; the two entry heads are the unique and shared layouts
// described above.
constexpr int64_t kWordBytes = 4;
constexpr int64_t kUniqueEntryHead = 8;
constexpr int64_t kSharedEntryHead = 12;
constexpr int64_t kLeastDegree = 2;

// The degree and byte size of one index page, as ShapeOf derives them from a Kind.
struct PageShape {
  int64_t degree = 0;
  int64_t pageSize = 0;
};

// calculatePageSize's page: the degree of the smallest multiple of
// defaultSize that holds degree 2.
PageShape ShapeOf(const XdbBtreeIndex::Kind& kind) {
  // Integer and number keys have fixed sizes, so keyLength counts only for string keys.
  int64_t keySize = kind.keys == XdbBtreeIndex::KeyKind::kInteger  ? kIntegerKeySize
                    : kind.keys == XdbBtreeIndex::KeyKind::kNumber ? kNumberKeySize
                                                                   : kind.keyLength;
  // Rounds the key up to whole words, so a 10-byte string key takes 12 bytes.
  keySize = (keySize + kWordBytes - 1) / kWordBytes * kWordBytes;
  // A shared entry also holds pageEntries inline IDs, so its size grows with that setting.
  const int64_t entry =
      kind.unique ? keySize + kUniqueEntryHead : keySize + kSharedEntryHead + kWordBytes * kind.pageEntries;
  // The smallest page at all: header plus the five entries of degree 2.
  const int64_t least = kPageHeaderSize + (2 * kLeastDegree + 1) * entry;
  const int64_t unit = std::max<int64_t>(kind.defaultSize, 1);
  // Rounds up to a multiple of defaultSize; a defaultSize of 0 or less counts as 1 byte. Example:
  // unique integer keys give entry 12 and least 72, so with defaultSize 512 searched is 512,
  // degree is ((500 / 12) - 1) / 2 = 20, and pageSize is 12 + 41 * 12 = 504.
  const int64_t searched = (least + unit - 1) / unit * unit;
  PageShape shape;
  // Because searched is at least least, (searched - header) / entry is at least 5, so the degree
  // is never below 2.
  shape.degree = ((searched - kPageHeaderSize) / entry - 1) / 2;
  shape.pageSize = kPageHeaderSize + (2 * shape.degree + 1) * entry;
  return shape;
}

// EINVAL from the natives means a damaged file; a duplicate key comes as
// a plain error.
[[nodiscard]] XpResult ResultOf(FskMachine* the, const FskException& error) {
  Value thrown(error.Value());
  // A thrown object whose code is not an integer, with the duplicate-key message, is reported as
  // already existing. Anything else goes to the shared mapping, with invalid file as its default.
  if (thrown.IsObject() && fsk::Get(the, thrown, "code").Type() != kFskIntegerType) {
    Value message = fsk::Get(the, thrown, "message");
    if (!message.IsUndefined() && fsk::ToString(the, message) == kDuplicateKey) {
      return kXpErrAlreadyExists;
    }
  }
  return XdbHostCall::ResultOfError(the, error, kXpErrInvalidFile);
}

}  // namespace

// ResultOf becomes the component's error mapper, so every Run and Establish of this index reports
// errors through it.
XdbBtreeIndex::XdbBtreeIndex(FskMachine* the) : XdbComponent(the, ResultOf) {}

XdbBtreeIndex::~XdbBtreeIndex() {
  // A failed close has nowhere to go from here; a closed file has nothing to close.
  (void)Close();
}

// Runs one operation of an open index, then writes the header when root,
// free or overflow changed and trims the cache. After a failure the cache
// is forgotten: what is in the file is what counts.
XpResult XdbBtreeIndex::Operation(XdbCallable<void()> work) {
  // Without an open index there is no root, so no callback could work.
  if (!IsOpen()) {
    return kXpErrNotOpen;
  }
  XpResult result = Run(work);
  // Only the natives' changing and the callbacks that move free or
  // overflow change the header words; a failure may have left any of them.
  if (headerMayChange_ || XpFailed(result)) {
    // The header is written even after a failed operation, because the natives may have moved free
    // or overflow before failing. The flag is cleared only if that write succeeds, so a failed
    // write is tried again next time.
    XpResult header = Run([&] { WriteHeaderIfChanged(); });
    if (XpSucceeded(header)) {
      headerMayChange_ = false;
    }
    if (XpSucceeded(result)) {
      result = header;
    }
  }
  XpResult settled = kXpOk;
  // On failure every cached page is dropped and the root is read again from the file. On success
  // the cache is trimmed only when it holds more than cacheSize pages.
  if (XpFailed(result) || CacheOverLimit()) {
    settled = Run([&] {
      if (XpFailed(result)) {
        ForgetCache();
        ReloadRoot();
        return;
      }
      TrimCache();
    });
  }
  // Given-back pages are closed only here, after the natives are done, because they may still hold
  // them during the operation. Close errors are not reported.
  for (Value& page : retired_) {
    XpResult ignored = Run([&] { fsk::Call(the_, page, "close"); });
    (void)ignored;
  }
  retired_.clear();
  // The operation's own error wins; only a clean operation reports a failure to settle the cache.
  return XpSucceeded(result) ? settled : result;
}

// Each open or create builds a fresh index object with an unopened refnum, so a failure partway
// leaves nothing of the last file on it.
void XdbBtreeIndex::MakeObject() {
  index_ = fsk::NewInstanceOf(the_, fsk::GetPath(the_, "xdbBtree.index"));
  fsk::Set(the_, index_, "refnum", Value::Integer(kNeverOpened));
  fsk::Set(the_, index_, "type", Value::Integer(kHeaderType));
  InstallCallbacks();
}

void XdbBtreeIndex::SetFunction(const char* name, int32_t length, fsk::Closure closure) {
  fsk::Set(the_, index_, name, fsk::NewFunction(the_, std::move(closure), length));
}

void XdbBtreeIndex::InstallCallbacks() {
  // One shared write function for every page: it hands the page's writeData to this index object.
  write_ = fsk::NewFunction(
      the_,
      [this](FskMachine* the, const Value& page, const std::vector<Value>&) {
        return fsk::Call(the, page, "writeData", index_);
      },
      0);
  // readNode and readOverflow both go through the cache, which fails on an offset cached as the
  // other page type.
  SetFunction("readNode", 1, [this](FskMachine* the, const Value&, const std::vector<Value>& args) {
    return Cached(static_cast<int32_t>(fsk::ToInteger(the, args.at(0))), false);
  });
  SetFunction("readOverflow", 1, [this](FskMachine* the, const Value&, const std::vector<Value>& args) {
    return Cached(static_cast<int32_t>(fsk::ToInteger(the, args.at(0))), true);
  });
  // A new node is cached at once, so later readNode calls for its offset find this same page
  // object.
  SetFunction("makeNode", 1, [this](FskMachine*, const Value&, const std::vector<Value>&) {
    Value page = NewIndexPage(Allocate());
    Remember(page, false);
    return page;
  });
  SetFunction("getOverflow", 0,
              [this](FskMachine*, const Value&, const std::vector<Value>&) { return GetOverflowPage(); });
  // addFree chains the page into the free list and removes it from the cache.
  SetFunction("addFree", 1, [this](FskMachine* the, const Value&, const std::vector<Value>& args) {
    GiveBack(static_cast<int32_t>(fsk::ToInteger(the, args.at(0))));
    return Value();
  });
  // The natives call changing before they change the tree, so Operation then checks the header
  // words.
  SetFunction("changing", 0, [this](FskMachine*, const Value&, const std::vector<Value>&) {
    ++changingCalls_;
    headerMayChange_ = true;
    return Value();
  });
  // Lock counts keep a page out of TrimCache's eviction; unlock lowers the count, never below
  // zero.
  SetFunction("cacheLock", 1, [this](FskMachine*, const Value&, const std::vector<Value>& args) {
    Lock(args.at(0), 1);
    return Value();
  });
  SetFunction("cacheUnlock", 1, [this](FskMachine*, const Value&, const std::vector<Value>& args) {
    Lock(args.at(0), -1);
    return Value();
  });
  // Leaf entries reach the caller's visitor only during Walk; at any other time visit_ is null and
  // they are dropped.
  SetFunction("eachUpLeaf", 3, [this](FskMachine*, const Value&, const std::vector<Value>& args) {
    if (visit_ != nullptr) {
      (*visit_)(KeyOf(args.at(1)), IdsOf(args.at(2)));
    }
    return Value();
  });
}

// Writes a Kind's settings as the index object's properties, with new free and overflow words at
// 0; the key size comes from the key kind except for strings.
void XdbBtreeIndex::SetProperties(FskMachine* the, const Value& index, const Kind& kind) {
  int32_t kindBits = 0;
  int32_t keySize = kind.keyLength;
  if (kind.keys == KeyKind::kInteger) {
    kindBits = kIntegerIndex;
    keySize = kIntegerKeySize;
  } else if (kind.keys == KeyKind::kNumber) {
    kindBits = kNumberIndex;
    keySize = kNumberKeySize;
  }
  // flags packs uniqueness, the key type bit and the byte order into one integer, which
  // ReadProperties and CheckStoredShape unpack.
  fsk::Set(the, index, "flags", Value::Integer((kind.unique ? kUnique : 0) | kindBits | kind.order));
  fsk::Set(the, index, "keySize", Value::Integer(keySize));
  fsk::Set(the, index, "pageEntries", Value::Integer(kind.pageEntries));
  fsk::Set(the, index, "overflowEntries", Value::Integer(kind.overflowEntries));
  fsk::Set(the, index, "defaultSize", Value::Integer(kind.defaultSize));
  fsk::Set(the, index, "cacheSize", Value::Integer(kind.cacheSize));
  fsk::Set(the, index, "free", Value::Integer(0));
  fsk::Set(the, index, "overflow", Value::Integer(0));
}

int32_t XdbBtreeIndex::PageSizeOf(const Kind& kind) { return static_cast<int32_t>(ShapeOf(kind).pageSize); }

// Gives an upper bound on the file size for a number of keys and, when not unique, IDs. The bound
// is capped at kLargestFile.
int64_t XdbBtreeIndex::LargestFile(const Kind& kind, int64_t keys, int64_t ids) {
  const PageShape shape = ShapeOf(kind);
  const int64_t fewest = shape.degree - 1;
  // Assumes degree - 1 keys per page, plus the root. Example: degree 20, 100 keys gives 1 +
  // ceil(100 / 19) = 7 pages.
  int64_t pages = 1 + (keys + fewest - 1) / fewest;
  if (!kind.unique) {
    // Counts one overflow page per ID for a shared index.
    pages += ids;
  }
  return std::min(kHeaderSize + pages * shape.pageSize, kLargestFile);
}

int32_t XdbBtreeIndex::IntegerProperty(const char* name) const {
  return static_cast<int32_t>(fsk::ToInteger(the_, fsk::Get(the_, index_, name)));
}

// kind_ and pageSize_ from the index's properties.
void XdbBtreeIndex::ReadProperties() {
  // Integer and number bits pick the key kind; with neither set the keys are strings.
  int32_t flags = IntegerProperty("flags");
  kind_.unique = (flags & kUnique) != 0;
  kind_.keys = (flags & kIntegerIndex) != 0 ? KeyKind::kInteger
               : (flags & kNumberIndex) != 0 ? KeyKind::kNumber
                                             : KeyKind::kString;
  kind_.keyLength = IntegerProperty("keySize");
  kind_.order = flags & kOrderMask;
  kind_.defaultSize = IntegerProperty("defaultSize");
  kind_.pageEntries = IntegerProperty("pageEntries");
  kind_.overflowEntries = IntegerProperty("overflowEntries");
  kind_.cacheSize = IntegerProperty("cacheSize");
  pageSize_ = IntegerProperty("pageSize");
}

// A header read from a file must describe an index this class makes: the
// page size is the one the stored shape gives.
void XdbBtreeIndex::CheckStoredShape() {
  int32_t flags = IntegerProperty("flags");
  // A stored header must use only known flags, at most one key type, and a byte order that is
  // exactly little or big endian.
  constexpr int32_t kKnownFlags = kUnique | kIntegerIndex | kNumberIndex | kOrderMask;
  bool bothKinds = (flags & kIntegerIndex) != 0 && (flags & kNumberIndex) != 0;
  bool order = (flags & kLittleEndian) == kLittleEndian || (flags & kLittleEndian) == kBigEndian;
  if ((flags & ~kKnownFlags) != 0 || bothKinds || !order) {
    Fail(kXpErrInvalidFile);
  }
  int32_t storedEntries = IntegerProperty("overflowEntries");
  int32_t storedSize = IntegerProperty("pageSize");
  // calculatePageSize works from the stored properties, so a page size that does not match them
  // marks the file as damaged.
  auto computed = static_cast<int32_t>(fsk::ToInteger(the_, fsk::Call(the_, index_, "calculatePageSize")));
  if (computed != storedSize || IntegerProperty("overflowEntries") != storedEntries) {
    Fail(kXpErrInvalidFile);
  }
  ReadProperties();
  // Fixed-size keys must have their own size; string keys need at least one byte, and the cache
  // must hold a page.
  bool keySizeFits = kind_.keys == KeyKind::kInteger  ? kind_.keyLength == kIntegerKeySize
                     : kind_.keys == KeyKind::kNumber ? kind_.keyLength == kNumberKeySize
                                                      : kind_.keyLength > 0;
  if (!keySizeFits || kind_.cacheSize < 1) {
    Fail(kXpErrInvalidFile);
  }
}

XpResult XdbBtreeIndex::Create(const std::string& path, const Kind& kind) {
  XpResult result = Establish([&] {
    // Creation needs a positive key length and cache size, and an order that is exactly one of the
    // two byte orders.
    bool shapeFits = kind.keyLength > 0 && kind.cacheSize > 0 && (kind.order & ~kOrderMask) == 0 &&
                     ((kind.order & kLittleEndian) == kLittleEndian ||
                      (kind.order & kLittleEndian) == kBigEndian);
    if (!shapeFits) {
      Fail(kXpErrBadArgument);
    }
    MakeObject();
    SetProperties(the_, index_, kind);
    // pageSize is set before ReadProperties, because ReadProperties copies it into pageSize_,
    // which Allocate and NewIndexPage use.
    fsk::Set(the_, index_, "pageSize",
             Value::Integer(fsk::ToInteger(the_, fsk::Call(the_, index_, "calculatePageSize"))));
    ReadProperties();
    fsk::Call(the_, index_, "create", path);
    // The file has only a header yet, so Allocate places the root right after it.
    end_ = kHeaderSize;
    Value root = NewIndexPage(Allocate());
    Remember(root, false);
    fsk::Call(the_, root, "write");
    fsk::Set(the_, index_, "root", root);
    WriteHeader();
  });
  // Any invalid-file error while creating is reported as a bad argument.
  return result == kXpErrInvalidFile ? kXpErrBadArgument : result;
}

XpResult XdbBtreeIndex::Open(const std::string& path) {
  return Establish([&] {
    MakeObject();
    fsk::Call(the_, index_, "open", path);
    fsk::Call(the_, index_, "setOffset", 0);
    fsk::Call(the_, index_, "readFile");
    CheckStoredShape();
    int64_t size = fsk::ToInteger(the_, fsk::Call(the_, index_, "getSize"));
    // A partial trailing page is counted as a whole one, so end_ always lies on a page boundary
    // after the header.
    int64_t pages = (size - kHeaderSize + pageSize_ - 1) / pageSize_;
    end_ = kHeaderSize + pages * pageSize_;
    written_ = CurrentHeader();
    // Free and overflow offsets from the file are checked against the page grid before any
    // callback follows them.
    if (written_.free != 0) {
      CheckPageOffset(written_.free);
    }
    if (written_.overflow != 0) {
      CheckPageOffset(written_.overflow);
    }
    if (written_.root == kNoRoot) {
      // An index without a root gets an empty leaf.
      Value root = NewIndexPage(Allocate());
      Remember(root, false);
      fsk::Call(the_, root, "write");
      fsk::Set(the_, index_, "root", root);
      WriteHeaderIfChanged();
      return;
    }
    // An existing root is read through the cache; CheckPageOffset inside Cached rejects a root
    // outside the file.
    fsk::Set(the_, index_, "root", Cached(written_.root, false));
  });
}

XpResult XdbBtreeIndex::Close() { return CloseFile(index_); }

void XdbBtreeIndex::ReleaseObjects() {
  // Cleared first so a header write for a cache that is about to be dropped is not attempted.
  headerMayChange_ = false;
  {
    // ForgetCache calls into the script machine, so it runs inside a host bracket.
    fsk::HostBracket bracket(the_);
    ForgetCache();
  }
  CloseQuietly(index_);
  retired_.clear();
  index_ = write_ = Value();
}

// Picks the page constructor by overflow flag and key kind; only string pages take keyLength.
// Every page gets the shared write function.
Value XdbBtreeIndex::NewPage(FskMachine* the, const Kind& kind, int32_t pageSize, int32_t offset, bool overflow,
                             const Value& write) {
  Value holder = fsk::GetPath(the, "xdbBtree");
  Value page;
  if (overflow) {
    page = fsk::New(the, holder, "OverflowPage", offset, pageSize, kind.overflowEntries);
  } else if (kind.keys == KeyKind::kInteger) {
    page = fsk::New(the, holder, "IntegerPage", offset, pageSize, kind.pageEntries, kind.unique);
  } else if (kind.keys == KeyKind::kNumber) {
    page = fsk::New(the, holder, "NumberPage", offset, pageSize, kind.pageEntries, kind.unique);
  } else {
    page = fsk::New(the, holder, "StringPage", offset, pageSize, kind.pageEntries, kind.unique, kind.keyLength);
  }
  fsk::Set(the, page, "write", write);
  return page;
}

Value XdbBtreeIndex::NewIndexPage(int32_t offset) { return NewPage(the_, kind_, pageSize_, offset, false, write_); }

Value XdbBtreeIndex::NewOverflowPage(int32_t offset) { return NewPage(the_, kind_, pageSize_, offset, true, write_); }

// A page offset must name a whole page of the file.
void XdbBtreeIndex::CheckPageOffset(int32_t offset) const {
  // Example: offset header + 2 * pageSize passes only if header + 3 * pageSize is not past end_.
  if (offset < kHeaderSize || (offset - kHeaderSize) % pageSize_ != 0 || offset + int64_t{pageSize_} > end_) {
    fxError(the_, EINVAL);
  }
}

void XdbBtreeIndex::Remember(const Value& page, bool overflow) {
  auto offset = static_cast<int32_t>(fsk::ToInteger(the_, fsk::Get(the_, page, "offset")));
  // Each remember stamps a new clock value, which TrimCache uses to find the page unused longest.
  // It starts with no locks.
  cache_[offset] = CachedPage{page, overflow, 0, ++clock_};
}

Value XdbBtreeIndex::Cached(int32_t offset, bool overflow) {
  auto found = cache_.find(offset);
  if (found != cache_.end()) {
    // An offset cached as one page type and asked for as the other means the file links a page two
    // ways.
    if (found->second.overflow != overflow) {
      fxError(the_, EINVAL);
    }
    found->second.used = ++clock_;
    return found->second.page;
  }
  CheckPageOffset(offset);
  Value page = overflow ? NewOverflowPage(offset) : NewIndexPage(offset);
  // A page that fails to read is closed before the error goes on, and is never cached.
  try {
    fsk::Call(the_, page, "read", index_);
  } catch (const FskException&) {
    fsk::Call(the_, page, "close");
    throw;
  }
  Remember(page, overflow);
  return page;
}

// A page from the free chain, else one past the end of the file.
int32_t XdbBtreeIndex::Allocate() {
  int32_t head = FreeHead();
  // A zero free head means the free chain is empty.
  if (head != 0) {
    CheckPageOffset(head);
    // A free page that is still cached would be in use twice, so the file counts as damaged.
    if (cache_.count(head) != 0) {
      fxError(the_, EINVAL);
    }
    // The first word of a free page links to the next free one; that link becomes the new head.
    auto next = static_cast<int32_t>(fsk::ToInteger(the_, fsk::Call(the_, index_, "readFree", head)));
    headerMayChange_ = true;
    fsk::Set(the_, index_, "free", Value::Integer(next));
    return head;
  }
  // Growth past kLargestFile fails with EFBIG before end_ moves.
  if (end_ + pageSize_ > kLargestFile) {
    fxError(the_, EFBIG);
  }
  auto offset = static_cast<int32_t>(end_);
  end_ += pageSize_;
  return offset;
}

Value XdbBtreeIndex::GetOverflowPage() {
  int32_t current = OverflowOffset();
  if (current != 0) {
    Value page = Cached(current, true);
    // The current overflow page is reused until it reports full; then a new one replaces it in the
    // header.
    if (!fsk::ToBoolean(the_, fsk::Call(the_, page, "isFull"))) {
      return page;
    }
  }
  // A new overflow page may come from the free chain, and it is cached as an overflow page.
  Value page = NewOverflowPage(Allocate());
  Remember(page, true);
  headerMayChange_ = true;
  fsk::Set(the_, index_, "overflow", fsk::Get(the_, page, "offset"));
  return page;
}

void XdbBtreeIndex::GiveBack(int32_t offset) {
  CheckPageOffset(offset);
  if (offset == RootOffset()) {
    // The natives give back the old root after they set the new one.
    fxError(the_, EINVAL);
  }
  // The page takes the old head as its link and becomes the new head, so free pages form a stack.
  fsk::Call(the_, index_, "writeFree", offset, FreeHead());
  headerMayChange_ = true;
  fsk::Set(the_, index_, "free", Value::Integer(offset));
  // A given-back overflow page must not stay current, or getOverflow would hand it out again.
  if (OverflowOffset() == offset) {
    fsk::Set(the_, index_, "overflow", Value::Integer(0));
  }
  // The page leaves the cache at once but is closed only when the operation ends.
  auto found = cache_.find(offset);
  if (found != cache_.end()) {
    retired_.push_back(found->second.page);
    cache_.erase(found);
  }
}

void XdbBtreeIndex::Lock(const Value& node, int change) {
  auto offset = static_cast<int32_t>(fsk::ToInteger(the_, fsk::Get(the_, node, "offset")));
  auto found = cache_.find(offset);
  if (found != cache_.end()) {
    // Pages outside the cache take no lock; counts never go below zero.
    found->second.locks = std::max(0, found->second.locks + change);
  }
}

// The root may be held as a page object or as a plain offset; a missing object or root gives
// kNoRoot.
int32_t XdbBtreeIndex::RootOffset() const {
  if (!index_.IsObject()) {
    return kNoRoot;
  }
  Value root = fsk::Get(the_, index_, "root");
  if (root.IsUndefined() || root.IsNull()) {
    return kNoRoot;
  }
  if (root.IsObject()) {
    return static_cast<int32_t>(fsk::ToInteger(the_, fsk::Get(the_, root, "offset")));
  }
  return static_cast<int32_t>(fsk::ToInteger(the_, root));
}

int32_t XdbBtreeIndex::FreeHead() const { return index_.IsObject() ? IntegerProperty("free") : 0; }

int32_t XdbBtreeIndex::OverflowOffset() const {
  if (!index_.IsObject()) {
    return 0;
  }
  Value overflow = fsk::Get(the_, index_, "overflow");
  if (overflow.IsObject()) {
    return static_cast<int32_t>(fsk::ToInteger(the_, fsk::Get(the_, overflow, "offset")));
  }
  // As with the root, overflow may be a page or an offset; a missing one counts as 0, meaning
  // none.
  return overflow.IsUndefined() || overflow.IsNull() ? 0 : static_cast<int32_t>(fsk::ToInteger(the_, overflow));
}

XdbBtreeIndex::Header XdbBtreeIndex::CurrentHeader() const {
  return Header{RootOffset(), FreeHead(), OverflowOffset()};
}

void XdbBtreeIndex::WriteHeader() {
  fsk::Call(the_, index_, "setOffset", 0);
  fsk::Call(the_, index_, "writeFileAux");
  written_ = CurrentHeader();
}

void XdbBtreeIndex::WriteHeaderIfChanged() {
  // Compared with the last written root, free and overflow, so unchanged operations write nothing.
  if (index_.IsObject() && CurrentHeader() != written_) {
    WriteHeader();
  }
}

bool XdbBtreeIndex::CacheOverLimit() const { return cache_.size() > CacheLimit(); }

// A cacheSize below 1 is treated as 1.
size_t XdbBtreeIndex::CacheLimit() const { return static_cast<size_t>(std::max(kind_.cacheSize, 1)); }

// Evicts the pages used longest ago until cacheSize remain; the root and
// locked pages stay.
void XdbBtreeIndex::TrimCache() {
  if (!CacheOverLimit()) {
    return;
  }
  // The root is read once, because eviction does not change it.
  int32_t root = RootOffset();
  while (cache_.size() > CacheLimit()) {
    auto oldest = cache_.end();
    for (auto entry = cache_.begin(); entry != cache_.end(); ++entry) {
      bool evictable = entry->first != root && entry->second.locks == 0;
      if (evictable && (oldest == cache_.end() || entry->second.used < oldest->second.used)) {
        oldest = entry;
      }
    }
    // When only the root and locked pages remain, the cache may stay over the limit until later.
    if (oldest == cache_.end()) {
      return;
    }
    Value page = oldest->second.page;
    cache_.erase(oldest);
    fsk::Call(the_, page, "close");
  }
}

void XdbBtreeIndex::ForgetCache() {
  // The map is swapped out first, so cache_ is empty even if closing a page throws. Close errors
  // are skipped so that every page gets its close call.
  std::map<int32_t, CachedPage> pages;
  pages.swap(cache_);
  for (auto& [offset, entry] : pages) {
    try {
      fsk::Call(the_, entry.page, "close");
    } catch (const FskException&) {  // NOLINT(bugprone-empty-catch): a page that will not close is dropped.
    }
  }
}

void XdbBtreeIndex::ReloadRoot() {
  int32_t root = RootOffset();
  // The root is cleared before it is read again, so a failed read leaves no stale root page set.
  fsk::Set(the_, index_, "root", Value());
  if (root != kNoRoot) {
    fsk::Set(the_, index_, "root", Cached(root, false));
  }
}

Value XdbBtreeIndex::KeyValue(const Key& key) const {
  switch (kind_.keys) {
    case KeyKind::kInteger:
      if (const auto* integer = std::get_if<int32_t>(&key)) {
        return Value::Integer(*integer);
      }
      break;
    case KeyKind::kNumber:
      // A NaN number key is refused.
      if (const auto* number = std::get_if<double>(&key); number != nullptr && !std::isnan(*number)) {
        return Value::Number(*number);
      }
      break;
    case KeyKind::kString:
      // A string key must fit keyLength bytes and have no NUL bytes.
      if (const auto* text = std::get_if<std::string>(&key);
          text != nullptr && text->size() <= static_cast<size_t>(kind_.keyLength) &&
          text->find('\0') == std::string::npos) {
        return Value::String(*text);
      }
      break;
  }
  Fail(kXpErrBadArgument);
}

XdbBtreeIndex::Key XdbBtreeIndex::KeyOf(const Value& value) const {
  switch (kind_.keys) {
    case KeyKind::kInteger:
      // Values from the natives are converted by the index's key kind, without the checks KeyValue
      // makes.
      return Key(static_cast<int32_t>(fsk::ToInteger(the_, value)));
    case KeyKind::kNumber:
      return Key(fsk::ToNumber(the_, value));
    case KeyKind::kString:
      break;
  }
  return Key(fsk::ToString(the_, value));
}

// The IDs of an entry's value: the ID of a unique entry (none when it is
// 0), else the numbered properties.
std::vector<int32_t> XdbBtreeIndex::IdsOf(const Value& value) const {
  std::vector<int32_t> ids;
  if (!value.IsObject()) {
    auto id = static_cast<int32_t>(fsk::ToInteger(the_, value));
    if (id != 0) {
      ids.push_back(id);
    }
    return ids;
  }
  // Numbered properties are read from 0 up to the first undefined one.
  for (int32_t at = 0;; ++at) {
    Value id = fsk::GetAt(the_, value, at);
    if (id.IsUndefined()) {
      return ids;
    }
    ids.push_back(static_cast<int32_t>(fsk::ToInteger(the_, id)));
  }
}

Value XdbBtreeIndex::NewResult(std::vector<int32_t>* ids) {
  Value result = fsk::NewObject(the_);
  // The result object gathers IDs into the caller's vector through addID and skips 0. The vector
  // must outlive the native call.
  fsk::Set(the_, result, "addID",
           fsk::NewFunction(
               the_,
               [ids](FskMachine* the, const Value&, const std::vector<Value>& args) {
                 auto id = static_cast<int32_t>(fsk::ToInteger(the, args.at(0)));
                 if (id != 0) {
                   ids->push_back(id);
                 }
                 return Value();
               },
               1));
  return result;
}

XpResult XdbBtreeIndex::Insert(const Key& key, int32_t id) {
  return Operation([&] {
    Value value = KeyValue(key);
    // IDs must be positive; 0 means no ID in a unique entry.
    if (id <= 0) {
      Fail(kXpErrBadArgument);
    }
    fsk::Call(the_, index_, "insertData", value, id);
  });
}

XpResult XdbBtreeIndex::RemoveKey(const Key& key, bool* removed) {
  return Operation([&] {
    Value value = KeyValue(key);
    *removed = fsk::ToBoolean(the_, fsk::Call(the_, index_, "removeKey", value));
  });
}

XpResult XdbBtreeIndex::RemoveKeyId(const Key& key, int32_t id, bool* removed) {
  return Operation([&] {
    Value value = KeyValue(key);
    if (id <= 0) {
      Fail(kXpErrBadArgument);
    }
    // removeKeyID starts from the current root.
    Value root = fsk::Get(the_, index_, "root");
    *removed = fsk::ToBoolean(the_, fsk::Call(the_, index_, "removeKeyID", root, value, id));
  });
}

XpResult XdbBtreeIndex::Search(const Key& key, std::vector<int32_t>* ids) {
  ids->clear();
  return Operation([&] {
    Value value = KeyValue(key);
    // Search, FilterSearch and PrefixSearch clear ids before running, so a failed search still
    // leaves an empty or partial list.
    fsk::Call(the_, index_, "searchNode", fsk::Get(the_, index_, "root"), value, NewResult(ids));
  });
}

XpResult XdbBtreeIndex::FilterSearch(const Filter& filter, std::vector<int32_t>* ids) {
  ids->clear();
  return Operation([&] {
    Value function = fsk::NewObject(the_);
    // The filter is wrapped in an object whose call method receives each key converted by KeyOf.
    fsk::Set(the_, function, "call",
             fsk::NewFunction(
                 the_,
                 [this, &filter](FskMachine*, const Value&, const std::vector<Value>& args) {
                   return Value::Boolean(filter(KeyOf(args.at(0))));
                 },
                 1));
    fsk::Call(the_, index_, "filterSearchNode", fsk::Get(the_, index_, "root"), function, NewResult(ids));
  });
}

XpResult XdbBtreeIndex::PrefixSearch(const std::string& prefix, std::vector<int32_t>* ids) {
  ids->clear();
  return Operation([&] {
    // Prefix search exists only for string keys; the prefix is then checked like a full key.
    if (kind_.keys != KeyKind::kString) {
      Fail(kXpErrBadArgument);
    }
    Value text = KeyValue(Key(prefix));
    // The prefix length goes separately, so the natives compare just that many bytes.
    fsk::Call(the_, index_, "partialSearchNode", fsk::Get(the_, index_, "root"), text,
              static_cast<int64_t>(prefix.size()), NewResult(ids));
  });
}

XpResult XdbBtreeIndex::Walk(const Visit& visit) {
  return Operation([&] {
    // visit_ points to the caller's visitor only during this call and is cleared even when the
    // walk throws.
    visit_ = &visit;
    try {
      fsk::Call(the_, index_, "eachUpNode", Value::Null(), fsk::Get(the_, index_, "root"));
    } catch (...) {
      visit_ = nullptr;
      throw;
    }
    visit_ = nullptr;
  });
}

XpResult XdbBtreeIndex::Count(bool onlyKeys, int64_t* count) {
  return Operation([&] {
    *count = fsk::ToInteger(the_, fsk::Call(the_, index_, "countNode", fsk::Get(the_, index_, "root"), onlyKeys));
  });
}

XpResult XdbBtreeIndex::BuildSortingRanks(std::vector<int64_t>* ranks) {
  return Operation([&] {
    // A plain object works as the sorting target: setValue records each ID's rank, and index
    // starts at 0.
    Value array = fsk::NewObject(the_);
    fsk::Set(the_, array, "index", Value::Integer(0));
    fsk::Set(the_, array, "setValue",
             fsk::NewFunction(
                 the_,
                 [ranks](FskMachine* the, const Value&, const std::vector<Value>& args) {
                   auto id = static_cast<size_t>(fsk::ToInteger(the, args.at(0)));
                   if (id >= ranks->size()) {
                     // The vector grows to reach each ID; slots never given a rank stay at -1.
                     ranks->resize(id + 1, -1);
                   }
                   (*ranks)[id] = fsk::ToInteger(the, args.at(1));
                   return Value();
                 },
                 2));
    fsk::Call(the_, index_, "buildSortingNode", array, fsk::Get(the_, index_, "root"));
  });
}

XpResult XdbBtreeIndex::BuildSortingArray(int32_t slots) {
  return Operation([&] {
    if (slots < 0) {
      Fail(kXpErrBadArgument);
    }
    // The sorting array stays on the index object, where HasSortingArray and SortingArray find it.
    Value array = fsk::New(the_, fsk::GetPath(the_, "xdbBtree"), "SortingArray", slots);
    fsk::Call(the_, index_, "buildSortingNode", array, fsk::Get(the_, index_, "root"));
    fsk::Set(the_, index_, "sortingArray", array);
  });
}

bool XdbBtreeIndex::HasSortingArray() const { return SortingArray().IsObject(); }

fsk::Value XdbBtreeIndex::SortingArray() const {
  if (!IsOpen()) {
    return Value();
  }
  // Called outside Operation, so property access needs its own host bracket.
  fsk::HostBracket bracket(the_);
  return fsk::Get(the_, index_, "sortingArray");
}

XpResult XdbBtreeIndex::GetStatistics(Statistics* statistics) {
  *statistics = Statistics{};
  return Operation([&] {
    Value object = fsk::NewObject(the_);
    // add runs once per key: it counts the key and adds its IDs, overflow pages, overflow slots
    // and key bytes.
    fsk::Set(the_, object, "depth", Value::Integer(0));
    fsk::Set(the_, object, "add",
             fsk::NewFunction(
                 the_,
                 [statistics](FskMachine* the, const Value&, const std::vector<Value>& args) {
                   statistics->keys += 1;
                   statistics->ids += fsk::ToInteger(the, args.at(0));
                   statistics->overflowPages += fsk::ToInteger(the, args.at(1));
                   statistics->overflowSlots += fsk::ToInteger(the, args.at(2));
                   statistics->keyBytes += fsk::ToInteger(the, args.at(3));
                   return Value();
                 },
                 4));
    fsk::Call(the_, index_, "statsNode", fsk::Get(the_, index_, "root"), object, 0);
    // depth is read after statsNode finishes, so it reflects the tree as the natives left it.
    statistics->depth = fsk::ToInteger(the_, fsk::Get(the_, object, "depth"));
  });
}
