// Writing a filtered media entry: raw prefix, the encoded run, raw tail, all
// through the ChunkWriter, each file byte read once in file order.
#include <algorithm>
#include <array>

#include "media/audio_codec.h"
#include "media/media.h"
#include "util/bytes.h"
#include "util/crc32.h"
#include "util/fault.h"

namespace orvex {

namespace {

constexpr std::size_t RAW_PIECE = 65536;

// Reads through the SourceReader, so raw prefix and tail bytes enter its CRC and byte counts just
// like the media run.
Status copy_source_raw(SourceReader& source, ChunkWriter& out, std::uint64_t n) {
  std::vector<std::uint8_t> buf(std::size_t(std::min<std::uint64_t>(n, RAW_PIECE)));
  while (n > 0) {
    std::size_t k = std::size_t(std::min<std::uint64_t>(n, RAW_PIECE));
    MutableByteSpan piece(buf.data(), k);
    ORVEX_TRY(source.read_exact(piece));
    ORVEX_TRY(out.write(piece));
    n -= k;
  }
  return {};
}

Status write_audio(SourceReader& source, const MediaInfo& info, std::uint8_t method, int effort, ChunkWriter& out,
                   unsigned threads) {
  const AudioParams params = audio_params_of(info);
  const std::uint64_t f = info.frame_bytes();
  const bool oac = method == AUDIO_METHOD_OAC;
  ORVEX_CHECK(oac || method == AUDIO_METHOD_SHUFFLE || method == AUDIO_METHOD_SHUF_DELTA);
  // decode_audio cuts the run with the same two constants, and no piece size is stored, so
  // changing either would make existing archives unreadable.
  const std::size_t piece_frames = oac ? OAC_PIECE_FRAMES : SHUFFLE_CHUNK_FRAMES;
  // Sized for a full piece and reused; a shorter last piece uses just the front of it.
  std::vector<std::uint8_t> piece(piece_frames * f);
  if (!oac) {
    const bool delta = method == AUDIO_METHOD_SHUF_DELTA;
    // Starts at zero, as in decode_audio, and lives through all chunks so the deltas run on across
    // their borders.
    std::vector<std::uint32_t> state(info.channels, 0);
    std::vector<std::uint8_t> planes;
    for (std::uint64_t left = info.frames; left > 0;) {
      std::size_t n = std::size_t(std::min<std::uint64_t>(piece_frames, left));
      MutableByteSpan bytes(piece.data(), n * f);
      ORVEX_TRY(source.read_exact(bytes));
      shuffle_encode(bytes, params, n, delta, state, planes);
      ORVEX_TRY(out.write(planes));
      left -= n;
    }
    return {};
  }
  // OAC: blocks are gathered in batches so the codec can spread them over
  // threads; they are written in block order, so the bytes stay the same.
  const std::size_t batch = std::size_t(std::max(1u, threads)) * 8;
  std::vector<ChannelSamples> blocks;
  auto flush = [&]() -> Status {
    auto encoded = encode_audio_blocks(blocks, info.bits, effort, threads);
    if (!encoded) return std::move(encoded).error();
    for (const auto& b : *encoded) {
      std::array<std::uint8_t, 4> len;
      // Each block is preceded by its size as 4 little-endian bytes. The decoder needs it because
      // an OAC block does not carry its own length.
      store_le32(len.data(), std::uint32_t(b.size()));
      ORVEX_TRY(out.write(len));
      ORVEX_TRY(out.write(b));
    }
    blocks.clear();
    return {};
  };
  for (std::uint64_t left = info.frames; left > 0;) {
    std::size_t n = std::size_t(std::min<std::uint64_t>(piece_frames, left));
    MutableByteSpan bytes(piece.data(), n * f);
    ORVEX_TRY(source.read_exact(bytes));
    // Each block gets its own sample vectors, so `piece` can be overwritten while earlier blocks
    // wait for the flush.
    blocks.emplace_back();
    deinterleave_pcm(bytes, params, n, blocks.back());
    if (blocks.size() >= batch) ORVEX_TRY(flush());
    left -= n;
  }
  // Writes the last, partly filled batch: 70 blocks in batches of 32 leave 6 for this call.
  if (!blocks.empty()) ORVEX_TRY(flush());
  return {};
}

}  // namespace

// Loops because a single read may return fewer bytes than asked. It either fills buf completely or
// returns an error, after which part of buf may already be overwritten.
Status SourceReader::read_exact(MutableByteSpan buf) {
  std::size_t done = 0;
  while (done < buf.size()) {
    if (left_ == 0) return io_error(IoErrorKind::UnexpectedEof, "failed to fill whole buffer");
    // Requests are capped at the announced length, so bytes added to the file during archiving are
    // not read.
    std::size_t want = std::size_t(std::min<std::uint64_t>(left_, buf.size() - done));
    auto n = file_.read(buf.subspan(done, want));
    // A broken pipe gets the same message as a read of zero bytes: the source ended before the
    // announced length.
    if (!n) {
      if (n.error().kind == IoErrorKind::BrokenPipe)
        return io_error(IoErrorKind::Other, "file became shorter while it was being archived");
      return std::move(n).error();
    }
    if (*n == 0) return io_error(IoErrorKind::Other, "file became shorter while it was being archived");
    // Covers just the bytes this read delivered, in file order, so the CRC does not depend on how
    // the reads were split.
    crc_ = crc32_update(crc_, buf.subspan(done, *n));
    done += *n;
    read_ += *n;
    left_ -= *n;
  }
  return {};
}

Result<std::size_t> FileByteSource::read(MutableByteSpan buf) { return file_.read(buf); }

Status write_filtered_entry(SourceReader& source, std::uint64_t length, const MediaInfo& info, std::uint8_t method,
                            int effort, ChunkWriter& out, unsigned threads) {
  ORVEX_CHECK(info.kind != MediaKind::None);
  const std::uint64_t run = info.run_bytes();
  // The offset is tested first because the second test subtracts it: with an offset above length
  // the unsigned difference would wrap and let nearly any run pass. Both together keep the tail
  // length below from wrapping.
  ORVEX_CHECK(info.data_offset <= length && run <= length - info.data_offset);
  ORVEX_TRY(copy_source_raw(source, out, info.data_offset));
  if (info.kind == MediaKind::Image) {
    // The size limit is checked before the buffer for the whole image is allocated.
    ORVEX_CHECK(method == IMAGE_METHOD_MED && run <= MEDIA_MAX_IMAGE_BYTES);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(run));
    ORVEX_TRY(source.read_exact(pixels));
    ImageParams p{info.data_offset, info.width, info.height, info.bits_per_pixel, info.stride};
    std::vector<std::uint8_t> filtered = med_encode(pixels, p);
    // Releases the original pixels before writing, so only the filtered copy stays in memory
    // during the output.
    std::vector<std::uint8_t>().swap(pixels);
    ORVEX_TRY(out.write(filtered));
  } else {
    ORVEX_TRY(write_audio(source, info, method, effort, out, threads));
  }
  return copy_source_raw(source, out, length - info.data_offset - run);
}

// The filter header goes straight to `out`, ahead of the chunk framing, so a reader can pick the
// decoder first. finish() must follow the entry to complete the framing, and the CRC is taken
// last, when it covers all `length` bytes.
Result<FilteredWriteResult> write_filtered_body(ByteSink& out, ByteSource& file, std::uint64_t length,
                                                const MediaInfo& info, std::uint8_t method, int effort,
                                                unsigned threads) {
  ORVEX_TRY(out.write(encode_filter_header(make_media_filter_header(info, method))));
  ChunkWriter chunks(out);
  SourceReader source(file, length);
  ORVEX_TRY(write_filtered_entry(source, length, info, method, effort, chunks, threads));
  ORVEX_TRY(chunks.finish());
  return FilteredWriteResult{source.crc(), source.bytes_left()};
}

}  // namespace orvex
