/*
 * Tests the movie plug-in by building small movies with the ffmpeg tool in each test's own folder,
 * then reading them either through XpMoviePluginManager or through PluginReader, which loads the
 * plug-in's shared library directly. The checks cover each container's detected format and
 * properties, property lookups keyed by stream and value kind, frames at microsecond positions
 * (including repeated seeks and positions outside the movie), the bottom-up blue-green-red row
 * layout with zero padding, the codes a refused open returns, bounded memory for crafted MPEG-2
 * size headers, and silence on truncated files. Frame sizes its buffer from GetFrameSize, so every
 * frame read asks the size first.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "XpMoviePluginAbi.h"
#include "imaging/format/XpFormatChecker.h"
#include "imaging/movie/XpMoviePluginManager.h"
#include "imaging/movie/XpMoviePluginQueries.h"
#include "imaging/tests/jpeg/BoundedChild.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/testsupport/RunQuietly.h"
#include "platform/text/XpString.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kJuly4th2010 = 1278249255;  // 2010-07-04T13:14:15Z
constexpr const char* kCreationTime = "creation_time=2010-07-04T13:14:15Z";
constexpr XpFormatKind kMpeg1 = 0x20011101;
constexpr XpFormatKind kMp4 = 0x20031101;
constexpr XpFormatKind kMov = 0x20031102;
// A frame counts as black when no byte exceeds kDarkest and as white when none falls below
// kBrightest. The margins leave room for the lossy codecs' rounding.
constexpr uint8_t kDarkest = 20;
constexpr uint8_t kBrightest = 230;

// Bytes in one row of a 24-bit frame, rounded up to a multiple of four. For example, width 66
// gives 198 + 3 = 201, masked down to 200, which is kStride in the padding test.
uint32_t Stride(int32_t width) {
  return (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
}

// Reads the whole file into memory. If the file cannot be opened, the iterator starts at its end
// and the vector comes back empty.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The plug-in, loaded directly, and one reader of it.
class PluginReader {
 public:
  // RTLD_NOW resolves every symbol at load, and RTLD_LOCAL keeps the plug-in's symbols out of the
  // global namespace. On any failure reader_ stays null and the bool conversion gives false, which
  // each test asserts before use.
  PluginReader() {
    module_ = ::dlopen(KAVO_MPFFMPEG_PATH, RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) {
      return;
    }
    void* address = ::dlsym(module_, kMoviePluginCreateReaderName);
    MoviePluginCreateReaderFn create = nullptr;
    // dlsym returns an object pointer; copying its bytes fills the function pointer without a cast
    // between object and function pointer types.
    std::memcpy(&create, &address, sizeof create);
    if (create != nullptr) {
      reader_ = create();
    }
  }
  PluginReader(const PluginReader&) = delete;
  PluginReader& operator=(const PluginReader&) = delete;
  // The reader is released before dlclose, because the code behind Release lives in the module
  // being unloaded.
  ~PluginReader() {
    if (reader_ != nullptr) {
      reader_->Release();
    }
    if (module_ != nullptr) {
      ::dlclose(module_);
    }
  }
  // Null when the load failed, so callers must check the bool conversion before calling through
  // it.
  IMoviePluginReader* operator->() const { return reader_; }
  explicit operator bool() const { return reader_ != nullptr; }

 private:
  void* module_ = nullptr;
  IMoviePluginReader* reader_ = nullptr;
};

class MPFFmpeg : public testsupport::HermeticTest {
 protected:
  // Runs the ffmpeg tool with arguments; the movie lands in the test's
  // folder under name.
  fs::path MakeMovie(const std::string& name, std::vector<std::string> arguments) {
    const fs::path output = Dir("movies") / name;
    // -y lets a test write a name again, -nostdin keeps the tool from reading the terminal, and
    // error-level logging keeps the test output quiet.
    std::vector<std::string> all = {KAVO_FFMPEG_EXECUTABLE, "-hide_banner", "-nostdin",
                                    "-loglevel", "error", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    all.push_back(output.string());
    // EXPECT rather than ASSERT: the path is returned even when the tool fails, and the reader's
    // open failure then reports that case.
    EXPECT_EQ(testsupport::RunQuietly(all), 0) << "ffmpeg failed for " << name;
    return output;
  }


  // A movie of one lavfi source, ten frames a second, lossless so that the
  // colours come back as they went in.
  fs::path MakeLossless(const std::string& name, const std::string& source,
                        const std::string& filter = "") {
    std::vector<std::string> arguments = {"-f", "lavfi", "-i", source};
    if (!filter.empty()) {
      arguments.insert(arguments.end(), {"-vf", filter});
    }
    // ffv1 with yuv444p keeps every chroma sample, so the decoded colours match the source.
    arguments.insert(arguments.end(), {"-c:v", "ffv1", "-pix_fmt", "yuv444p"});
    return MakeMovie(name, arguments);
  }

  // The buffer starts filled with 0xAB, so bytes the decoder leaves unwritten, such as row
  // padding, show up in the checks. If the size query fails, *ok is false, GetFrame is skipped by
  // the short-circuit, and a zero width gives an empty buffer.
  static std::vector<uint8_t> Frame(PluginReader& reader, int64_t position, bool* ok) {
    int32_t width = 0;
    int32_t height = 0;
    *ok = reader->GetFrameSize(&width, &height);
    std::vector<uint8_t> buffer(static_cast<size_t>(Stride(width)) * height, 0xAB);
    *ok = *ok && reader->GetFrame(position, static_cast<uint32_t>(buffer.size()), buffer.data());
    return buffer;
  }
};

// One movie per container with the values its reader must report. An empty optional skips that
// property's check.
struct ContainerCase {
  const char* name;
  const char* file;
  std::vector<std::string> arguments;
  XpFormatKind kind;
  int32_t width;
  int32_t height;
  uint32_t aspectX;
  uint32_t aspectY;
  std::optional<uint64_t> creationTime;
  int32_t streamCount;
  std::optional<int32_t> sampleRate;
  std::optional<uint32_t> rate;  // frames a second, denominator 1
  std::optional<int32_t> durationMs;
};

TEST_F(MPFFmpeg, ContainersOpenWithTheirPropertiesThroughTheManager) {
  const std::vector<ContainerCase> cases = {
      {"MPEG-1 program stream", "a.mpg",
       {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "2", "-c:v", "mpeg1video",
        "-f", "mpeg"},
       kMpeg1, 320, 240, 4, 3, std::nullopt, 1, std::nullopt, 25, 2000},
      {"H.264 MP4", "b.mp4",
       {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-t", "1", "-c:v", "libx264",
        "-pix_fmt", "yuv420p", "-metadata", kCreationTime},
       kMp4, 1280, 720, 16, 9, kJuly4th2010, 1, std::nullopt, 25, std::nullopt},
      {"MPEG-4 in a QuickTime container", "c.mp4",
       {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "1", "-c:v", "mpeg4",
        "-metadata", kCreationTime, "-f", "mov"},
       kMov, 320, 240, 4, 3, kJuly4th2010, 1, std::nullopt, std::nullopt, std::nullopt},
      {"MJPEG AVI with sound", "d.avi",
       {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
        "sine=frequency=440:sample_rate=44100", "-t", "1", "-c:v", "mjpeg", "-c:a",
        "pcm_s16le"},
       kXpKindUnknown, 320, 240, 4, 3, std::nullopt, 2, 44100, std::nullopt, std::nullopt},
  };
  // The manager is built over the folder that holds the plug-in.
  XpMoviePluginManager manager(
      XpString::FromUtf8(fs::path(KAVO_MPFFMPEG_PATH).parent_path().string()));
  for (const ContainerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path movie = MakeMovie(c.file, c.arguments);
    // The detected kind is passed to OpenPropertyReader. The MJPEG AVI case expects kXpKindUnknown
    // and must still open.
    const XpFormatKind kind = XpFormatChecker::DetectFormatKind(XpString::FromUtf8(movie.string()));
    EXPECT_EQ(kind, c.kind);
    IMoviePluginReader* reader = nullptr;
    ASSERT_EQ(manager.OpenPropertyReader(XpString::FromUtf8(movie.string()), kind, &reader),
              kMoviePluginOk);
    ASSERT_NE(reader, nullptr);
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_TRUE(reader->GetFrameSize(&width, &height));
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    uint32_t aspectX = 0;
    uint32_t aspectY = 0;
    EXPECT_TRUE(reader->GetAspectRatio(&aspectX, &aspectY));
    EXPECT_EQ(aspectX, c.aspectX);
    EXPECT_EQ(aspectY, c.aspectY);
    EXPECT_EQ(reader->GetStreamCount(), c.streamCount);
    int32_t frameWidth = 0;
    // Width is asked as Int32 and height as UInt32, the kinds the plug-in answers with, as the
    // property table test also checks.
    EXPECT_EQ(reader->GetProperty(kMovieStreamVideo, kMoviePropVideoFrameWidth,
                                  kMoviePropertyInt32, &frameWidth),
              kMoviePluginOk);
    EXPECT_EQ(frameWidth, c.width);
    uint32_t frameHeight = 0;
    EXPECT_EQ(reader->GetProperty(kMovieStreamVideo, kMoviePropVideoFrameHeight,
                                  kMoviePropertyUInt32, &frameHeight),
              kMoviePluginOk);
    EXPECT_EQ(frameHeight, static_cast<uint32_t>(c.height));
    if (c.creationTime) {
      uint64_t created = 0;
      EXPECT_EQ(reader->GetProperty(kMovieStreamFile, kMoviePropCreationTime,
                                    kMoviePropertyUInt64, &created),
                kMoviePluginOk);
      EXPECT_EQ(created, *c.creationTime);
    }
    if (c.sampleRate) {
      int32_t sampleRate = 0;
      EXPECT_EQ(reader->GetProperty(kMovieStreamAudio, kMoviePropAudioSampleRate,
                                    kMoviePropertyInt32, &sampleRate),
                kMoviePluginOk);
      EXPECT_EQ(sampleRate, *c.sampleRate);
    }
    if (c.rate) {
      uint32_t numerator = 0;
      uint32_t denominator = 0;
      EXPECT_EQ(reader->GetProperty(kMovieStreamVideo, kMoviePropVideoRateNumerator,
                                    kMoviePropertyUInt32, &numerator),
                kMoviePluginOk);
      EXPECT_EQ(reader->GetProperty(kMovieStreamVideo, kMoviePropVideoRateDenominator,
                                    kMoviePropertyUInt32, &denominator),
                kMoviePluginOk);
      EXPECT_EQ(numerator, *c.rate);
      EXPECT_EQ(denominator, 1u);
    }
    if (c.durationMs) {
      int32_t duration = 0;
      EXPECT_EQ(reader->GetProperty(kMovieStreamFile, kMoviePropDuration, kMoviePropertyInt32,
                                    &duration),
                kMoviePluginOk);
      // Allows 40 ms of error, one frame's time at 25 frames a second.
      EXPECT_NEAR(duration, *c.durationMs, 40);
    }
    reader->Close();
  }
}

// The table uses stream numbers -1, 0 and 1 for this two-stream AVI, and 2 as a stream it does not
// have. Each lookup must succeed only for its own stream and value kind.
TEST_F(MPFFmpeg, PropertiesAnswerOnlyWithTheirKindAndStream) {
  const fs::path movie = MakeMovie(
      "e.avi", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
                "sine=frequency=440:sample_rate=44100", "-t", "1", "-c:v", "mjpeg", "-c:a",
                "pcm_s16le"});
  PluginReader reader;
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->Open(movie.c_str()), kMoviePluginOk);
  struct Entry {
    int32_t stream;
    int32_t id;
    int32_t kind;
    bool present;
    uint64_t value;  // checked when not zero
  };
  const std::vector<Entry> entries = {
      {-1, kMoviePropDuration, kMoviePropertyInt32, true, 0},
      {-1, kMoviePropCreationTime, kMoviePropertyUInt64, false, 0},
      {0, kMoviePropVideoFrameWidth, kMoviePropertyInt32, true, 320},
      {0, kMoviePropVideoFrameHeight, kMoviePropertyUInt32, true, 240},
      {0, kMoviePropVideoDisplayWidth, kMoviePropertyUInt32, true, 320},
      {0, kMoviePropVideoDisplayHeight, kMoviePropertyUInt32, true, 240},
      {0, kMoviePropVideoRateNumerator, kMoviePropertyUInt32, true, 25},
      {0, kMoviePropVideoRateDenominator, kMoviePropertyUInt32, true, 1},
      {0, kMoviePropVideoFrameCount, kMoviePropertyUInt32, true, 25},
      {0, kMoviePropVideoDuration, kMoviePropertyUInt64, true, 1000000},
      {0, kMoviePropVideoUndefined, kMoviePropertyUInt32, false, 0},
      {1, kMoviePropAudioChannels, kMoviePropertyInt32, true, 1},
      {1, kMoviePropAudioSampleRate, kMoviePropertyInt32, true, 44100},
      {1, kMoviePropAudioBitsPerSample, kMoviePropertyUInt32, true, 16},
      {1, kMoviePropAudioUndefined3, kMoviePropertyUInt32, false, 0},
      {1, kMoviePropAudioUndefined4, kMoviePropertyUInt32, false, 0},
      {1, kMoviePropBitRate, kMoviePropertyUInt32, true, 44100 * 16},
      // The wrong kind or stream.
      {0, kMoviePropVideoFrameWidth, kMoviePropertyUInt32, false, 0},
      {-1, kMoviePropDuration, kMoviePropertyUInt64, false, 0},
      {2, kMoviePropAudioSampleRate, kMoviePropertyInt32, false, 0},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(testing::Message() << e.stream << " 0x" << std::hex << e.id);
    // A 64-bit slot starting at zero is large enough for either value kind the plug-in writes.
    uint64_t value = 0;
    const int32_t result = reader->GetProperty(e.stream, e.id, e.kind, &value);
    EXPECT_EQ(result == kMoviePluginOk, e.present);
    if (e.present && e.value != 0) {
      // For 32-bit kinds only the low 32 bits are compared with the expected value.
      const uint64_t stored = e.kind == kMoviePropertyUInt64 ? value : (value & 0xFFFFFFFFu);
      EXPECT_EQ(stored, e.value);
    }
  }
}

// Positions are in microseconds: 1000000 is the first instant of the white second, and 2000000 is
// the movie's end.
TEST_F(MPFFmpeg, FramesFollowPositionsUntilTheEnd) {
  // One second of black, then one of white, 25 frames a second.
  const std::vector<std::string> source = {
      "-f", "lavfi", "-i", "color=black:size=64x48:rate=25:duration=1", "-f", "lavfi", "-i",
      "color=white:size=64x48:rate=25:duration=1", "-filter_complex", "[0][1]concat=n=2:v=1"};
  // A busy picture makes seeks in a program stream land away from key
  // frames; its colours are not checked.
  const std::vector<std::string> busy = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25",
                                         "-t", "2"};
  const struct {
    const char* file;
    const std::vector<std::string>& source;
    std::vector<std::string> codec;
  } movies[] = {
      {"bw.avi", source, {"-c:v", "ffv1", "-pix_fmt", "yuv444p"}},
      {"bw.mpg", source, {"-c:v", "mpeg1video", "-q:v", "2", "-f", "mpeg"}},
      {"bw.mp4", source, {"-c:v", "libx264", "-crf", "10", "-pix_fmt", "yuv420p"}},
      {"busy.mpg", busy, {"-c:v", "mpeg1video", "-f", "mpeg"}},
  };
  // decoded says whether GetFrame must succeed, and white which second the frame must come from.
  struct PositionCase {
    int64_t position;
    bool decoded;
    bool white;
  };
  // Out of order, so that every position seeks.
  const std::vector<PositionCase> cases = {
      {0, true, false},       {1500000, true, true},  {999999, true, false},
      {1000000, true, true},  {1999999, true, true},  {5000000, false, false},
      {-1, false, false},     {2000000, false, false}, {1960000, true, true},
      {500000, true, false},
  };
  for (const auto& movie : movies) {
    std::vector<std::string> arguments = movie.source;
    arguments.insert(arguments.end(), movie.codec.begin(), movie.codec.end());
    const fs::path path = MakeMovie(movie.file, arguments);
    PluginReader reader;
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->Open(path.c_str()), kMoviePluginOk) << movie.file;
    EXPECT_TRUE(reader->Prepare(0x200, true));
    for (const PositionCase& c : cases) {
      SCOPED_TRACE(testing::Message() << movie.file << " at " << c.position);
      bool ok = false;
      const std::vector<uint8_t> frame = Frame(reader, c.position, &ok);
      EXPECT_EQ(ok, c.decoded);
      // The busy movie is recognised by the address of its source vector, since its colours are
      // not checked.
      if (!ok || &movie.source == &busy) {
        continue;
      }
      if (c.white) {
        EXPECT_GE(*std::min_element(frame.begin(), frame.end()), kBrightest);
      } else {
        EXPECT_LE(*std::max_element(frame.begin(), frame.end()), kDarkest);
      }
    }
  }
}

// A width of 66 makes rows of 198 bytes padded to 200, leaving two padding bytes per row that must
// be zero. Black drawn over the lower half (y 24 to 47) must arrive in rows 0 to 23, so row 0 of
// the buffer is the bottom of the picture.
TEST_F(MPFFmpeg, FrameRowsRunBottomUpWithZeroPadding) {
  const fs::path movie = MakeLossless("half.avi", "color=white:size=66x48:rate=10:duration=1",
                                      "drawbox=x=0:y=24:w=66:h=24:color=black:t=fill");
  PluginReader reader;
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->Open(movie.c_str()), kMoviePluginOk);
  constexpr uint32_t kStride = 200;
  bool ok = false;
  const std::vector<uint8_t> frame = Frame(reader, 0, &ok);
  ASSERT_TRUE(ok);
  // 200 bytes times 48 rows is 9600 bytes.
  ASSERT_EQ(frame.size(), kStride * 48);
  for (uint32_t row = 0; row < 48; ++row) {
    SCOPED_TRACE(row);
    const auto begin = frame.begin() + row * kStride;
    const auto pixelsEnd = begin + 66 * 3;
    if (row < 24) {
      EXPECT_LE(*std::max_element(begin, pixelsEnd), kDarkest);
    } else {
      EXPECT_GE(*std::min_element(begin, pixelsEnd), kBrightest);
    }
    EXPECT_EQ(pixelsEnd[0], 0);
    EXPECT_EQ(pixelsEnd[1], 0);
  }
  // A buffer one byte short of stride times height must be refused.
  std::vector<uint8_t> shortBuffer(frame.size() - 1);
  EXPECT_FALSE(reader->GetFrame(0, static_cast<uint32_t>(shortBuffer.size()), shortBuffer.data()));
}

TEST_F(MPFFmpeg, ColoursComeOutBlueGreenRed) {
  const fs::path movie = MakeLossless("red.avi", "color=red:size=64x48:rate=10:duration=1");
  PluginReader reader;
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->Open(movie.c_str()), kMoviePluginOk);
  bool ok = false;
  const std::vector<uint8_t> frame = Frame(reader, 0, &ok);
  ASSERT_TRUE(ok);
  // At width 64 a row is 192 bytes with no padding, so stepping by three from zero stays on pixel
  // boundaries: blue, then green, then red.
  for (size_t i = 0; i < frame.size(); i += 3) {
    ASSERT_LE(frame[i], 16) << i;
    ASSERT_LE(frame[i + 1], 16) << i;
    ASSERT_GE(frame[i + 2], 235) << i;
  }
}

// Three refusals: a text file, a path that does not exist, and a sound-only file. After each one
// the reader must show no frame size and no streams. Stderr is captured to prove the plug-in
// prints nothing.
TEST_F(MPFFmpeg, OpenResultsTellWhyAFileIsRefused) {
  const fs::path text = Dir("movies") / "notes.txt";
  std::ofstream(text) << "not a movie at all\n";
  const fs::path wav =
      MakeMovie("tone.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-t", "1"});
  const struct {
    fs::path path;
    int32_t expected;
  } cases[] = {
      {text, kMoviePluginNotHandled},
      {Dir("movies") / "missing.mpg", kMoviePluginCannotRead},
      {wav, kMoviePluginNoVideo},
  };
  PluginReader reader;
  ASSERT_TRUE(reader);
  testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    EXPECT_EQ(reader->Open(c.path.c_str()), c.expected) << c.path;
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_FALSE(reader->GetFrameSize(&width, &height));
    EXPECT_EQ(reader->GetStreamCount(), 0);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The MPEG-2 stream with the picture size of its sequence headers from the
// first-th on set to width x height: the 12-bit fields of each header and
// the two high bits of each in its sequence extension.
std::vector<uint8_t> DeclaringSize(std::vector<uint8_t> bytes, size_t first, uint16_t width,
                                   uint16_t height) {
  // Scans for 00 00 01 start codes. The header's width and height are three bytes after the code's
  // ID byte: 12 bits of width, then 12 of height. For example, 1280 x 720 (0x500, 0x2D0) writes
  // 0x50, 0x02 and 0xD0.
  constexpr uint8_t kSequenceHeader = 0xB3;
  constexpr uint8_t kExtension = 0xB5;
  constexpr uint8_t kSequenceExtensionId = 1;
  size_t headers = 0;
  bool patching = false;
  // The bound at + 8 keeps field[0] to field[2], at at+4 to at+6, inside the buffer.
  for (size_t at = 0; at + 8 <= bytes.size(); ++at) {
    if (bytes[at] != 0 || bytes[at + 1] != 0 || bytes[at + 2] != 1) {
      continue;
    }
    uint8_t* field = &bytes[at + 4];
    if (bytes[at + 3] == kSequenceHeader) {
      // Headers are counted from zero, so first = 1 leaves the first header as made. Patching
      // stays on after the first-th header, so every later header and the extensions that follow
      // it change too.
      patching = headers++ >= first;
      if (patching) {
        field[0] = static_cast<uint8_t>(width >> 4);
        field[1] = static_cast<uint8_t>(((width & 0xF) << 4) | ((height >> 8) & 0xF));
        field[2] = static_cast<uint8_t>(height);
      }
    } else if (bytes[at + 3] == kExtension && patching && (field[0] >> 4) == kSequenceExtensionId) {
      // The extension's bits 15-16 and 17-18, counted from its first byte.
      field[1] = static_cast<uint8_t>((field[1] & ~1u) | ((width >> 13) & 1));
      field[2] = static_cast<uint8_t>((field[2] & 0x1F) | (((width >> 12) & 1) << 7) |
                                      (((height >> 12) & 3) << 5));
    }
  }
  return bytes;
}

// A header that claims a frame its file's bytes could not fill is refused
// at the open; a size that grows past the bound later in the file is
// refused by the decoder. Either way the reads stay small. The bound is the
// picture readers' budget: a small file may claim a frame its floor holds.
TEST_F(MPFFmpeg, AFrameLargerThanItsFileCouldHoldCostsOnlyItsBytes) {
  // A cap on the memory the reads may add, checked against the measured growth.
  constexpr uint64_t kMostHeld = uint64_t{100} << 20;
  const fs::path one = MakeMovie("one.mpg", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25",
                                             "-frames:v", "1", "-c:v", "mpeg2video", "-f", "mpeg"});
  const fs::path fourteen =
      MakeMovie("fourteen.mpg", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25",
                                 "-frames:v", "14", "-c:v", "mpeg2video", "-g", "6", "-bf", "0",
                                 "-f", "mpeg"});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t opened;
    int32_t width = 160;
    int32_t height = 120;
  };
  const Case cases[] = {
      {"as made", ReadBytes(one), kMoviePluginOk},
      {"declaring 1280 x 720", DeclaringSize(ReadBytes(one), 0, 1280, 720), kMoviePluginOk, 1280,
       720},
      {"declaring 8000 x 8000", DeclaringSize(ReadBytes(one), 0, 8000, 8000), kMoviePluginNoVideo},
      {"growing to 10000 x 7000 at its second header",
       DeclaringSize(ReadBytes(fourteen), 1, 10000, 7000), kMoviePluginOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Keeps every crafted file small, so its budget is little more than the floor.
    ASSERT_LT(c.bytes.size(), size_t{64} << 10);
    const fs::path movie = Dir("movies") / "crafted.mpg";
    std::ofstream(movie, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()),
               static_cast<std::streamsize>(c.bytes.size()));
    struct Outcome {
      int32_t opened;
      int32_t width;
      int32_t height;
    };
    // An empty result means the reads did not end. growth is the memory the reads added, checked
    // against kMostHeld.
    const auto measured = RunMeasured<Outcome>([&movie] {
      Outcome outcome{};
      PluginReader reader;
      // -1 marks a plug-in that failed to load and matches no expected code.
      outcome.opened = reader ? reader->Open(movie.c_str()) : -1;
      if (outcome.opened == kMoviePluginOk &&
          reader->GetFrameSize(&outcome.width, &outcome.height)) {
        // The -g 6 option makes groups of six frames, 0.24 s each at 25 frames a second, so 0.3 s
        // and 0.5 s fall in later groups, past the second sequence header.
        for (const int64_t position : {0, 300000, 500000}) {
          bool ok = false;
          Frame(reader, position, &ok);
        }
      }
      return outcome;
    });
    ASSERT_TRUE(measured.has_value()) << "the reads did not end";
    EXPECT_EQ(measured->value.opened, c.opened);
    EXPECT_LT(measured->growth, kMostHeld);
    if (c.opened == kMoviePluginOk) {
      // The growing case must still report the first header's 160 x 120.
      EXPECT_EQ(measured->value.width, c.width);
      EXPECT_EQ(measured->value.height, c.height);
    }
  }
}

TEST_F(MPFFmpeg, CutMovieFailsCleanlyAndQuietly) {
  // With the index at the end the cut movie loses it; at the start, the
  // cut loses frames.
  const struct {
    const char* file;
    const char* flags;
  } cases[] = {{"cut.mp4", "+empty_moov"}, {"cutfast.mp4", "+faststart"}};
  PluginReader reader;
  ASSERT_TRUE(reader);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path movie =
        MakeMovie(c.file, {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "2",
                           "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", c.flags});
    // Cutting the file to half its size drops the trailing index of the empty_moov file and the
    // later frames of the faststart one.
    fs::resize_file(movie, fs::file_size(movie) / 2);
    testing::internal::CaptureStderr();
    // The open may succeed or fail. Either way the frame reads, the frame count and the close must
    // write nothing to stderr.
    if (reader->Open(movie.c_str()) == kMoviePluginOk) {
      for (int64_t position : {0, 500000, 1000000, 1900000}) {
        bool ok = false;
        Frame(reader, position, &ok);
      }
      uint32_t count = 0;
      reader->GetProperty(kMovieStreamVideo, kMoviePropVideoFrameCount, kMoviePropertyUInt32,
                          &count);
    }
    // Close is called even when the open failed, and must stay quiet too.
    reader->Close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST_F(MPFFmpeg, ManagerOverThePluginFolderAnswersTheFormatChecker) {
  const XpString folder = XpString::FromUtf8(fs::path(KAVO_MPFFMPEG_PATH).parent_path().string());
  XpMoviePluginManager manager(folder);
  EXPECT_TRUE(manager.IsSupportedType(kMp4));
  EXPECT_TRUE(manager.IsAnalyzableType(kMpeg1));
  EXPECT_FALSE(manager.IsSupportedType(0x20001301));

  // Install returns the hook table it replaced, which is put back right after the query so later
  // tests see the checker unchanged.
  const XpFormatCheckerHooks::Table previous = XpMoviePluginQueries::Install();
  std::vector<XpFormatKind> kinds;
  XpFormatChecker::GetSupportedKinds(kinds, folder);
  XpFormatCheckerHooks::Install(previous);
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), kMpeg1), kinds.end());
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), kMp4), kinds.end());
  EXPECT_EQ(std::find(kinds.begin(), kinds.end(), 0x20000301u), kinds.end());
}

}  // namespace
