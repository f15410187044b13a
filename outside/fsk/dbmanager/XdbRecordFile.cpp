/*
 * Stores records as atoms in one file, behind a head molecule that holds the database words and
 * the index atoms; the runtime's xdb objects do the file work. Create or Open builds those objects
 * and writes or reads the head, and records start where the head molecule ends (recordsStart_). An
 * added record takes the first free span big enough, else goes at the end of the file, and a freed
 * record becomes a free atom listed in free_. Create and Flush save free_ to a separate freelist
 * file. Open reloads it, or scans the atoms when that file is missing, foreign or disagrees with
 * the record file.
 */
#include "outside/fsk/dbmanager/XdbRecordFile.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "fsk/FskException.h"
#include "outside/fsk/dbmanager/XdbHostCall.h"
#include "platform/memory/XpByteOrder.h"

namespace {

using fsk::Value;

// The head molecule's header comes before the head atom.
constexpr int64_t kMoleculeHeaderSize = 8;
// An index atom's key size word.
constexpr int64_t kIndexKeySizeOffset = 12;
// Atom header words are 4 bytes each: the size at 0, the type at 4 and the id at 8.
constexpr int64_t kWordSize = 4;
// A payload no larger than this keeps its atom, header included, within kLargestFile.
constexpr int64_t kLargestPayload = XdbRecordFile::kLargestFile - XdbRecordFile::kMinimumAtomSize;

// Reads the id word, which atoms keep in the host's byte order rather than big-endian.
int32_t LoadHost32(const unsigned char* bytes) {
  return static_cast<int32_t>(XpLoad32(bytes, kXpHostIsBigEndian));
}

// Passes a host buffer's address to the runtime as an integer, which is how readDataAt takes it in
// ReadIndexAtom.
int64_t Address(const void* pointer) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer)); }

}  // namespace

// The natives raise EINVAL for a size or type that does not fit: damaged
// data.
XdbRecordFile::XdbRecordFile(FskMachine* the) : XdbComponent(the, kXpErrInvalidFile) {}

XdbRecordFile::~XdbRecordFile() {
  // A failed close has nowhere to go from here; a closed file has nothing to close.
  (void)Close();
}

// Instantiates the prototype found at a dotted path such as "xdb.database".
fsk::Value XdbRecordFile::NewInstance(const char* prototypePath) {
  return fsk::NewInstanceOf(the_, fsk::GetPath(the_, prototypePath));
}

// Builds the runtime objects that every later call goes through. freelist_ and secondaries_ get
// native hooks that collect what the runtime reads, freeAtom_ writes free atoms, and atoms_ is
// where RawAtom is constructed. Create and Open call this before any file work.
void XdbRecordFile::MakeObjects() {
  database_ = NewInstance("xdb.database");
  fsk::Set(the_, database_, "refnum", Value::Integer(kNeverOpened));
  fsk::Set(the_, database_, "type", Value::Integer(kHeadAtomType));

  freelist_ = NewInstance("xdb.freelist");
  fsk::Set(the_, freelist_, "type", Value::Integer(kFreelistType));
  fsk::Set(the_, freelist_, "first", Value::Null());
  // readFreelist calls readBlock once per stored span; the spans gather in readBlocks_ for
  // ReadFreelistFile.
  fsk::Set(the_, freelist_, "readBlock",
           fsk::NewFunction(
               the_,
               [this](FskMachine* the, const Value&, const std::vector<Value>& arguments) {
                 readBlocks_.push_back(Span{fsk::ToInteger(the, arguments.at(0)), fsk::ToInteger(the, arguments.at(1))});
                 return Value();
               },
               2));

  secondaries_ = NewInstance("xdb.secondaries");
  // readIndex calls addIndex with the index's name and flags; keySize starts at 0, and
  // ReadIndexAtom fills it in from the atom.
  fsk::Set(the_, secondaries_, "addIndex",
           fsk::NewFunction(
               the_,
               [this](FskMachine* the, const Value&, const std::vector<Value>& arguments) {
                 addedIndexes_.push_back(
                     Index{fsk::ToString(the, arguments.at(0)), static_cast<int32_t>(fsk::ToInteger(the, arguments.at(1))), 0});
                 return Value();
               },
               3));

  freeAtom_ = NewInstance("xdb.freeAtom");
  fsk::Set(the_, freeAtom_, "type", Value::Integer(kFreeAtomType));
  atoms_ = fsk::GetPath(the_, "xdb");
}

// Writes a head molecule with head's words and indexes, then a freelist file with no spans, so a
// new file starts with nothing free.
XpResult XdbRecordFile::Create(const std::string& path, const std::string& freelistPath, const Head& head) {
  return Establish([&] {
    MakeObjects();
    head_ = head;
    freelistPath_ = freelistPath;
    free_.clear();
    WriteHeadMolecule(path);
    WriteFreelistFile();
  });
}

// Reads the head molecule into head_, then fills free_ from the freelist file or, when that cannot
// be trusted, from a scan.
XpResult XdbRecordFile::Open(const std::string& path, const std::string& freelistPath) {
  return Establish([&] {
    MakeObjects();
    freelistPath_ = freelistPath;
    ReadHeadMolecule(path);
    LoadFreeList();
  });
}

XpResult XdbRecordFile::Close() { return CloseFile(database_); }

// Drops the runtime objects and free_, with no close failure reported.
void XdbRecordFile::ReleaseObjects() {
  CloseQuietly(database_);
  free_.clear();
  database_ = freelist_ = secondaries_ = freeAtom_ = atoms_ = Value();
}

// Rewrites flags and nextID in place. The head atom sits right after the molecule header, so
// setOffset to kMoleculeHeaderSize puts writeDatabase over the old words. head_ changes only after
// the write.
XpResult XdbRecordFile::SetHeadWords(int32_t flags, int32_t nextID) {
  return Run([&] {
    RequireOpen();
    fsk::Set(the_, database_, "flags", Value::Integer(flags));
    fsk::Set(the_, database_, "nextID", Value::Integer(nextID));
    fsk::Call(the_, database_, "setOffset", kMoleculeHeaderSize);
    fsk::Call(the_, database_, "writeDatabase", database_);
    head_.flags = flags;
    head_.nextID = nextID;
  });
}

// On failure *offset still gets placed.offset, taken from the Span{} that the other overload sets
// first.
XpResult XdbRecordFile::Add(int32_t id, int32_t type, const std::vector<uint8_t>& payload, int64_t* offset) {
  Span placed;
  XpResult result = Add(id, type, payload, &placed);
  *offset = placed.offset;
  return result;
}

XpResult XdbRecordFile::Add(int32_t id, int32_t type, const std::vector<uint8_t>& payload, Span* placed) {
  *placed = Span{};
  return Run([&] {
    RequireOpen();
    *placed = AddRecord(id, type, payload);
  });
}

// RecordAt checks that offset starts a live record inside the record area before the runtime reads
// it; the payload is copied out of the chunk's host data.
XpResult XdbRecordFile::Read(int64_t offset, Record* record) {
  return Run([&] {
    RequireOpen();
    RecordAt(offset);
    Value atom = fsk::New(the_, atoms_, "RawAtom");
    fsk::Call(the_, database_, "setOffset", offset);
    fsk::Call(the_, atom, "read", database_);
    Value chunk = fsk::Call(the_, atom, "makeObject");
    auto length = static_cast<size_t>(fsk::ToInteger(the_, fsk::Get(the_, chunk, "length")));
    const auto* bytes = static_cast<const uint8_t*>(fxGetHostData(the_, &chunk.Slot()));
    record->payload.assign(bytes, bytes + length);
    record->id = static_cast<int32_t>(fsk::ToInteger(the_, fsk::Call(the_, atom, "getID")));
    record->type = static_cast<int32_t>(fsk::ToInteger(the_, fsk::Call(the_, atom, "getType")));
    fsk::Call(the_, atom, "close");
  });
}

// Passes a span of size 0, so RecordSpan reads the record's size from the file; *newOffset is set
// only on success.
XpResult XdbRecordFile::Replace(int64_t offset, int32_t id, int32_t type, const std::vector<uint8_t>& payload,
                                int64_t* newOffset) {
  Span placed;
  XpResult result = Replace(Span{offset, 0}, id, type, payload, &placed);
  if (XpSucceeded(result)) {
    *newOffset = placed.offset;
  }
  return result;
}

XpResult XdbRecordFile::Replace(const Span& known, int32_t id, int32_t type, const std::vector<uint8_t>& payload,
                                Span* placed) {
  return Run([&] {
    RequireOpen();
    CheckRecordArguments(type, payload);
    Span old = RecordSpan(known);
    // Example: for an old span of 100 bytes and a new atom of 60, the rest is 40. If 40 is below
    // kMinimumAtomSize, all 100 bytes stay the record, padded with zeros; otherwise the rest
    // becomes a free atom at old.offset + 60. A new atom of 120 goes elsewhere.
    int64_t atomSize = kMinimumAtomSize + static_cast<int64_t>(payload.size());
    if (atomSize > old.size) {
      // The new record stands before the old one goes.
      Span added = AddRecord(id, type, payload);
      FreeRecord(old);
      *placed = added;
      return;
    }
    int64_t remainder = old.size - atomSize;
    if (remainder < kMinimumAtomSize) {
      WriteRecord(old.offset, old.size, id, type, payload);
      *placed = old;
      return;
    }
    Span rest{old.offset + atomSize, remainder};
    // As in AddRecord, the rest's free atom is written while the old record's size still covers
    // it; only the shortened record then exposes it to a scan.
    WriteFreeAtom(rest);
    WriteRecord(old.offset, atomSize, id, type, payload);
    free_.push_back(rest);
    *placed = Span{old.offset, atomSize};
  });
}

// Size 0 makes RecordSpan look the record up, so offset must start a live record.
XpResult XdbRecordFile::Free(int64_t offset) {
  return Run([&] {
    RequireOpen();
    FreeRecord(Span{offset, 0});
  });
}

// Visits every atom from recordsStart_, free atoms included, until visit returns false.
XpResult XdbRecordFile::Scan(const std::function<bool(const Atom&)>& visit) {
  return Run([&] {
    RequireOpen();
    ScanAtoms(visit);
  });
}

// An atom on disk: big-endian size and type, then the id in host order.
XpResult XdbRecordFile::ScanRecordBytes(std::span<const uint8_t> bytes, const RecordVisit& visit) const {
  // Works on the caller's copy of the file's bytes, using the open file's recordsStart_. Unlike
  // Scan, it skips free atoms and hands visit each record's payload.
  if (!IsOpen()) {
    return kXpErrNotOpen;
  }
  auto size = static_cast<int64_t>(bytes.size());
  for (int64_t offset = recordsStart_; offset < size;) {
    // A tail too short for a header is damage, not the end of the records.
    if (size - offset < kMinimumAtomSize) {
      return kXpErrInvalidFile;
    }
    const unsigned char* at = bytes.data() + offset;
    // Words of the file are big-endian and signed; the id is in memory order.
    Atom atom{offset, static_cast<int32_t>(XpLoadBig32(at)),
              static_cast<int32_t>(XpLoadBig32(at + kWordSize)), LoadHost32(at + 2 * kWordSize)};
    // A size below kMinimumAtomSize could stop the walk from advancing, and one past the end would
    // read beyond the bytes; both are damage. Example: 30 bytes left and a size of 40 fails.
    if (atom.size < kMinimumAtomSize || atom.size > size - offset) {
      return kXpErrInvalidFile;
    }
    if (atom.type != kFreeAtomType &&
        !visit(atom, bytes.subspan(static_cast<size_t>(offset + kMinimumAtomSize),
                                   static_cast<size_t>(atom.size - kMinimumAtomSize)))) {
      // visit returning false ends the walk early, as a success.
      return kXpOk;
    }
    offset += atom.size;
  }
  return kXpOk;
}

// Each call writes its records through database_ as it goes; only the freelist file is left to
// write here.
XpResult XdbRecordFile::Flush() {
  return Run([&] {
    RequireOpen();
    WriteFreelistFile();
  });
}

// Writes the molecule header, the database words, then one index atom for each of head_.indexes.
// sizeMolecule gets the molecule's start after the last atom, and records begin wherever the
// writer then stands.
void XdbRecordFile::WriteHeadMolecule(const std::string& path) {
  fsk::Call(the_, database_, "create", path);
  fsk::Set(the_, database_, "flags", Value::Integer(head_.flags));
  fsk::Set(the_, database_, "nextID", Value::Integer(head_.nextID));
  Value start = fsk::Call(the_, database_, "writeMolecule", kHeadMoleculeType);
  fsk::Call(the_, database_, "writeDatabase", database_);
  for (const Index& index : head_.indexes) {
    Value object = fsk::NewObject(the_);
    fsk::Set(the_, object, "name", Value::String(index.name));
    fsk::Set(the_, object, "flags", Value::Integer(index.flags));
    fsk::Set(the_, object, "keySize", Value::Integer(index.keySize));
    fsk::Call(the_, secondaries_, "writeIndex", database_, kIndexAtomType, object);
  }
  fsk::Call(the_, database_, "sizeMolecule", start);
  recordsStart_ = fsk::ToInteger(the_, fsk::Call(the_, database_, "getOffset"));
}

// readMolecule returns where the head molecule ends. Index atoms are read until the reader reaches
// that point exactly; one that runs past it is damage.
void XdbRecordFile::ReadHeadMolecule(const std::string& path) {
  fsk::Call(the_, database_, "open", path);
  int64_t end = fsk::ToInteger(the_, fsk::Call(the_, database_, "readMolecule", kHeadMoleculeType));
  fsk::Call(the_, database_, "readDatabase", database_);
  head_ = Head{};
  head_.flags = static_cast<int32_t>(fsk::ToInteger(the_, fsk::Get(the_, database_, "flags")));
  head_.nextID = static_cast<int32_t>(fsk::ToInteger(the_, fsk::Get(the_, database_, "nextID")));
  while (fsk::ToInteger(the_, fsk::Call(the_, database_, "getOffset")) < end) {
    ReadIndexAtom();
  }
  if (fsk::ToInteger(the_, fsk::Call(the_, database_, "getOffset")) != end) {
    Fail(kXpErrInvalidFile);
  }
  recordsStart_ = end;
}

void XdbRecordFile::ReadIndexAtom() {
  int64_t start = fsk::ToInteger(the_, fsk::Call(the_, database_, "getOffset"));
  // readIndex passes over an atom of another type quietly: inside the head
  // molecule that is damage.
  if (fsk::ToInteger(the_, fsk::Call(the_, database_, "readMoleculeSignature")) != kIndexAtomType) {
    Fail(kXpErrInvalidFile);
  }
  addedIndexes_.clear();
  fsk::Call(the_, secondaries_, "readIndex", database_, kIndexAtomType);
  // Each index atom must produce exactly one addIndex call; none or several means it did not read
  // as one index.
  if (addedIndexes_.size() != 1) {
    Fail(kXpErrInvalidFile);
  }
  // addIndex is not given the stored key size: read it from the atom.
  int64_t next = fsk::ToInteger(the_, fsk::Call(the_, database_, "getOffset"));
  unsigned char keySize[kWordSize] = {};
  // Reads the big-endian key size word straight from the atom at start + 12; setOffset then puts
  // the reader back where readIndex left it.
  fsk::Call(the_, database_, "readDataAt", Address(keySize), kWordSize, start + kIndexKeySizeOffset);
  fsk::Call(the_, database_, "setOffset", next);
  addedIndexes_.front().keySize = static_cast<int32_t>(XpLoadBig32(keySize));
  head_.indexes.push_back(std::move(addedIndexes_.front()));
  addedIndexes_.clear();
}

void XdbRecordFile::LoadFreeList() {
  if (!ReadFreelistFile() || !FreeListMatchesFile()) {
    RebuildFreeListByScan();
  }
}

// Fills free_ from the freelist file. Returns false, leaving free_ as it was, when the file is
// missing or unreadable or starts with another molecule type.
bool XdbRecordFile::ReadFreelistFile() {
  readBlocks_.clear();
  Value file = NewInstance("xdb.atomFile");
  fsk::Set(the_, file, "refnum", Value::Integer(kNeverOpened));
  try {
    fsk::Call(the_, file, "open", freelistPath_);
    bool ours = fsk::ToInteger(the_, fsk::Call(the_, file, "readMoleculeSignature")) == kFreelistType;
    if (ours) {
      fsk::Call(the_, freelist_, "readFreelist", file);
    }
    fsk::Call(the_, file, "close");
    if (!ours) {
      return false;
    }
  } catch (const FskException&) {
    // Missing or unreadable: the scan rebuilds it.
    fsk::Call(the_, file, "close");
    return false;
  }
  // readBlock came from the last span to the first.
  free_.assign(readBlocks_.rbegin(), readBlocks_.rend());
  readBlocks_.clear();
  return true;
}

// Accepts the loaded list only if, sorted by offset, each span lies after the head and after the
// previous span, lies inside the file and is at least a minimal atom. The file must also hold a
// free atom of exactly that size there. Example: spans at 100 (size 40) and at 130 fail, since 130
// is before 140.
bool XdbRecordFile::FreeListMatchesFile() {
  int64_t size = FileSize();
  std::vector<Span> sorted = free_;
  std::sort(sorted.begin(), sorted.end(), [](const Span& a, const Span& b) { return a.offset < b.offset; });
  int64_t end = recordsStart_;
  for (const Span& span : sorted) {
    if (span.offset < end || span.size < kMinimumAtomSize || span.offset + span.size > size) {
      return false;
    }
    Atom atom = ReadAtomHeader(span.offset);
    if (atom.type != kFreeAtomType || atom.size != span.size) {
      return false;
    }
    end = span.offset + span.size;
  }
  return true;
}

// Replaces free_ with every free atom of the file, in file order.
void XdbRecordFile::RebuildFreeListByScan() {
  std::vector<Span> spans;
  ScanAtoms([&](const Atom& atom) {
    if (atom.type == kFreeAtomType) {
      spans.push_back(Span{atom.offset, atom.size});
    }
    return true;
  });
  free_ = std::move(spans);
}

// Links the spans from last to first, so the list's first node is free_[0]; ReadFreelistFile
// restores this order by reversing readBlock's. first is cleared after the write, on failure too,
// so freelist_ keeps no nodes.
void XdbRecordFile::WriteFreelistFile() {
  Value next = Value::Null();
  for (auto span = free_.rbegin(); span != free_.rend(); ++span) {
    Value node = fsk::NewObject(the_);
    fsk::Set(the_, node, "offset", Value::Integer(span->offset));
    fsk::Set(the_, node, "size", Value::Integer(span->size));
    fsk::Set(the_, node, "next", next);
    next = node;
  }
  fsk::Set(the_, freelist_, "first", next);
  Value file = NewInstance("xdb.atomFile");
  fsk::Set(the_, file, "refnum", Value::Integer(kNeverOpened));
  try {
    fsk::Call(the_, file, "create", freelistPath_);
    fsk::Call(the_, freelist_, "writeFreelist", file);
  } catch (const FskException&) {
    fsk::Set(the_, freelist_, "first", Value::Null());
    fsk::Call(the_, file, "close");
    throw;
  }
  fsk::Set(the_, freelist_, "first", Value::Null());
  fsk::Call(the_, file, "close");
}

int64_t XdbRecordFile::FileSize() { return fsk::ToInteger(the_, fsk::Call(the_, database_, "getSize")); }

// Reads the header found at offset; its fields are not checked here.
XdbRecordFile::Atom XdbRecordFile::ReadAtomHeader(int64_t offset) {
  Value head = fsk::Call(the_, database_, "readHead", offset);
  return Atom{offset, fsk::ToInteger(the_, fsk::Get(the_, head, "size")),
              static_cast<int32_t>(fsk::ToInteger(the_, fsk::Get(the_, head, "type"))),
              static_cast<int32_t>(fsk::ToInteger(the_, fsk::Get(the_, head, "id")))};
}

// Accepts only an offset inside the record area with room for a header, whose atom fits in the
// file and is not free. A free atom or a stray offset is a bad argument; a bad size is damage.
XdbRecordFile::Atom XdbRecordFile::RecordAt(int64_t offset) {
  int64_t size = FileSize();
  if (offset < recordsStart_ || offset > size - kMinimumAtomSize) {
    Fail(kXpErrBadArgument);
  }
  Atom atom = ReadAtomHeader(offset);
  if (atom.size < kMinimumAtomSize || atom.size > size - offset) {
    Fail(kXpErrInvalidFile);
  }
  if (atom.type == kFreeAtomType) {
    Fail(kXpErrBadArgument);
  }
  return atom;
}

// A caller's span is used as it stands when its size and offset are plausible; otherwise its size
// comes from the header, after RecordAt's checks.
XdbRecordFile::Span XdbRecordFile::RecordSpan(const Span& known) {
  if (known.size >= kMinimumAtomSize && known.offset >= recordsStart_) {
    return known;
  }
  return Span{known.offset, RecordAt(known.offset).size};
}

// Makes the same walk as ScanRecordBytes, but through the runtime, and every atom, free or not,
// reaches visit.
void XdbRecordFile::ScanAtoms(const std::function<bool(const Atom&)>& visit) {
  int64_t size = FileSize();
  for (int64_t offset = recordsStart_; offset < size;) {
    if (size - offset < kMinimumAtomSize) {
      Fail(kXpErrInvalidFile);
    }
    Atom atom = ReadAtomHeader(offset);
    if (atom.size < kMinimumAtomSize || atom.size > size - offset) {
      Fail(kXpErrInvalidFile);
    }
    if (!visit(atom)) {
      return;
    }
    offset += atom.size;
  }
}

// The comparison is written as end > largestFile_ - atomSize so that the sum cannot overflow.
// Example: with largestFile_ 1000, end 950 and atomSize 60, the record would end at 1010, so the
// add fails as disk full.
int64_t XdbRecordFile::EndOffset(int64_t atomSize) {
  int64_t end = FileSize();
  if (end > largestFile_ - atomSize) {
    Fail(kXpErrDiskFull);
  }
  return end;
}

// The free atom type is reserved for free spans, so no record may use it.
void XdbRecordFile::CheckRecordArguments(int32_t type, const std::vector<uint8_t>& payload) const {
  if (type == kFreeAtomType || payload.size() > static_cast<size_t>(kLargestPayload)) {
    Fail(kXpErrBadArgument);
  }
}

// Takes the first span in free_'s order that is at least atomSize long, not the best fit. A
// leftover too small to be an atom stays inside the record. Otherwise the span shrinks to the rest
// and keeps its slot in free_.
XdbRecordFile::Span XdbRecordFile::AddRecord(int32_t id, int32_t type, const std::vector<uint8_t>& payload) {
  CheckRecordArguments(type, payload);
  int64_t atomSize = kMinimumAtomSize + static_cast<int64_t>(payload.size());
  auto fits = std::find_if(free_.begin(), free_.end(), [&](const Span& span) { return span.size >= atomSize; });
  if (fits == free_.end()) {
    int64_t offset = EndOffset(atomSize);
    WriteRecord(offset, atomSize, id, type, payload);
    return Span{offset, atomSize};
  }
  auto index = static_cast<size_t>(fits - free_.begin());
  Span span = *fits;
  int64_t remainder = span.size - atomSize;
  if (remainder < kMinimumAtomSize) {
    WriteRecord(span.offset, span.size, id, type, payload);
    free_.erase(free_.begin() + static_cast<ptrdiff_t>(index));
    return span;
  }
  // The rest's free atom first: until the record is written, the span's
  // own free atom still covers it.
  Span rest{span.offset + atomSize, remainder};
  WriteFreeAtom(rest);
  WriteRecord(span.offset, atomSize, id, type, payload);
  free_[index] = rest;
  return Span{span.offset, atomSize};
}

void XdbRecordFile::WriteRecord(int64_t offset, int64_t atomSize, int32_t id, int32_t type,
                                const std::vector<uint8_t>& payload) {
  // A span larger than the record keeps the rest inside the record, zeros.
  Value chunk = fsk::New(the_, fsk::Global(the_), "Chunk", atomSize - kMinimumAtomSize);
  if (!payload.empty()) {
    std::memcpy(fxGetHostData(the_, &chunk.Slot()), payload.data(), payload.size());
  }
  Value atom = fsk::New(the_, atoms_, "RawAtom", chunk, id);
  fsk::Call(the_, atom, "setType", type);
  fsk::Call(the_, database_, "setOffset", offset);
  fsk::Call(the_, atom, "write", database_);
  fsk::Call(the_, atom, "close");
}

// freeAtom_ is reused for every free atom; offset and size say where it goes and how long it is.
void XdbRecordFile::WriteFreeAtom(const Span& span) {
  fsk::Set(the_, freeAtom_, "offset", Value::Integer(span.offset));
  fsk::Set(the_, freeAtom_, "size", Value::Integer(span.size));
  fsk::Call(the_, freeAtom_, "write", database_);
}

// The span is not merged with free neighbours, so adjacent frees stay separate spans, each usable
// only by an atom that fits it alone.
void XdbRecordFile::FreeRecord(const Span& known) {
  Span span = RecordSpan(known);
  WriteFreeAtom(span);
  free_.push_back(span);
}
