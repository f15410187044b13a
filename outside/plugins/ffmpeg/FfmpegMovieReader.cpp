/*
 * Opens a movie file with libavformat, picks its best video stream (and its best audio stream, for
 * properties only), and serves frames and header properties through the plugin reader interface.
 * Open probes the file with a per-frame pixel bound taken from the file's size, then OpenDecoder
 * builds a single-threaded decoder held to the same bound and discards every other stream's
 * packets. GetFrame turns a microsecond position into video time-base ticks, DecodeFrameAt seeks
 * and decodes into best_, and WriteFrame converts best_ to BGR24 rows padded to four bytes, bottom
 * row first. Close resets all per-file state; it runs before each Open and from the destructor,
 * while the packet and frame objects live as long as the reader.
 */
#include "FfmpegMovieReader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <numeric>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "XpReaderByteBudget.h"

namespace {

// The time base of every position and duration the host sees; rescaling to it turns stream ticks
// into microseconds.
constexpr AVRational kMicroseconds = {1, 1000000};
constexpr int64_t kMicrosecondsPerMillisecond = 1000;
constexpr int kScratchAlignment = 32;
constexpr int kFirstLibavError = 4096;  // AVERROR(errno) values lie below it
// What a frame may cost follows the file's bytes, by the picture readers'
// budget (XpReaderHeldBudget). A frame is held about 32 bytes a pixel
// across the decoder's pictures, this reader's copy and the frame server's,
// so a header that claims a frame larger than that claims more than its
// file could hold, and the decoders refuse it.
constexpr uint64_t kHeldPerFramePixel = 32;

// The most pixels a frame of a file of fileBytes bytes may have; the
// budget's floor alone when the size is unknown.
int64_t MaxFramePixels(int64_t fileBytes) {
  // avio_size reports a negative value when the size is unknown, which becomes 0 here.
  const uint64_t bytes = fileBytes > 0 ? static_cast<uint64_t>(fileBytes) : 0;
  return static_cast<int64_t>(XpReaderHeldBudget(bytes) / kHeldPerFramePixel);
}

// Bytes in one 24-bit row, rounded up to a multiple of four: width 5 gives 15 bytes, padded to 16;
// width 4 gives exactly 12.
uint32_t Stride(int32_t width) {
  return (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
}

// An error of the operating system (a missing file, a folder, a read
// failure) as opposed to one of libavformat's own.
bool IsSystemError(int error) {
  // AVERROR(errno) is the negated errno, so a missing file gives a small negative value such as
  // -2; libav's own codes are built from four-character tags and lie far below -4096.
  return error < 0 && -error < kFirstLibavError;
}

template <typename T>
int32_t Put(int32_t kind, int32_t expected, void* value, T answer) {
  if (kind != expected || value == nullptr) {
    return kMoviePluginNoProperty;
  }
  std::memcpy(value, &answer, sizeof answer);
  return kMoviePluginOk;
}

uint32_t ClampToUInt32(int64_t value) {
  if (value < 0) {
    return 0;
  }
  return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

int32_t ClampToInt32(int64_t value) {
  if (value < 0) {
    return 0;
  }
  return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

// "YYYY-MM-DDTHH:MM:SS", optionally followed by fractions and a zone that
// is taken to be UTC, as seconds since 1970.
bool ParseUtcTime(const char* text, uint64_t* seconds) {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  char separator = 0;
  // All seven fields must parse; sscanf stops after the seconds, so any fraction or zone suffix is
  // never read and no zone offset is applied.
  if (std::sscanf(text, "%4d-%2d-%2d%c%2d:%2d:%2d", &year, &month, &day, &separator, &hour,
                  &minute, &second) != 7 ||
      (separator != 'T' && separator != ' ')) {
    return false;
  }
  struct tm parts {};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // timegm reads the fields as UTC; a time before 1970, or its -1 failure result, is refused.
  const time_t value = timegm(&parts);
  if (value < 0) {
    return false;
  }
  *seconds = static_cast<uint64_t>(value);
  return true;
}

int64_t ToMicroseconds(int64_t value, AVRational timeBase) {
  // Rounds to the nearest microsecond: with a 1/90000 time base, 90000 ticks become 1000000.
  return av_rescale_q(value, timeBase, kMicroseconds);
}

AVRational SampleAspect(AVFormatContext* format, AVStream* stream) {
  const AVRational aspect = av_guess_sample_aspect_ratio(format, stream, nullptr);
  // An unknown (zero) or invalid ratio becomes 1:1, so the display width then equals the frame
  // width.
  if (aspect.num <= 0 || aspect.den <= 0) {
    return AVRational{1, 1};
  }
  return aspect;
}

AVRational FrameRate(const AVStream* stream) {
  // r_frame_rate may also be 0/0; every caller checks the result before using it.
  if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0) {
    return stream->avg_frame_rate;
  }
  return stream->r_frame_rate;
}

}  // namespace

FfmpegMovieReader::FfmpegMovieReader() {
  // The log level is global to libav, so this quiets logging for the whole process, not only this
  // reader.
  av_log_set_level(AV_LOG_QUIET);
  // These live across files; Open refuses to read if any allocation failed.
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  best_ = av_frame_alloc();
}

FfmpegMovieReader::~FfmpegMovieReader() {
  Close();
  // Close comes first because it unrefs best_.
  av_frame_free(&best_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
}

void FfmpegMovieReader::Release() {
  // The destructor is private, so a reader ends only through Release.
  delete this;
}

int32_t FfmpegMovieReader::Open(const char* path) {
  // Opening again drops whatever file was open before.
  Close();
  if (path == nullptr || packet_ == nullptr || frame_ == nullptr || best_ == nullptr) {
    return kMoviePluginCannotRead;
  }
  const int opened = avformat_open_input(&format_, path, nullptr, nullptr);
  if (opened < 0) {
    // Operating-system failures map to CannotRead; anything libavformat itself rejects maps to
    // NotHandled.
    return IsSystemError(opened) ? kMoviePluginCannotRead : kMoviePluginNotHandled;
  }
  // The probe decodes frames too: its decoders are held to the bound.
  maxFramePixels_ = MaxFramePixels(avio_size(format_->pb));
  // avformat_find_stream_info takes one options dictionary per stream, so there are nb_streams of
  // them, each freed below whether or not the probe succeeds.
  std::vector<AVDictionary*> options(format_->nb_streams, nullptr);
  for (AVDictionary*& streamOptions : options) {
    av_dict_set_int(&streamOptions, "max_pixels", maxFramePixels_, 0);
  }
  const int probed = avformat_find_stream_info(format_, options.data());
  for (AVDictionary*& streamOptions : options) {
    av_dict_free(&streamOptions);
  }
  if (probed < 0) {
    Close();
    return kMoviePluginCannotRead;
  }
  // On failure Close releases whatever decoder part OpenDecoder had already allocated.
  const int32_t result = OpenDecoder();
  if (result != kMoviePluginOk) {
    Close();
  }
  return result;
}

int32_t FfmpegMovieReader::OpenDecoder() {
  const AVCodec* codec = nullptr;
  videoIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (videoIndex_ < 0 || codec == nullptr) {
    videoIndex_ = -1;
    return kMoviePluginNoVideo;
  }
  const AVCodecParameters* parameters = VideoStream()->codecpar;
  // The header size is checked against the bound before any decoder exists: a 1920x1080 stream
  // needs maxFramePixels_ of at least 2073600.
  if (parameters->width <= 0 || parameters->height <= 0 ||
      int64_t{parameters->width} * parameters->height > maxFramePixels_) {
    return kMoviePluginNoVideo;
  }
  decoder_ = avcodec_alloc_context3(codec);
  if (decoder_ == nullptr || avcodec_parameters_to_context(decoder_, parameters) < 0) {
    return kMoviePluginNoVideo;
  }
  decoder_->thread_count = 1;
  // A frame whose size changes past the bound later in the file is refused
  // by the decoder.
  decoder_->max_pixels = maxFramePixels_;
  if (avcodec_open2(decoder_, codec, nullptr) < 0) {
    return kMoviePluginNoVideo;
  }
  // width_ and height_ stay 0 unless the decoder opened; they fix the output size of every later
  // frame, even if the stream's frames change size.
  width_ = parameters->width;
  height_ = parameters->height;
  // Passing videoIndex_ as the related stream favours audio that belongs with the chosen video.
  const int audio = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, videoIndex_, nullptr, 0);
  audioIndex_ = audio >= 0 ? audio : -1;
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    if (static_cast<int>(i) != videoIndex_) {
      // Discarded streams' packets are dropped by the demuxer, so av_read_frame returns mostly
      // video; the audio stream still answers property queries.
      format_->streams[i]->discard = AVDISCARD_ALL;
    }
  }
  return kMoviePluginOk;
}

void FfmpegMovieReader::Close() {
  // The scaler and decoder are freed before the format context that owns the streams; each call
  // accepts null, so Close also works on a reader with no file.
  sws_freeContext(scaler_);
  scaler_ = nullptr;
  avcodec_free_context(&decoder_);
  avformat_close_input(&format_);
  if (best_ != nullptr) {
    // best_ is null only if its allocation in the constructor failed.
    av_frame_unref(best_);
  }
  videoIndex_ = -1;
  audioIndex_ = -1;
  width_ = 0;
  height_ = 0;
}

bool FfmpegMovieReader::Prepare(int32_t /*mode*/, bool /*flag*/) {
  return true;
}

AVStream* FfmpegMovieReader::VideoStream() const {
  return videoIndex_ >= 0 ? format_->streams[videoIndex_] : nullptr;
}

AVStream* FfmpegMovieReader::AudioStream() const {
  return audioIndex_ >= 0 ? format_->streams[audioIndex_] : nullptr;
}

bool FfmpegMovieReader::GetFrame(int64_t position, uint32_t bufferSize, void* buffer) {
  // The buffer must hold height_ rows of Stride bytes: a 5x2 frame needs 32 bytes.
  if (!IsOpen() || position < 0 || buffer == nullptr ||
      bufferSize < static_cast<uint64_t>(Stride(width_)) * static_cast<uint64_t>(height_)) {
    return false;
  }
  const AVStream* stream = VideoStream();
  // A stream without a start time is taken to start at tick 0.
  const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  // The position rounds down to a whole tick: 1000000 microseconds in a 1/90000 time base is 90000
  // ticks past start.
  const int64_t target =
      start + av_rescale_q_rnd(position, kMicroseconds, stream->time_base, AV_ROUND_DOWN);
  if (!DecodeFrameAt(target, start)) {
    return false;
  }
  return WriteFrame(buffer);
}

bool FfmpegMovieReader::DecodeFrameAt(int64_t target, int64_t start) {
  bool tooLate = false;
  // The first pass seeks near the target; only when it lands too late does a second pass decode
  // from the start of the movie.
  if (DecodeFrom(target, false, target, &tooLate)) {
    return true;
  }
  if (!tooLate) {
    return false;
  }
  return DecodeFrom(start, true, target, &tooLate);
}

int64_t FfmpegMovieReader::FrameDuration(const AVFrame* frame) const {
  // Without a packet duration, one frame's duration comes from the frame rate: 25/1 in a 1/12800
  // time base gives 512 ticks.
  if (frame->pkt_duration > 0) {
    return frame->pkt_duration;
  }
  const AVStream* stream = VideoStream();
  const AVRational rate = FrameRate(stream);
  if (rate.num > 0 && rate.den > 0) {
    const int64_t duration = av_rescale_q(1, av_inv_q(rate), stream->time_base);
    if (duration > 0) {
      return duration;
    }
  }
  // A duration of at least one tick keeps each frame's end after its start.
  return 1;
}

bool FfmpegMovieReader::Seek(int64_t seekTarget, bool fromStart) {
  // AVSEEK_FLAG_BACKWARD asks for the key frame at or before seekTarget.
  if (av_seek_frame(format_, videoIndex_, seekTarget, AVSEEK_FLAG_BACKWARD) >= 0) {
    return true;
  }
  // When seeking from the start, a failed timestamp seek falls back to byte offset 0.
  return fromStart && av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BYTE) >= 0;
}

// Seeks to seekTarget (from the start of the movie when fromStart) and
// decodes until the frame after target. When the seek lands after target or
// yields no frame, seekedTooLate is set so that the caller can start again
// from the start.
bool FfmpegMovieReader::DecodeFrom(int64_t seekTarget, bool fromStart, int64_t target,
                                   bool* seekedTooLate) {
  *seekedTooLate = false;
  // Cleared first so a failed pass never leaves the previous frame behind.
  av_frame_unref(best_);
  if (!Seek(seekTarget, fromStart)) {
    *seekedTooLate = !fromStart;
    return false;
  }
  // Flushing drops frames the decoder still holds from before the seek.
  avcodec_flush_buffers(decoder_);
  bool haveBest = false;
  // After a mid-file seek, frames before the first key frame are skipped; from the start of the
  // movie the first frame is accepted as it is.
  bool seenKeyFrame = fromStart;
  int64_t bestEnd = 0;
  bool draining = false;
  while (true) {
    // Each turn receives a frame; on EAGAIN one packet is read and sent, at end of file a null
    // packet starts draining, and AVERROR_EOF ends the loop.
    const int received = avcodec_receive_frame(decoder_, frame_);
    if (received == AVERROR_EOF) {
      break;
    }
    if (received == AVERROR(EAGAIN)) {
      if (draining) {
        break;
      }
      if (av_read_frame(format_, packet_) < 0) {
        draining = true;
        // The null packet makes the decoder release its buffered frames.
        avcodec_send_packet(decoder_, nullptr);
        continue;
      }
      if (packet_->stream_index == videoIndex_) {
        // A packet the decoder refuses is skipped; its frame is missing.
        avcodec_send_packet(decoder_, packet_);
      }
      av_packet_unref(packet_);
      continue;
    }
    if (received < 0) {
      return false;
    }
    if (!seenKeyFrame && frame_->key_frame == 0) {
      av_frame_unref(frame_);
      continue;
    }
    seenKeyFrame = true;
    int64_t time = frame_->best_effort_timestamp;
    if (time == AV_NOPTS_VALUE) {
      // A frame without a timestamp is placed at the previous frame's end, or at the seek target
      // if it is the first.
      time = haveBest ? bestEnd : seekTarget;
    }
    const int64_t end = time + FrameDuration(frame_);
    // From the start, the first frame stands for the start of the movie.
    const bool firstFromStart = fromStart && !haveBest;
    // With target 100 and frames at 80 (duration 40) and 120, the frame at 120 ends the search and
    // the one at 80 stays in best_.
    if (time > target && !firstFromStart) {
      av_frame_unref(frame_);
      if (haveBest) {
        return true;
      }
      *seekedTooLate = !fromStart;
      return false;
    }
    // Each frame at or before target replaces the previous best, so the last such frame wins.
    av_frame_unref(best_);
    av_frame_move_ref(best_, frame_);
    haveBest = true;
    bestEnd = end;
  }
  // Nothing decodable after the seek point (no key frame before the end,
  // say): the start of the movie may still hold the frame.
  *seekedTooLate = !haveBest && !fromStart;
  // The last frame counts only if target falls before its end: a frame at 80 lasting 40 covers
  // target 119 but not 130.
  return haveBest && target < bestEnd;
}

bool FfmpegMovieReader::WriteFrame(void* buffer) {
  // The cached context is reused while the source size and format stay the same; output is always
  // the open-time width_ by height_.
  scaler_ = sws_getCachedContext(scaler_, best_->width, best_->height,
                                 static_cast<AVPixelFormat>(best_->format), width_, height_,
                                 AV_PIX_FMT_BGR24, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr,
                                 nullptr);
  if (scaler_ == nullptr) {
    return false;
  }
  uint8_t* scratch[4] = {};
  int scratchStride[4] = {};
  if (av_image_alloc(scratch, scratchStride, width_, height_, AV_PIX_FMT_BGR24,
                     kScratchAlignment) < 0) {
    return false;
  }
  const int rows = sws_scale(scaler_, best_->data, best_->linesize, 0, best_->height, scratch,
                             scratchStride);
  // Fewer rows than height_ means the conversion did not finish; the scratch image is freed before
  // failing.
  if (rows != height_) {
    av_freep(&scratch[0]);
    return false;
  }
  const uint32_t stride = Stride(width_);
  const size_t rowBytes = static_cast<size_t>(width_) * 3;
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (int32_t y = 0; y < height_; ++y) {
    // The bottom row comes first.
    uint8_t* row = bytes + static_cast<size_t>(height_ - 1 - y) * stride;
    std::memcpy(row, scratch[0] + static_cast<size_t>(y) * scratchStride[0], rowBytes);
    // The padding bytes past each row's pixels are zeroed.
    std::memset(row + rowBytes, 0, stride - rowBytes);
  }
  av_freep(&scratch[0]);
  return true;
}

bool FfmpegMovieReader::DisplayWidth(int32_t* width) const {
  if (!IsOpen()) {
    return false;
  }
  const AVRational aspect = SampleAspect(format_, VideoStream());
  // Display width is the frame width scaled by the sample aspect: 720 at 32/27 is 853.33, rounded
  // to 853.
  const int64_t scaled = av_rescale_rnd(width_, aspect.num, aspect.den, AV_ROUND_NEAR_INF);
  *width = ClampToInt32(scaled);
  return *width > 0;
}

bool FfmpegMovieReader::GetAspectRatio(uint32_t* x, uint32_t* y) {
  if (!IsOpen() || x == nullptr || y == nullptr) {
    return false;
  }
  const AVRational aspect = SampleAspect(format_, VideoStream());
  // Frame size times sample aspect, reduced: 720x480 at 32/27 gives 23040 by 12960, divided by
  // their gcd 1440 to 16:9.
  int64_t across = static_cast<int64_t>(width_) * aspect.num;
  int64_t down = static_cast<int64_t>(height_) * aspect.den;
  const int64_t divisor = std::gcd(across, down);
  across /= divisor;
  down /= divisor;
  if (across > UINT32_MAX || down > UINT32_MAX) {
    return false;
  }
  *x = static_cast<uint32_t>(across);
  *y = static_cast<uint32_t>(down);
  return true;
}

bool FfmpegMovieReader::GetDisplaySize(int32_t* w, int32_t* h) {
  if (w == nullptr || h == nullptr) {
    return false;
  }
  int32_t width = 0;
  // DisplayWidth also fails when no movie is open, which covers this method.
  if (!DisplayWidth(&width)) {
    return false;
  }
  *w = width;
  *h = height_;
  return true;
}

bool FfmpegMovieReader::GetFrameSize(int32_t* w, int32_t* h) {
  if (!IsOpen() || w == nullptr || h == nullptr) {
    return false;
  }
  *w = width_;
  *h = height_;
  return true;
}

int32_t FfmpegMovieReader::GetStreamCount() {
  if (!IsOpen()) {
    return 0;
  }
  // The video stream plus the audio stream, when one was found.
  return audioIndex_ >= 0 ? 2 : 1;
}

int32_t FfmpegMovieReader::GetProperty(int32_t stream, int32_t id, int32_t kind, void* value) {
  if (!IsOpen()) {
    return kMoviePluginNoProperty;
  }
  switch (stream) {
    case kMovieStreamFile:
      return GetFileProperty(id, kind, value);
    case kMovieStreamVideo:
      return GetVideoProperty(id, kind, value);
    case kMovieStreamAudio:
      return GetAudioProperty(id, kind, value);
    default:
      return kMoviePluginNoProperty;
  }
}

int32_t FfmpegMovieReader::GetFileProperty(int32_t id, int32_t kind, void* value) const {
  if (id == kMoviePropDuration) {
    if (format_->duration == AV_NOPTS_VALUE || format_->duration < 0) {
      return kMoviePluginNoProperty;
    }
    // Container duration is in microseconds; it is reported in milliseconds.
    return Put(kind, kMoviePropertyInt32, value,
               ClampToInt32(format_->duration / kMicrosecondsPerMillisecond));
  }
  if (id == kMoviePropCreationTime) {
    const AVDictionaryEntry* entry = av_dict_get(format_->metadata, "creation_time", nullptr, 0);
    uint64_t seconds = 0;
    if (entry == nullptr || !ParseUtcTime(entry->value, &seconds)) {
      return kMoviePluginNoProperty;
    }
    return Put(kind, kMoviePropertyUInt64, value, seconds);
  }
  return kMoviePluginNoProperty;
}

int32_t FfmpegMovieReader::GetVideoProperty(int32_t id, int32_t kind, void* value) const {
  const AVStream* stream = VideoStream();
  const AVRational rate = FrameRate(stream);
  const bool rateKnown = rate.num > 0 && rate.den > 0;
  int64_t durationUs = -1;
  // The stream's own duration is preferred; otherwise the container's, already in microseconds.
  if (stream->duration != AV_NOPTS_VALUE && stream->duration >= 0) {
    durationUs = ToMicroseconds(stream->duration, stream->time_base);
  } else if (format_->duration != AV_NOPTS_VALUE && format_->duration >= 0) {
    durationUs = format_->duration;
  }
  switch (id) {
    case kMoviePropVideoFrameWidth:
      return Put(kind, kMoviePropertyInt32, value, width_);
    case kMoviePropVideoFrameHeight:
      return Put(kind, kMoviePropertyUInt32, value, static_cast<uint32_t>(height_));
    case kMoviePropVideoDisplayWidth: {
      int32_t width = 0;
      if (!DisplayWidth(&width)) {
        return kMoviePluginNoProperty;
      }
      return Put(kind, kMoviePropertyUInt32, value, static_cast<uint32_t>(width));
    }
    case kMoviePropVideoDisplayHeight:
      return Put(kind, kMoviePropertyUInt32, value, static_cast<uint32_t>(height_));
    case kMoviePropVideoRateNumerator:
      if (!rateKnown) {
        return kMoviePluginNoProperty;
      }
      return Put(kind, kMoviePropertyUInt32, value, static_cast<uint32_t>(rate.num));
    case kMoviePropVideoRateDenominator:
      if (!rateKnown) {
        return kMoviePluginNoProperty;
      }
      return Put(kind, kMoviePropertyUInt32, value, static_cast<uint32_t>(rate.den));
    case kMoviePropVideoFrameCount:
      if (stream->nb_frames > 0) {
        return Put(kind, kMoviePropertyUInt32, value, ClampToUInt32(stream->nb_frames));
      }
      if (!rateKnown || durationUs < 0) {
        return kMoviePluginNoProperty;
      }
      // Without a stored frame count, it is estimated and rounded down: 10 seconds at 30000/1001
      // is 299.7, reported as 299.
      return Put(kind, kMoviePropertyUInt32, value,
                 ClampToUInt32(av_rescale_rnd(durationUs, rate.num,
                                              static_cast<int64_t>(rate.den) * 1000000,
                                              AV_ROUND_DOWN)));
    case kMoviePropVideoDuration:
      if (durationUs < 0) {
        return kMoviePluginNoProperty;
      }
      return Put(kind, kMoviePropertyUInt64, value, static_cast<uint64_t>(durationUs));
    case kMoviePropBitRate:
      if (stream->codecpar->bit_rate <= 0) {
        return kMoviePluginNoProperty;
      }
      return Put(kind, kMoviePropertyUInt32, value, ClampToUInt32(stream->codecpar->bit_rate));
    default:
      return kMoviePluginNoProperty;
  }
}

int32_t FfmpegMovieReader::GetAudioProperty(int32_t id, int32_t kind, void* value) const {
  const AVStream* stream = AudioStream();
  if (stream == nullptr) {
    return kMoviePluginNoProperty;
  }
  const AVCodecParameters* parameters = stream->codecpar;
  switch (id) {
    case kMoviePropAudioChannels:
      return Put(kind, kMoviePropertyInt32, value, parameters->ch_layout.nb_channels);
    case kMoviePropAudioSampleRate:
      return Put(kind, kMoviePropertyInt32, value, parameters->sample_rate);
    case kMoviePropAudioBitsPerSample: {
      // Codecs with a fixed sample width report it by codec id; others fall back to the stream's
      // raw sample bits.
      int bits = av_get_bits_per_sample(parameters->codec_id);
      if (bits <= 0) {
        bits = parameters->bits_per_raw_sample;
      }
      if (bits <= 0) {
        return kMoviePluginNoProperty;
      }
      return Put(kind, kMoviePropertyUInt32, value, static_cast<uint32_t>(bits));
    }
    case kMoviePropAudioDuration: {
      int64_t durationUs = -1;
      if (stream->duration != AV_NOPTS_VALUE && stream->duration >= 0) {
        durationUs = ToMicroseconds(stream->duration, stream->time_base);
      } else if (format_->duration != AV_NOPTS_VALUE && format_->duration >= 0) {
        durationUs = format_->duration;
      }
      if (durationUs < 0) {
        return kMoviePluginNoProperty;
      }
      // Audio duration is reported in milliseconds, unlike the video duration's microseconds.
      return Put(kind, kMoviePropertyUInt32, value,
                 ClampToUInt32(durationUs / kMicrosecondsPerMillisecond));
    }
    case kMoviePropBitRate:
      if (parameters->bit_rate <= 0) {
        return kMoviePluginNoProperty;
      }
      return Put(kind, kMoviePropertyUInt32, value, ClampToUInt32(parameters->bit_rate));
    default:
      return kMoviePluginNoProperty;
  }
}
