// The filter trial: every candidate measured against plain zstd level 3 on
// bounded samples of the media run (three 768 KiB audio windows, the top 4 MiB
// of an image), or on the whole run for the media-test command.
#include <algorithm>
#include <memory>

#include "archive/zstd_stream.h"
#include "media/audio_codec.h"
#include "media/media.h"
#include "platform/positional.h"
#include "util/fault.h"

namespace orvex {

namespace {

// A level-3 Zstandard stream, the archive's own encoder, whose output is only counted.
class TrialCompressor {
 public:
  // A failed creation trips the check instead of coming back as a Status, so callers handle errors
  // from feed and end only.
  TrialCompressor() {
    auto e = ZstdStreamEncoder::create(TRIAL_ZSTD_LEVEL);
    ORVEX_CHECK(e.has_value());
    encoder_ = std::move(*e);
  }

  // The encoder may hold data back, so the count is not the final size until end has run.
  Status feed(ByteSpan data) { return encoder_->compress(data, count_); }

  // Call once, after the last feed: closing the frame pushes out the pending data, and that output
  // is part of the size.
  Result<std::uint64_t> end() {
    ORVEX_TRY(encoder_->end_frame(count_));
    return count_.count();
  }

 private:
  std::unique_ptr<ZstdStreamEncoder> encoder_;
  CountingSink count_;
};

Result<std::uint64_t> zstd3_size(ByteSpan data) {
  TrialCompressor c;
  ORVEX_TRY(c.feed(data));
  return c.end();
}

// Reads `frames` frames of the window piece by piece and hands each piece to fn.
template <class Fn>
Status for_each_piece(RandomReader& reader, const MediaInfo& info, const TrialWindow& win, std::uint64_t piece_frames,
                      std::vector<std::uint8_t>& buf, Fn&& fn) {
  const std::uint64_t f = info.frame_bytes();
  for (std::uint64_t done = 0; done < win.frames;) {
    // The last piece is cut to what is left of the window, so fn must use the frame count it is
    // given.
    std::uint64_t n = std::min(piece_frames, win.frames - done);
    buf.resize(std::size_t(n * f));
    // The offset counts whole frames from the start of the run: data offset 44, window start 100,
    // 50 frames done and 4 bytes per frame give 44 + 150 * 4 = 644. The buffer is overwritten by
    // the next piece, so fn must not keep the span.
    ORVEX_TRY(read_at_exact(reader, info.data_offset + (win.start + done) * f, buf));
    ORVEX_TRY(fn(ByteSpan(buf), std::size_t(n)));
    done += n;
  }
  return {};
}

// Each window is compressed plainly and then once per candidate, and the sizes are summed over the
// windows. All candidates therefore cover the same bytes as plain_size and can be compared with it
// directly.
Result<TrialResult> audio_trial(RandomReader& reader, const MediaInfo& info, int effort, bool whole, unsigned threads) {
  const std::uint64_t f = info.frame_bytes();
  const AudioParams params = audio_params_of(info);
  TrialResult result;
  for (std::uint8_t m : filter_candidates(info)) result.candidates.push_back({m, 0});
  std::vector<std::uint8_t> buf;
  for (const TrialWindow& win : audio_trial_windows(info.frames, f, whole)) {
    TrialCompressor plain;
    // Pieces are close to 64 KiB but hold whole frames: 6-byte frames give 10922 per piece. The
    // lower bound of 1 keeps the loop moving when a frame is larger than that.
    ORVEX_TRY(for_each_piece(reader, info, win, std::max<std::uint64_t>(1, 65536 / f), buf,
                             [&](ByteSpan piece, std::size_t) { return plain.feed(piece); }));
    auto plain_size = plain.end();
    if (!plain_size) return std::move(plain_size).error();
    result.sampled_bytes += win.frames * f;
    result.plain_size += *plain_size;

    for (TrialCandidate& cand : result.candidates) {
      if (cand.method == AUDIO_METHOD_OAC) {
        // Blocks are gathered in batches so the codec can spread them over threads.
        const std::size_t batch = std::max<unsigned>(1, threads) * 8;
        std::vector<ChannelSamples> blocks;
        auto flush = [&]() -> Status {
          auto encoded = encode_audio_blocks(blocks, info.bits, effort, threads);
          if (!encoded) return std::move(encoded).error();
          // The 4 bytes are the length field that write_audio puts before each block. OAC blocks
          // are counted as they are, without a zstd pass, unlike the shuffled planes below.
          for (const auto& b : *encoded) cand.size += b.size() + 4;
          blocks.clear();
          return {};
        };
        ORVEX_TRY(for_each_piece(reader, info, win, OAC_PIECE_FRAMES, buf, [&](ByteSpan piece, std::size_t n) -> Status {
          blocks.emplace_back();
          // The samples are copied out of the piece, so blocks can wait for their batch while the
          // buffer is refilled.
          deinterleave_pcm(piece, params, n, blocks.back());
          if (blocks.size() >= batch) return flush();
          return {};
        }));
        // Encodes a last batch that did not fill up; otherwise its blocks would be missing from
        // the size.
        if (!blocks.empty()) ORVEX_TRY(flush());
      } else {
        const bool delta = cand.method == AUDIO_METHOD_SHUF_DELTA;
        // Windows are not adjacent, so each starts again from zero instead of taking deltas across
        // the gap.
        std::vector<std::uint32_t> state(info.channels, 0);
        std::vector<std::uint8_t> planes;
        TrialCompressor c;
        ORVEX_TRY(for_each_piece(reader, info, win, SHUFFLE_CHUNK_FRAMES, buf, [&](ByteSpan piece, std::size_t n) {
          shuffle_encode(piece, params, n, delta, state, planes);
          return c.feed(planes);
        }));
        auto size = c.end();
        if (!size) return std::move(size).error();
        cand.size += *size;
      }
    }
  }
  return result;
}

// Plain and filtered forms are each compressed in a stream of their own, over the same leading
// rows with their fill bytes.
Result<TrialResult> image_trial(RandomReader& reader, const MediaInfo& info, bool whole) {
  const std::uint64_t rows = image_trial_rows(info.stride, info.height, whole);
  std::vector<std::uint8_t> pixels(std::size_t(rows * info.stride));
  ORVEX_TRY(read_at_exact(reader, info.data_offset, pixels));
  TrialResult result;
  result.sampled_bytes = pixels.size();
  auto plain = zstd3_size(pixels);
  if (!plain) return std::move(plain).error();
  result.plain_size = *plain;
  ImageParams p;
  p.data_offset = info.data_offset;
  p.width = info.width;
  // The height is the number of rows read, not that of the image, because med_encode requires the
  // data to be exactly stride * height bytes.
  p.height = std::uint32_t(rows);
  p.bits_per_pixel = info.bits_per_pixel;
  p.stride = info.stride;
  auto med = zstd3_size(med_encode(pixels, p));
  if (!med) return std::move(med).error();
  result.candidates.push_back({IMAGE_METHOD_MED, *med});
  return result;
}

}  // namespace

// The order matters for ties: decide_media_filter keeps the earlier of two candidates of equal
// size.
std::vector<std::uint8_t> filter_candidates(const MediaInfo& info) {
  if (info.kind == MediaKind::Image) return {IMAGE_METHOD_MED};
  if (info.kind != MediaKind::Audio) return {};
  std::vector<std::uint8_t> c;
  if (oac_codec_available()) c.push_back(AUDIO_METHOD_OAC);
  // At 8 bits a sample has just one byte, so plain shuffle could separate channels but no byte
  // positions, and only the delta form is offered.
  if (info.bits != 8) c.push_back(AUDIO_METHOD_SHUFFLE);
  c.push_back(AUDIO_METHOD_SHUF_DELTA);
  return c;
}

std::vector<TrialWindow> audio_trial_windows(std::uint64_t frames, std::uint64_t frame_bytes, bool whole) {
  ORVEX_CHECK(frame_bytes > 0);
  if (whole || frames * frame_bytes <= TRIAL_WHOLE_AUDIO_BYTES) return {{0, frames}};
  // Rounds down to whole frames: 768 KiB of 4-byte frames is 196608 frames.
  const std::uint64_t w = TRIAL_WINDOW_BYTES / frame_bytes;
  std::vector<TrialWindow> out;
  // Windows start at 5, 45 and 85 percent, pulled back where they would pass the end. With 1000000
  // frames and w = 196608 the starts are 50000, 450000 and 803392, the last one reduced from
  // 850000.
  for (std::uint64_t p : {5, 45, 85}) {
    // frames * p fits easily: the frame count of any file is far below 2^57.
    std::uint64_t start = std::min(frames * p / 100, frames - w);
    out.push_back({start, w});
  }
  return out;
}

std::uint64_t image_trial_rows(std::uint32_t stride, std::uint32_t height, bool whole) {
  if (whole) return height;
  // A row larger than the whole budget would divide to zero rows, which check_image refuses, so
  // one row is taken. Otherwise a stride of 5760 gives 4194304 / 5760 = 728 rows, or fewer if the
  // image is lower.
  if (stride > TRIAL_IMAGE_BYTES) return 1;
  return std::min<std::uint64_t>(TRIAL_IMAGE_BYTES / stride, height);
}

Result<TrialResult> choose_media_filter_trial(RandomReader& reader, const MediaInfo& info, int effort, bool whole,
                                              unsigned threads) {
  if (info.kind == MediaKind::Audio) return audio_trial(reader, info, effort, whole, threads);
  if (info.kind == MediaKind::Image) return image_trial(reader, info, whole);
  return io_error(IoErrorKind::InvalidInput, "not a media file");
}

FilterChoice decide_media_filter(const TrialResult& trial) {
  FilterChoice choice;
  const TrialCandidate* best = nullptr;
  for (const TrialCandidate& c : trial.candidates)
    if (!best || c.size < best->size) best = &c;
  // The smallest candidate must be strictly below the scaled plain size; a tie leaves the filter
  // off, and so does an empty candidate list.
  if (best && double(best->size) < FILTER_MIN_GAIN * double(trial.plain_size)) {
    choice.use_filter = true;
    choice.method = best->method;
  }
  return choice;
}

Result<FilterChoice> choose_media_filter(RandomReader& reader, const MediaInfo& info, int effort, unsigned threads) {
  auto trial = choose_media_filter_trial(reader, info, effort, false, threads);
  if (!trial) return std::move(trial).error();
  return decide_media_filter(*trial);
}

// Method 2 counts as level 19 whatever level is passed, giving effort 2. For other nonzero
// methods, levels below 2 give 0, levels 2 to 9 give 1, and 10 or more give 2.
int media_filter_effort(std::uint32_t method, int level) {
  if (method == 0) return 0;
  int effective = method == 2 ? 19 : level;
  return effective < 2 ? 0 : effective < 10 ? 1 : 2;
}

FilterChoice select_media_filter(platform::File& file, const MediaInfo& info, FilterMode mode, std::uint32_t method,
                                 int effort, unsigned threads) {
  FilterChoice choice;
  if (mode == FilterMode::Off || method == 0 || info.kind == MediaKind::None) return choice;
  // Always skips the trial and takes method id 1 for audio and images alike. Audio needs the codec
  // for that, so without it the file is stored with no filter.
  if (mode == FilterMode::Always) {
    if (info.kind == MediaKind::Audio && !oac_codec_available()) return choice;
    choice.use_filter = true;
    choice.method = 1;
  } else {
    FileRandomReader reader(file);
    auto r = choose_media_filter(reader, info, effort, threads);
    if (r) choice = *r;  // a failed trial means no filter, without a message
  }
  // Puts the file back at its start before a choice is returned. If the seek fails, the choice is
  // dropped in favour of no filter.
  if (!platform::seek_to(file, 0)) return FilterChoice{};
  return choice;
}

}  // namespace orvex
