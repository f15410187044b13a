#include "imaging/jpeg/XpJpegStreamExtent.h"

#include <cstring>
#include <memory>

namespace {

constexpr size_t kBlockBytes = 65536;
constexpr uint8_t kMarkerByte = 0xFF;
constexpr uint8_t kStuffing = 0x00;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kFirstRestart = 0xD0;
constexpr uint8_t kLastRestart = 0xD7;
constexpr uint8_t kTemporary = 0x01;
constexpr uint16_t kLengthBytes = 2;
// The frame headers of arithmetic coding: SOF9-SOF11 and SOF13-SOF15.
constexpr uint8_t kFirstArithmeticFrame = 0xC9;
constexpr uint8_t kLastArithmeticFrame = 0xCF;
constexpr uint8_t kDefineArithmetic = 0xCC;

bool IsArithmeticFrame(uint8_t code) {
  return code >= kFirstArithmeticFrame && code <= kLastArithmeticFrame &&
         code != kDefineArithmetic;
}

bool IsStandalone(uint8_t code) {
  return code == kStartOfImage || code == kTemporary ||
         (code >= kFirstRestart && code <= kLastRestart);
}

// The file's bytes one at a time through one block.
class ByteReader {
 public:
  explicit ByteReader(XpAbstractFile& file)
      : file_(file), block_(new (std::nothrow) uint8_t[kBlockBytes]) {}

  // The offset from the walk's start of the next byte.
  uint64_t Offset() const { return consumed_ + at_; }

  bool Next(uint8_t& byte) {
    if (at_ == filled_ && !Fill()) {
      return false;
    }
    byte = block_[at_++];
    return true;
  }

  // Moves over count bytes; false when the file ends first.
  bool Skip(uint64_t count) {
    while (count > 0) {
      if (at_ == filled_ && !Fill()) {
        return false;
      }
      const uint64_t here = filled_ - at_ < count ? filled_ - at_ : count;
      at_ += static_cast<size_t>(here);
      count -= here;
    }
    return true;
  }

  // The bytes up to the next marker byte, without taking it: their count
  // and how many zeros end them. False at the end of the file.
  bool DataRun(uint64_t& count, uint64_t& trailingZeros) {
    count = 0;
    trailingZeros = 0;
    for (;;) {
      if (at_ == filled_ && !Fill()) {
        return false;
      }
      const uint8_t* begin = block_.get() + at_;
      const auto* found = static_cast<const uint8_t*>(std::memchr(begin, kMarkerByte, filled_ - at_));
      const size_t run = found != nullptr ? static_cast<size_t>(found - begin) : filled_ - at_;
      size_t zeros = 0;
      while (zeros < run && begin[run - 1 - zeros] == 0) {
        ++zeros;
      }
      trailingZeros = zeros == run ? trailingZeros + run : zeros;
      count += run;
      at_ += run;
      if (found != nullptr) {
        return true;
      }
    }
  }

 private:
  bool Fill() {
    if (block_ == nullptr) {
      return false;
    }
    consumed_ += filled_;
    at_ = 0;
    filled_ = 0;
    uint64_t done = 0;
    // A failing read keeps what it moved; nothing more is read after it.
    static_cast<void>(file_.Read(block_.get(), kBlockBytes, &done));
    filled_ = static_cast<size_t>(done);
    return filled_ > 0;
  }

  XpAbstractFile& file_;
  std::unique_ptr<uint8_t[]> block_;
  uint64_t consumed_ = 0;
  size_t at_ = 0;
  size_t filled_ = 0;
};

class StreamWalk {
 public:
  explicit StreamWalk(ByteReader& bytes) : bytes_(bytes) {}

  XpJpegStreamExtent Walk() {
    uint8_t code = 0;
    bool marked = NextMarker(code);
    while (marked) {
      if (code == kEndOfImage) {
        extent_.length = bytes_.Offset();
        extent_.ended = true;
        return extent_;
      }
      if (IsStandalone(code)) {
        extent_.length = bytes_.Offset();
        marked = NextMarker(code);
        continue;
      }
      arithmetic_ = arithmetic_ || IsArithmeticFrame(code);
      if (!SkipSegment()) {
        return extent_;
      }
      // Scan data ends at the marker after it, which is taken in code.
      marked = code == kStartOfScan ? ScanData(code) : NextMarker(code);
    }
    return extent_;
  }

 private:
  // The code of the next marker: stray bytes and fill bytes before it are
  // skipped, as the decoder skips them.
  bool NextMarker(uint8_t& code) {
    uint8_t byte = 0;
    do {
      if (!bytes_.Next(byte)) {
        return false;
      }
    } while (byte != kMarkerByte);
    do {
      if (!bytes_.Next(code)) {
        return false;
      }
    } while (code == kMarkerByte);
    return true;
  }

  bool SkipSegment() {
    uint8_t high = 0;
    uint8_t low = 0;
    if (!bytes_.Next(high) || !bytes_.Next(low)) {
      return false;
    }
    const uint16_t length = static_cast<uint16_t>((high << 8) | low);
    if (length < kLengthBytes || !bytes_.Skip(length - kLengthBytes)) {
      return false;
    }
    extent_.length = bytes_.Offset();
    return true;
  }

  // The entropy-coded data after a scan header, segment by segment between
  // restart markers, up to the marker that follows it (in code). The stream
  // holds the data up to that marker, or, when the file ends inside the
  // scan, every byte of it (EndScan). False when the file ends inside it.
  bool ScanData(uint8_t& code) {
    uint64_t segment = 0;
    uint64_t zeros = 0;
    for (;;) {
      uint64_t run = 0;
      uint64_t runZeros = 0;
      const bool marked = bytes_.DataRun(run, runZeros);
      zeros = run == runZeros ? zeros + run : runZeros;
      segment += run;
      if (!marked) {
        return CloseSegment(segment, zeros, false);
      }
      // Where the marker DataRun stopped at begins: the data ends there.
      const uint64_t dataEnd = bytes_.Offset();
      uint8_t byte = 0;
      // The marker byte DataRun stopped at, then the code after it.
      if (!bytes_.Next(byte) || !bytes_.Next(byte)) {
        return CloseSegment(segment, zeros, false);
      }
      while (byte == kMarkerByte) {
        if (!bytes_.Next(byte)) {
          return CloseSegment(segment, zeros, false);
        }
      }
      if (byte == kStuffing) {
        // A stuffed data byte 0xFF.
        segment += 2;
        zeros = 0;
        continue;
      }
      CloseSegment(segment, zeros, true);
      if (byte < kFirstRestart || byte > kLastRestart) {
        // The scan is the stream's even when what follows it is cut off.
        EndScan(dataEnd, zeros);
        code = byte;
        return true;
      }
      segment = 0;
      zeros = 0;
    }
  }

  // Counts a restart interval's data; a scan the file ends inside ends the
  // stream at its end (EndScan).
  bool CloseSegment(uint64_t segment, uint64_t zeros, bool marked) {
    const uint64_t data = segment - zeros;
    extent_.entropyBytes += data;
    if (!marked) {
      EndScan(bytes_.Offset(), zeros);
    }
    return marked;
  }

  // The stream holds the scan up to end; an arithmetic-coded scan's data
  // without the zeros that end it.
  void EndScan(uint64_t end, uint64_t zeros) {
    extent_.length = arithmetic_ ? end - zeros : end;
  }

  ByteReader& bytes_;
  XpJpegStreamExtent extent_;
  // The frame header is one of arithmetic coding.
  bool arithmetic_ = false;
};

}  // namespace

XpJpegStreamExtent XpJpegMeasureStream(XpAbstractFile& file, int64_t start) {
  const int64_t back = file.Tell();
  XpJpegStreamExtent extent;
  if (start >= 0 && file.Seek(start, kXpSeekBegin) == kXpOk) {
    ByteReader bytes(file);
    extent = StreamWalk(bytes).Walk();
  }
  // The caller reads on from where it stood; a failing seek shows there.
  static_cast<void>(file.Seek(back, kXpSeekBegin));
  return extent;
}
