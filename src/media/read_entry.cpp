// Reading a filtered entry back into the file's bytes: the dispatch on filter
// id and method, the parameter checks, the pieces, and the final draining of
// the framing. Buffers grow only as the archive's bytes arrive, so a header
// that announces more data than exists fails without a large allocation.
#include <algorithm>
#include <array>

#include "media/audio_codec.h"
#include "media/media.h"
#include "util/bytes.h"
#include "util/crc32.h"

namespace orvex {

namespace {

constexpr std::size_t RAW_PIECE = 65536;
// Growth step while a large run (an image) arrives.
constexpr std::size_t GROW_STEP = 1u << 20;

IoError invalid(const char* text) { return io_error(IoErrorKind::InvalidData, text); }

// The buffer is the smaller of n and RAW_PIECE, so a huge n costs no more than 64 KiB. With n = 0
// nothing is read or written.
Status copy_raw(ChunkReader& in, ByteSink& out, std::uint64_t n) {
  std::vector<std::uint8_t> buf(std::size_t(std::min<std::uint64_t>(n, RAW_PIECE)));
  while (n > 0) {
    std::size_t k = std::size_t(std::min<std::uint64_t>(n, RAW_PIECE));
    MutableByteSpan piece(buf.data(), k);
    ORVEX_TRY(in.read_exact(piece));
    ORVEX_TRY(out.write(piece));
    n -= k;
  }
  return {};
}

// Reads n bytes into buf, enlarging it step by step as the bytes come in.
Status read_growing(ChunkReader& in, std::vector<std::uint8_t>& buf, std::size_t n) {
  buf.clear();
  while (buf.size() < n) {
    std::size_t old = buf.size();
    // Each step adds at least 1 MiB, or doubles what has already arrived, up to n. A run of 5 MiB
    // grows by 1, 1, 2 and 1 MiB.
    std::size_t k = std::min(n - old, std::max(old, GROW_STEP));
    buf.resize(old + k);
    ORVEX_TRY(in.read_exact(MutableByteSpan(buf.data() + old, k)));
  }
  return {};
}

// Reads in the order write_filtered_entry wrote: raw prefix, coded run, raw tail. Piece sizes are
// not stored; they follow from the frames left, so the constants used here must match those in
// write_audio.
Status decode_audio(ChunkReader& in, const FilterHeader& header, std::uint64_t size, ByteSink& out) {
  auto params_r = decode_audio_params(header, size);
  if (!params_r) return std::move(params_r).error();
  const AudioParams a = *params_r;
  const std::uint64_t f = a.frame_bytes();
  ORVEX_TRY(copy_raw(in, out, a.data_offset));
  std::vector<std::uint8_t> piece, pcm;
  // Kept outside the loop because the deltas of one chunk continue from the last samples of the
  // chunk before.
  std::vector<std::uint32_t> state(a.channels, 0);
  ChannelSamples samples = make_channel_buffers(0, a.channels);
  for (std::uint64_t left = a.frames; left > 0;) {
    const std::uint8_t method = header.method;
    // Without the codec, an OAC entry falls through to the last branch and is reported as an
    // unknown method.
    if (method == AUDIO_METHOD_OAC && oac_codec_available()) {
      std::size_t n = std::size_t(std::min<std::uint64_t>(OAC_PIECE_FRAMES, left));
      std::array<std::uint8_t, 4> len;
      ORVEX_TRY(in.read_exact(len));
      std::uint32_t s = load_le32(len.data());
      // The length is checked before any of the block is read. For 4096 stereo frames the limit is
      // 4096 * 2 * 5 + 4096 = 45056 bytes.
      if (s == 0 || s > n * a.channels * 5 + 4096) return invalid("corrupt audio block length");
      ORVEX_TRY(read_growing(in, piece, s));
      ORVEX_TRY(decode_audio_block(piece, a.channels, a.bits, n, samples));
      interleave_pcm(samples, a, n, pcm);
      ORVEX_TRY(out.write(pcm));
      left -= n;
    } else if (method == AUDIO_METHOD_SHUFFLE || method == AUDIO_METHOD_SHUF_DELTA) {
      std::size_t n = std::size_t(std::min<std::uint64_t>(SHUFFLE_CHUNK_FRAMES, left));
      ORVEX_TRY(read_growing(in, piece, n * f));
      shuffle_decode(piece, a, n, method == AUDIO_METHOD_SHUF_DELTA, state, pcm);
      ORVEX_TRY(out.write(pcm));
      left -= n;
    } else {
      return invalid("unknown audio method");
    }
  }
  // The subtraction is unsigned, so it needs the prefix and the run to fit together within size.
  return copy_raw(in, out, size - a.data_offset - a.frames * f);
}

// The whole run is held in memory, since the bytes of a single pixel lie in different planes
// spread over it.
Status decode_image(ChunkReader& in, const FilterHeader& header, std::uint64_t size, ByteSink& out) {
  auto params_r = decode_image_params(header, size);
  if (!params_r) return std::move(params_r).error();
  const ImageParams p = *params_r;
  const std::uint64_t run = std::uint64_t(p.stride) * p.height;
  ORVEX_TRY(copy_raw(in, out, p.data_offset));
  std::vector<std::uint8_t> filtered;
  ORVEX_TRY(read_growing(in, filtered, std::size_t(run)));
  std::vector<std::uint8_t> pixels = med_decode(filtered, p);
  // Swapping with an empty vector releases the memory before the write; clear() would keep the
  // capacity.
  std::vector<std::uint8_t>().swap(filtered);
  ORVEX_TRY(out.write(pixels));
  return copy_raw(in, out, size - p.data_offset - run);
}

}  // namespace

// Every decoder writes through `counted`, so length and CRC cover prefix, run and tail alike.
// Broken data returns an error, while a wrong length or leftover input is reported in the result's
// outcome.
Result<FilteredDecodeResult> decode_filtered_entry(ByteSource& stream, const FilterHeader& header, std::uint64_t size,
                                                   ByteSink& out, const DeflateSegmentDecoder& deflate) {
  ChunkReader in(stream);
  CountingSink counted(&out);
  switch (header.filter_id) {
    case std::uint8_t(FilterId::Audio):
      ORVEX_TRY(decode_audio(in, header, size, counted));
      break;
    case std::uint8_t(FilterId::Image):
      ORVEX_TRY(decode_image(in, header, size, counted));
      break;
    case std::uint8_t(FilterId::Deflate):
      if (header.method == 1)
        return invalid("this office/PDF file was compressed by a orvex 1.2-1.3 test build; extract it with orvex 1.3.1");
      // Method 2 takes no parameters, so a header that carries some is refused rather than having
      // them ignored.
      if (header.method != 2 || !header.params.empty()) return invalid("invalid Deflate filter parameters");
      if (!deflate) return io_error(IoErrorKind::Other, "Deflate recompression is not available in this build");
      ORVEX_TRY(deflate(in, size, counted));
      break;
    default:
      return invalid("unknown media filter (archive made by a newer orvex?)");
  }
  FilteredDecodeResult r;
  // Runs after the decoder has taken what it needs, and drains the rest of the framing while
  // counting it.
  auto extra = in.skip_rest();
  if (!extra) return std::move(extra).error();
  r.extra_bytes = *extra;
  r.produced = counted.count();
  r.crc = counted.crc();
  // Leftover input takes precedence: an entry with both extra bytes and a wrong length is reported
  // as ExtraData.
  if (r.extra_bytes != 0)
    r.outcome = FilteredOutcome::ExtraData;
  else if (r.produced != size)
    r.outcome = FilteredOutcome::WrongLength;
  return r;
}

}  // namespace orvex
