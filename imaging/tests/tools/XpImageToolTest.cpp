/*
 * Runs the command-line image tool as a child process through the shell and checks its exit
 * status, what it prints, and which files it leaves. Each test writes its input pictures into a
 * hermetic folder. RunTool then changes into that folder, so relative paths resolve there, and
 * collects either standard output or standard error. The cases cover relative paths, rewrites
 * refused because tags cannot keep their place, and decodes refused for pictures that declare more
 * than their data holds.
 */
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "imaging/geometry/XpRect.h"
#include "imaging/jpeg/XpImageIoJpeg.h"
#include "imaging/tests/jpeg/CraftedJpeg.h"
#include "imaging/tests/jpeg/JpegTestSupport.h"
#include "imaging/tests/jpeg/LosslessTestSupport.h"
#include "platform/testsupport/HermeticTest.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kQuality = 90;
// Whole blocks of 16, so that a lossless turn keeps every pixel.
constexpr int32_t kWidth = 32;
constexpr int32_t kHeight = 16;

struct ToolRun {
  // Stays -1 when the pipe cannot be opened or the tool did not exit normally, so a test comparing
  // it with 0 or 1 fails.
  int status = -1;
  std::string output;
};

// Single quotes keep a path with spaces as one shell word.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

constexpr const char* kStandardOutput = " 2>/dev/null";
// The shell applies redirections left to right: 2>&1 first points standard error at the pipe, then
// >/dev/null sends standard output away, so only error lines are collected.
constexpr const char* kStandardError = " 2>&1 >/dev/null";

// Runs the tool in the working folder and collects one of its streams,
// standard output unless told.
ToolRun RunTool(const fs::path& workingFolder, const std::string& arguments,
                const char* collected = kStandardOutput) {
  const std::string command = "cd " + Quoted(workingFolder.string()) + " && " +
                              Quoted(KAVO_XPIMAGE_PATH) + " " + arguments + collected;
  ToolRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[256];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

using XpImageTool = testsupport::HermeticTest;

TEST_F(XpImageTool, RelativePathsCountFromTheWorkingFolder) {
  const fs::path folder = Dir("pictures");
  fs::create_directories(folder / "sub");
  XpImageIoJpeg writer(kQuality, u"test");
  const auto pixmap = SolidBGR(kWidth, kHeight, 10, 20, 30);
  ASSERT_EQ(writer.WriteToPath(pixmap.get(), XpSharedPtr<XpTiffTagManager>(),
                               PathText(folder / "picture.jpg"), nullptr, XpRect(), false, false),
            kXpOk);
  struct Case {
    std::string arguments;
    std::string printed;
    // A file the command writes, relative to the working folder; empty for
    // none.
    std::string written;
  };
  // Paths with ./ and .. resolve from the working folder. Transform 5 turns the 32 by 16 picture,
  // and the later info reads 16 by 32 from the file it wrote.
  const Case cases[] = {
      {"info picture.jpg", "32 x 16", ""},
      {"info ./sub/../picture.jpg", "32 x 16", ""},
      {"decode picture.jpg sub/decoded.jpg", "32 x 16", "sub/decoded.jpg"},
      {"transform picture.jpg turned.jpg 5", "", "turned.jpg"},
      {"info turned.jpg", "16 x 32", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun run = RunTool(folder, c.arguments);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(c.printed), std::string::npos) << run.output;
    if (!c.written.empty()) {
      EXPECT_TRUE(fs::is_regular_file(folder / c.written));
    }
  }
  // An answer that cannot be written is a failure.
  EXPECT_EQ(RunTool(folder, "info picture.jpg >/dev/full").status, 1);
}

// An Intel-order TIFF block: IFD 0 with the Exif IFD, whose maker note of
// 8 bytes lies over the TIFF header, a place no rebuilt block can keep.
std::vector<uint8_t> MakerNoteOverHeaderPayload() {
  // Offsets count from the first 'I'. IFD 0 at 8 holds a 2-byte count, one 12-byte entry and a
  // 4-byte next offset, so the Exif IFD starts at 8 + 18 = 26.
  return {'E',  'x', 'i', 'f', 0, 0,
          // Header, IFD 0 at 8.
          'I',  'I', 42,  0,   8, 0, 0, 0,
          // IFD 0: ExifIFDPointer (34665, LONG) = 26.
          1,    0,   0x69, 0x87, 4, 0, 1, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0,
          // Exif IFD: MakerNote (37500, UNDEFINED), 8 bytes at 0.
          1,    0,   0x7C, 0x92, 7, 0, 8, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0};
}

TEST_F(XpImageTool, ARefusedRewriteSaysWhy) {
  const fs::path folder = Dir("pictures");
  fs::create_directories(folder);
  // The payload goes into an APP1 segment (marker 0xE1) of a 64 by 48 frame with 4:2:2 sampling.
  const std::vector<uint8_t> pinned =
      WithSegments(BuildSampledFrame(64, 48, Sampling::k422),
                   {JpegSegment{0xE1, 0, MakerNoteOverHeaderPayload()}});
  WriteBytes(folder / "pinned.jpg", pinned);
  // Not whole blocks: a turn is refused for another reason.
  WriteBytes(folder / "partial.jpg", BuildSampledFrame(40, 20, Sampling::k422));
  // The value of maker-note tag 0x2001 runs past the end of the file.
  ExifPicture cut;
  cut.previewSize = 3000;
  cut.previewShortBy = 1;
  WriteBytes(folder / "cut.jpg", BuildExifJpeg(cut));
  XpImageIoJpeg reader;
  const XpSharedPtr<XpTiffTagManager> cutTags =
      reader.ReadTagsFromPath(PathText(folder / "cut.jpg"));
  ASSERT_TRUE(cutTags);
  // The expected line reuses the reader's own wording of the unkept entry, after checking that it
  // names tag 0x2001 and the overrun.
  const std::string unkept = cutTags->DescribeUnkeptEntry();
  EXPECT_EQ(unkept.rfind("tag 0x2001 of the IFD at offset ", 0), 0u) << unkept;
  EXPECT_NE(unkept.find(": its value runs past the end of the file"), std::string::npos);
  const std::string cutLine = ": " + unkept + ", so the file is not rewritten";
  const std::string makerNote =
      ": the maker note cannot stay at its place, so the file is not rewritten";
  struct Case {
    std::string arguments;
    std::string line;
  };
  // For partial.jpg only the code is printed, with no reason. Every case must exit 1, leave no
  // out.jpg, and leave pinned.jpg unchanged.
  const Case cases[] = {
      {"transform pinned.jpg out.jpg 5", "xpimage: transform failed: 0x8605" + makerNote},
      {"transform pinned.jpg out.jpg 0 --apply-orientation",
       "xpimage: transform failed: 0x8605" + makerNote},
      {"set-maker-2002 pinned.jpg 7", "xpimage: set-maker-2002 failed: 0x8605" + makerNote},
      {"transform partial.jpg out.jpg 5", "xpimage: transform failed: 0x8605"},
      {"transform cut.jpg out.jpg 5", "xpimage: transform failed: 0x8603" + cutLine},
      {"set-maker-2002 cut.jpg 7", "xpimage: set-maker-2002 failed: 0x8603" + cutLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun run = RunTool(folder, c.arguments, kStandardError);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, c.line + "\n");
    EXPECT_FALSE(fs::exists(folder / "out.jpg"));
    EXPECT_EQ(ReadBytes(folder / "pinned.jpg"), pinned);
  }
}

// A picture the reader refuses is told with why, in words.
TEST_F(XpImageTool, ARefusedDecodeSaysWhy) {
  const fs::path folder = Dir("refused");
  fs::create_directories(folder);
  CraftOptions progressive;
  progressive.scans = CraftScans::kProgressive;
  CraftOptions manyScans;
  manyScans.scans = CraftScans::kRefinedTwice;
  // claim.jpg is progressive and declares 16000 by 16000, scans.jpg refines twice, and huge.jpg
  // declares 65500 by 65500. Each must exit 1 with its one error line and no output file.
  WriteBytes(folder / "claim.jpg", CraftDeclaring(CraftJpeg(progressive), 16000, 16000));
  WriteBytes(folder / "scans.jpg", CraftJpeg(manyScans));
  WriteBytes(folder / "huge.jpg", CraftDeclaring(CraftJpeg(CraftOptions()), 65500, 65500));
  struct Case {
    std::string arguments;
    std::string line;
  };
  const Case cases[] = {
      {"decode claim.jpg out.jpg",
       "xpimage: decode failed: 0x8602: its frame holds more than its data pays for"},
      {"decode scans.jpg out.jpg",
       "xpimage: decode failed: 0x8602: its scans cost more work than its data pays for"},
      {"decode huge.jpg out.jpg",
       "xpimage: decode failed: 0x8401: its frame is larger than a picture may be"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun run = RunTool(folder, c.arguments, kStandardError);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, c.line + "\n");
    EXPECT_FALSE(fs::exists(folder / "out.jpg"));
  }
}

}  // namespace
