/*
 * Drives MovieExtractServer from a second thread over two Unix socket pairs: it feeds the server
 * byte-encoded requests and parses what it writes back. A scripted TestReader answers in place of
 * a plugin reader. The fixture's Open hands that reader to the server's opener and records each
 * path and kind, and the reader records its own calls, so tests check both the replies and which
 * reader methods ran. Each Converse runs one whole server on fresh sockets, while the reader and
 * the open record persist across calls within a test until reset.
 */
#include "moviethumb/MovieExtractServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "imaging/movie/XpImageIoMovieInternal.h"
#include "imaging/pixmap/XpPixmapAllocationHook.h"
#include "moviethumb/tests/MovieServerTestSupport.h"
#include "platform/testsupport/HermeticTest.h"

namespace moviethumb_test {
namespace {

// A reader whose answers the test sets; it records every call by name.
class TestReader final : public IMoviePluginReader {
 public:
  void Release() override {}
  int32_t Open(const char*) override { return 0; }
  bool Prepare(int32_t mode, bool flag) override {
    calls.push_back("Prepare " + std::to_string(mode) + " " + std::to_string(flag ? 1 : 0));
    return prepareResult;
  }
  // Fills a frame stored bottom row first, which the server flips. Blue is the column, green is
  // the row counted from the top of the picture, red is the position mod 256, and row padding is
  // zeroed, so the reply's bytes show both orientation and the position asked for.
  bool GetFrame(int64_t position, uint32_t bufferSize, void* buffer) override {
    calls.push_back("GetFrame");
    const size_t stride = RowBytes(frameWidth);
    if (!frameResult || bufferSize < stride * static_cast<size_t>(frameHeight)) return false;
    auto* bytes = static_cast<uint8_t*>(buffer);
    std::memset(bytes, 0, stride * static_cast<size_t>(frameHeight));
    for (int32_t y = 0; y < frameHeight; ++y) {
      uint8_t* row = bytes + static_cast<size_t>(frameHeight - 1 - y) * stride;  // bottom row first
      for (int32_t x = 0; x < frameWidth; ++x) {
        row[x * 3] = static_cast<uint8_t>(x & 0xFF);
        row[x * 3 + 1] = static_cast<uint8_t>(y & 0xFF);
        row[x * 3 + 2] = static_cast<uint8_t>(position % 256);
      }
    }
    return true;
  }
  // With keepAspect set, it answers true without writing, so the server's own default ratio stays
  // in place.
  bool GetAspectRatio(uint32_t* x, uint32_t* y) override {
    calls.push_back("GetAspectRatio");
    if (!aspectResult) return false;
    if (!keepAspect) {
      *x = aspectX;
      *y = aspectY;
    }
    return true;
  }
  // Without a display size, the server falls back to the frame size.
  bool GetDisplaySize(int32_t* w, int32_t* h) override {
    if (!display) return false;
    *w = display->first;
    *h = display->second;
    return true;
  }
  bool GetFrameSize(int32_t* w, int32_t* h) override {
    *w = frameWidth;
    *h = frameHeight;
    return true;
  }
  int32_t GetStreamCount() override { return streams; }
  // Answers two entries with fixed values, one of 8 bytes and one of 4 bytes holding the frame
  // width. Every other entry gets 0x1003 as its status.
  int32_t GetProperty(int32_t stream, int32_t id, int32_t kind, void* value) override {
    calls.push_back("GetProperty " + std::to_string(stream) + " " + std::to_string(id) + " " +
                    std::to_string(kind));
    if (stream == -1 && id == 0x10002 && kind == 4) {
      const uint64_t time = 0x0102030405060708ULL;
      std::memcpy(value, &time, sizeof(time));
      return 0;
    }
    if (stream == 0 && id == 0x20001 && kind == 1) {
      const int32_t width = frameWidth;
      std::memcpy(value, &width, sizeof(width));
      return 0;
    }
    return 0x1003;
  }
  void Close() override { calls.push_back("Close"); }

  // The defaults give a 1440 x 1080 frame at 4:3, every call succeeding, and one stream.
  int32_t frameWidth = 1440;
  int32_t frameHeight = 1080;
  std::optional<std::pair<int32_t, int32_t>> display;
  uint32_t aspectX = 4;
  uint32_t aspectY = 3;
  bool aspectResult = true;
  bool keepAspect = false;
  bool prepareResult = true;
  bool frameResult = true;
  int32_t streams = 1;
  std::vector<std::string> calls;
};

struct Conversation {
  Bytes replies;
  MovieServerEnd end = MovieServerEnd::kQuit;
  std::string failure;
  // Bytes the server left unread in its input.
  Bytes unread;
};

class MovieExtractServerFixture : public testsupport::HermeticTest {
 protected:
  void SetUp() override {
    HermeticTest::SetUp();
    // With SIGPIPE ignored, a write to a socket whose reading end is closed returns an error that
    // the server can report, rather than ending the test process; TearDown restores the old
    // handler.
    previousPipe_ = ::signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override {
    ::signal(SIGPIPE, previousPipe_);
    HermeticTest::TearDown();
  }

  // Every open gets openResult and, on success, the reader.
  int32_t Open(const XpString& path, XpFormatKind kind, IMoviePluginReader** out) {
    // The handed-out reader is the fixture's member, so its settings and recorded calls outlive
    // each conversation; tests reset them with TestReader() or calls.clear().
    opens.push_back({path, kind});
    *out = openResult == 0 ? &reader : nullptr;
    return openResult;
  }

  // Sends requests, then closes the sending side (unless keepOpen), runs the
  // server over two socket pairs and collects what it wrote. With
  // closeReplies the test's reading end is closed before the server runs.
  Conversation Converse(const Bytes& requests, bool closeReplies = false) {
    int in[2];
    int out[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in), 0);
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out), 0);
    // All requests are written before the server starts, and SHUT_WR then gives it end of input
    // once they are read. A run without a quit therefore ends with kEndOfInput.
    EXPECT_TRUE(XpMoviePipeWriteAll(in[0], requests.data(), requests.size()));
    ::shutdown(in[0], SHUT_WR);
    if (closeReplies) ::close(out[0]);
    Conversation conversation;
    std::thread server([&] {
      MovieExtractServer instance(in[1], out[1],
                                  [this](const XpString& p, XpFormatKind k, IMoviePluginReader** r) {
                                    return Open(p, k, r);
                                  });
      conversation.end = instance.Run();
      conversation.failure = instance.GetFailure();
      ::shutdown(out[1], SHUT_WR);
    });
    // The server thread shuts down its writing side when Run returns, so this loop reads until
    // that end of file.
    if (!closeReplies) {
      uint8_t piece[4096];
      for (;;) {
        const ssize_t got = ::read(out[0], piece, sizeof(piece));
        if (got <= 0) break;
        Append(conversation.replies, piece, static_cast<size_t>(got));
      }
    }
    // Only after the join is the input drained, without blocking, to count what Run left unread,
    // such as tokens that follow a quit.
    server.join();
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    uint8_t piece[1024];
    ssize_t got = 0;
    while ((got = ::read(in[1], piece, sizeof(piece))) > 0) {
      Append(conversation.unread, piece, static_cast<size_t>(got));
    }
    ::close(in[0]);
    ::close(in[1]);
    if (!closeReplies) ::close(out[0]);
    ::close(out[1]);
    return conversation;
  }

  // One frame request after a successful open.
  Reply Frame(int32_t width, int32_t height, uint8_t keepAspect, uint8_t prepare = 0,
              int64_t position = 0) {
    // An open gives no reply and quit ends the run, so the frame's answer is the only reply
    // expected.
    const Conversation c =
        Converse(Concat({OpenRequest(u"/m.mp4"), FrameRequest(position, width, height, keepAspect, prepare),
                         TokenRequest(MovieToken::kQuit)}));
    EXPECT_EQ(c.end, MovieServerEnd::kQuit);
    const std::vector<Reply> replies = ParseReplies(c.replies);
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? Reply() : replies[0];
  }

  TestReader reader;
  int32_t openResult = 0;
  std::vector<std::pair<XpString, XpFormatKind>> opens;

 private:
  void (*previousPipe_)(int) = SIG_DFL;
};

using MovieExtractServer = MovieExtractServerFixture;

TEST_F(MovieExtractServer, FrameSizesFollowTheRequestTheDisplaySizeAndTheAspect) {
  struct Row {
    const char* name;
    int32_t frameWidth, frameHeight;
    int32_t w, h;
    uint8_t keep;
    std::optional<std::pair<int32_t, int32_t>> display;
    uint32_t ax, ay;
    MovieFrameHeader expected;
  };
  // Each row traces TargetSize. In "wide display at a wide aspect", widthAtAspect is 480 * 16 / 9
  // = 853, so the 60000-wide display is cut to min(60000, max(720, 853)) = 853. The 853 * 3 = 2559
  // bytes round up to a 2560-byte row, giving 2560 * 480 = 1228800.
  const Row rows[] = {
      {"fit 160 at 16:9", 1440, 1080, 160, 160, 0, std::nullopt, 16, 9, {160, 90, 43200, 16, 9}},
      {"display, keep", 1440, 1080, 0, 0, 1, std::pair{720, 480}, 4, 3, {640, 480, 921600, 4, 3}},
      {"display", 1440, 1080, 0, 0, 0, std::pair{720, 480}, 4, 3, {720, 480, 1036800, 4, 3}},
      {"frame, keep", 1440, 1080, 0, 0, 1, std::nullopt, 16, 9, {1920, 1080, 6220800, 16, 9}},
      {"small frame", 5, 3, 0, 0, 0, std::nullopt, 4, 3, {5, 3, 48, 4, 3}},
      {"keep plays no part with a size", 1440, 1080, 160, 160, 1, std::nullopt, 16, 9,
       {160, 90, 43200, 16, 9}},
      {"tall display, keep", 320, 240, 0, 0, 1, std::pair{64, 17408}, 4, 3,
       {320, 240, 230400, 4, 3}},
      {"tall display", 320, 240, 0, 0, 0, std::pair{64, 17408}, 4, 3, {64, 240, 46080, 4, 3}},
      {"wide display", 320, 240, 0, 0, 0, std::pair{60000, 240}, 4, 3, {320, 240, 230400, 4, 3}},
      {"wide display at a wide aspect", 720, 480, 0, 0, 0, std::pair{60000, 480}, 16, 9,
       {853, 480, 1228800, 16, 9}},
      {"anamorphic display", 720, 480, 0, 0, 0, std::pair{853, 480}, 16, 9,
       {853, 480, 1228800, 16, 9}},
  };
  // In "tall display, keep", the display's 17408 height at 4:3 would be 23210 wide, but both sides
  // are held to the frame at its aspect, 320 x 240. Without keep, the width 64 stands and the
  // height is cut to 240.
  for (const Row& row : rows) {
    reader.frameWidth = row.frameWidth;
    reader.frameHeight = row.frameHeight;
    reader.display = row.display;
    reader.aspectX = row.ax;
    reader.aspectY = row.ay;
    // Position 300 reaches the test reader, which stores it as red 300 mod 256 = 44 in every
    // pixel.
    const Reply reply = Frame(row.w, row.h, row.keep, 0, 300);
    ASSERT_EQ(reply.token, MovieToken::kFrame) << row.name;
    EXPECT_EQ(reply.header.width, row.expected.width) << row.name;
    EXPECT_EQ(reply.header.height, row.expected.height) << row.name;
    EXPECT_EQ(reply.header.byteCount, row.expected.byteCount) << row.name;
    EXPECT_EQ(reply.header.aspectX, row.expected.aspectX) << row.name;
    EXPECT_EQ(reply.header.aspectY, row.expected.aspectY) << row.name;
    EXPECT_EQ(reply.body, ExpectedPixels(row.frameWidth, row.frameHeight, 300, row.expected.width,
                                         row.expected.height))
        << row.name;
  }
}

TEST_F(MovieExtractServer, RowsArriveTopDownWithZeroPadding) {
  reader.frameWidth = 5;
  reader.frameHeight = 3;
  // A 5-pixel row is 15 bytes, padded to 16 by the 4-byte row alignment, so 3 rows make 48 bytes
  // and byte 15 of each row is padding. Position 258 gives red 258 mod 256 = 2.
  const Reply reply = Frame(0, 0, 0, 0, 258);
  ASSERT_EQ(reply.token, MovieToken::kFrame);
  ASSERT_EQ(reply.body.size(), 48u);
  for (size_t row = 0; row < 3; ++row) {
    EXPECT_EQ(reply.body[row * 16 + 1], row) << row;  // G is the row from the top
    EXPECT_EQ(reply.body[row * 16 + 2], 2) << row;    // R is the position mod 256
    EXPECT_EQ(reply.body[row * 16 + 15], 0) << row;
  }
}

TEST_F(MovieExtractServer, UnusableSizesAndReaderFailuresAnswerError) {
  struct Row {
    const char* name;
    int32_t frameWidth, frameHeight;
    int32_t w, h;
    uint32_t ax, ay;
    bool aspectResult;
    bool frameResult;
    bool getFrameCalled;
  };
  // "height fits to 0" fits 1 x 1000 to 16:9 as height 1 * 9 / 16 = 0, which FitsReply refuses.
  // "frame buffer beyond uint32" needs 196608 * 30000 bytes, over the uint32 range, and is refused
  // before the aspect is asked. Only "frame fails" gets as far as GetFrame.
  const Row rows[] = {
      {"height fits to 0", 1440, 1080, 1, 1000, 16, 9, true, true, false},
      {"width fits to 0", 1440, 1080, 1000, 1, 9, 16, true, true, false},
      {"negative width", 1440, 1080, -1, 100, 4, 3, true, true, false},
      {"negative height", 1440, 1080, 100, -5, 4, 3, true, true, false},
      {"beyond the header", 1440, 1080, 70000, 70000, 4, 3, true, true, false},
      {"byte count beyond int32", 1440, 1080, 40000, 60000, 2, 3, true, true, false},
      {"aspect fails", 1440, 1080, 0, 0, 4, 3, false, true, false},
      {"aspect 0:9", 1440, 1080, 0, 0, 0, 9, true, true, false},
      {"aspect 4:0", 1440, 1080, 0, 0, 4, 0, true, true, false},
      {"frame fails", 64, 48, 0, 0, 4, 3, true, false, true},
      {"frame buffer beyond uint32", 65536, 30000, 100, 100, 4, 3, true, true, false},
      {"frame size 0", 0, 48, 0, 0, 4, 3, true, true, false},
  };
  for (const Row& row : rows) {
    // Each row gets a fresh reader, since earlier rows change its flags and calls.
    reader = TestReader();
    reader.frameWidth = row.frameWidth;
    reader.frameHeight = row.frameHeight;
    reader.aspectX = row.ax;
    reader.aspectY = row.ay;
    reader.aspectResult = row.aspectResult;
    reader.frameResult = row.frameResult;
    const Reply reply = Frame(row.w, row.h, 0);
    EXPECT_EQ(reply.token, MovieToken::kError) << row.name;
    const bool called =
        std::find(reader.calls.begin(), reader.calls.end(), "GetFrame") != reader.calls.end();
    EXPECT_EQ(called, row.getFrameCalled) << row.name;
  }
}

// A frame shown at its aspect grows at most fourfold: a half-width PAL
// frame at 4:3 is sent widened, a frame a few pixels wide declared at a
// wide aspect is refused before any frame is read.
TEST_F(MovieExtractServer, AFrameShownAtItsAspectGrowsAtMostFourfold) {
  // At 4:3, a 576-high frame is 768 wide; 768 * 576 is well under four times 352 * 576, so the
  // frame is sent widened.
  reader.frameWidth = 352;
  reader.frameHeight = 576;
  const Reply halfWidth = Frame(0, 0, 1);
  ASSERT_EQ(halfWidth.token, MovieToken::kFrame);
  EXPECT_EQ(halfWidth.header.width, 768);
  EXPECT_EQ(halfWidth.header.height, 576);

  reader = TestReader();
  // At 221:100, the 16000-high frame would be 35360 wide, far over four times 16 * 16000 pixels.
  reader.frameWidth = 16;
  reader.frameHeight = 16000;
  reader.aspectX = 221;
  reader.aspectY = 100;
  EXPECT_EQ(Frame(0, 0, 1).token, MovieToken::kError);
  EXPECT_EQ(std::find(reader.calls.begin(), reader.calls.end(), "GetFrame"), reader.calls.end());
}

TEST_F(MovieExtractServer, AspectKeptWhenTheReaderWritesNothing) {
  reader.frameWidth = 8;
  reader.frameHeight = 6;
  reader.aspectX = 16;
  reader.aspectY = 9;
  // This keepAspect is the reader's flag, not the request's. The reader reports success without
  // writing a ratio, so the header carries the server's 4:3 default rather than 16:9.
  reader.keepAspect = true;
  const Reply reply = Frame(0, 0, 0);
  ASSERT_EQ(reply.token, MovieToken::kFrame);
  EXPECT_EQ(reply.header.aspectX, 4);
  EXPECT_EQ(reply.header.aspectY, 3);
}

TEST_F(MovieExtractServer, PrepareIsAlwaysCalledAndCountsOnlyWhenAsked) {
  reader.frameWidth = 8;
  reader.frameHeight = 6;
  // A false Prepare result fails the request only when the request asked for preparing.
  reader.prepareResult = false;
  EXPECT_EQ(Frame(0, 0, 0, 1).token, MovieToken::kError);
  EXPECT_EQ(reader.calls.front(), "Prepare 512 1");
  reader.calls.clear();
  EXPECT_EQ(Frame(0, 0, 0, 0).token, MovieToken::kFrame);
  EXPECT_EQ(reader.calls.front(), "Prepare 512 0");
}

TEST_F(MovieExtractServer, FailedPixmapAllocationsAnswerError) {
  reader.frameWidth = 8;
  reader.frameHeight = 6;
  // Asking for 4 x 3 from an 8 x 6 frame makes the resize run, so all three allocations are
  // reached. The final request, with no failure injected, shows that each error came from the
  // injected failure.
  for (int32_t n = 1; n <= 3; ++n) {
    XpScopedPixmapAllocationFailure failure(n);
    // 1: the frame, 2: the upright copy, 3: the resize.
    EXPECT_EQ(Frame(4, 3, 0).token, MovieToken::kError) << n;
  }
  EXPECT_EQ(Frame(4, 3, 0).token, MovieToken::kFrame);
}

TEST_F(MovieExtractServer, PropertyBlockAsksEveryEntryInTableOrder) {
  // No frame is needed: the properties reply is its token followed by the fixed-size block.
  const Conversation c = Converse(Concat(
      {OpenRequest(u"/m.mp4"), TokenRequest(MovieToken::kProperties), TokenRequest(MovieToken::kQuit)}));
  const std::vector<Reply> replies = ParseReplies(c.replies);
  ASSERT_EQ(replies.size(), 1u);
  ASSERT_EQ(replies[0].token, MovieToken::kProperties);
  ASSERT_EQ(c.replies.size(), kMovieTokenBytes + MoviePropertyBlock::kBytes);
  const Bytes& block = replies[0].body;
  std::vector<std::string> expected;
  for (const MoviePropertyEntry& e : MoviePropertyBlock::Entries()) {
    expected.push_back("GetProperty " + std::to_string(e.stream) + " " + std::to_string(e.id) + " " +
                       std::to_string(e.type));
  }
  expected.push_back("Close");  // the server closes the open movie as it ends
  EXPECT_EQ(reader.calls, expected);
  EXPECT_EQ(block[0], 1);  // stream count
  // The checked ranges hold the statuses and values the test reader gave, at their places in the
  // block.
  EXPECT_EQ(Bytes(block.begin() + 12, block.begin() + 16), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(Bytes(block.begin() + 16, block.begin() + 24), (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(Bytes(block.begin() + 24, block.begin() + 32), (Bytes{0, 0, 0, 0, 0xA0, 5, 0, 0}));
  EXPECT_EQ(Bytes(block.begin() + 84, block.begin() + 88), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(Bytes(block.begin() + 4, block.begin() + 8), (Bytes{3, 0x10, 0, 0}));
}

TEST_F(MovieExtractServer, RepliesWithoutAMovieFollowTheLastOpenResult) {
  struct Row {
    std::optional<int32_t> openResult;  // none: no open at all
    MovieToken expected;
  };
  // The two results that SendNoMovie counts as refusals answer kBad. Any other failed open, or no
  // open at all, answers kError.
  const Row rows[] = {
      {std::nullopt, MovieToken::kError}, {0x1000, MovieToken::kBad}, {0x1001, MovieToken::kBad},
      {7, MovieToken::kError},            {0x1002, MovieToken::kError},
  };
  for (const Row& row : rows) {
    openResult = row.openResult.value_or(0);
    Bytes requests = row.openResult ? OpenRequest(u"/m.mp4") : Bytes();
    // The frame request's body is read even without a movie, so the properties token after it is
    // still decoded. Each request gets one bare token with no body.
    requests = Concat({requests, FrameRequest(0, 0, 0, 0), TokenRequest(MovieToken::kProperties)});
    // A later successful open clears it.
    const Conversation c = Converse(requests);
    const std::vector<Reply> replies = ParseReplies(c.replies);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].token, row.expected);
    EXPECT_EQ(replies[1].token, row.expected);
    EXPECT_EQ(c.replies.size(), 2 * kMovieTokenBytes);
    EXPECT_EQ(c.end, MovieServerEnd::kEndOfInput);
  }
  openResult = 0;
  reader.frameWidth = 8;
  reader.frameHeight = 6;
  const Conversation c = Converse(Concat({OpenRequest(u"/m.mp4"), TokenRequest(MovieToken::kProperties)}));
  EXPECT_EQ(ParseReplies(c.replies).at(0).token, MovieToken::kProperties);
}

TEST_F(MovieExtractServer, OpenClosesTheOpenMovieAndPassesPathAndKind) {
  // The second open closes the first movie and the first close closes the second, while the last
  // close finds no movie. That gives exactly two Close calls, and no request here is answered.
  const Conversation c = Converse(Concat({OpenRequest(u"/a.mp4", 0x20001100), OpenRequest(u"/b\u00e9.mp4"),
                                          TokenRequest(MovieToken::kClose), TokenRequest(MovieToken::kClose)}));
  EXPECT_TRUE(c.replies.empty());
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[0].first, XpString(u"/a.mp4"));
  EXPECT_EQ(opens[0].second, 0x20001100u);
  EXPECT_EQ(opens[1].first, XpString(u"/b\u00e9.mp4"));
  EXPECT_EQ(opens[1].second, 0x01000000u);
  EXPECT_EQ(reader.calls, (std::vector<std::string>{"Close", "Close"}));
}

TEST_F(MovieExtractServer, ConversationsEndCleanlyOrBroken) {
  // Path lengths 260 and -1 are refused after the header is read, leaving the 10 bytes of "/path"
  // unread.
  Bytes longOpen = TokenRequest(MovieToken::kOpen);
  AppendInt32(longOpen, 0x01000000);
  AppendInt32(longOpen, 260);
  AppendText(longOpen, u"/path");
  Bytes negativeOpen = TokenRequest(MovieToken::kOpen);
  AppendInt32(negativeOpen, 0x01000000);
  AppendInt32(negativeOpen, -1);
  AppendText(negativeOpen, u"/path");
  // An unknown letter, a reply token or other brackets are not accepted from a client, and any of
  // them breaks the run.
  Bytes unknown;
  AppendText(unknown, u"<X>");
  Bytes square;
  AppendText(square, u"[O]");
  Bytes serverToken;
  AppendText(serverToken, u"<E>");
  // "<L>" and 10 of its 24 bytes.
  Bytes shortFrame = FrameRequest(0, 0, 0, 0);
  shortFrame.resize(kMovieTokenBytes + 10);
  // Two characters fall short of a whole token. A short read that got some bytes is broken, while
  // one that got none is end of input.
  Bytes halfToken;
  AppendText(halfToken, u"<Q");
  struct Row {
    const char* name;
    Bytes requests;
    MovieServerEnd end;
    size_t unread;
  };
  const Row rows[] = {
      {"quit", Concat({TokenRequest(MovieToken::kQuit), TokenRequest(MovieToken::kClose)}),
       MovieServerEnd::kQuit, kMovieTokenBytes},
      {"end of input", TokenRequest(MovieToken::kClose), MovieServerEnd::kEndOfInput, 0},
      {"unknown letter", unknown, MovieServerEnd::kBroken, 0},
      {"a server token", serverToken, MovieServerEnd::kBroken, 0},
      {"square brackets", square, MovieServerEnd::kBroken, 0},
      {"open length 260", longOpen, MovieServerEnd::kBroken, 10},
      {"open length -1", negativeOpen, MovieServerEnd::kBroken, 10},
      {"frame request cut short", shortFrame, MovieServerEnd::kBroken, 0},
      {"token cut short", halfToken, MovieServerEnd::kBroken, 0},
  };
  for (const Row& row : rows) {
    const Conversation c = Converse(row.requests);
    EXPECT_EQ(c.end, row.end) << row.name;
    EXPECT_TRUE(c.replies.empty()) << row.name;
    EXPECT_EQ(c.unread.size(), row.unread) << row.name;
    // Only a broken run records a failure text.
    EXPECT_EQ(c.failure.empty(), row.end != MovieServerEnd::kBroken) << row.name;
  }
  // No request in these rows reaches the opener.
  EXPECT_TRUE(opens.empty());
}

TEST_F(MovieExtractServer, FailedWriteBreaksTheConversation) {
  reader.frameWidth = 8;
  reader.frameHeight = 6;
  // With the reply end closed first, the write of the frame reply fails, which ends Run as broken
  // before the quit token is read.
  const Conversation c = Converse(
      Concat({OpenRequest(u"/m.mp4"), FrameRequest(0, 0, 0, 0), TokenRequest(MovieToken::kQuit)}), true);
  EXPECT_EQ(c.end, MovieServerEnd::kBroken);
  EXPECT_FALSE(c.failure.empty());
  EXPECT_EQ(c.unread.size(), kMovieTokenBytes);  // "<Q>" is never read
}

}  // namespace
}  // namespace moviethumb_test
