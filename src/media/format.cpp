// The filter header, its parameter blocks, and the chunk framing of filtered
// data. Frozen format: see media.h.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "media/media.h"
#include "util/bytes.h"
#include "util/fault.h"

namespace orvex {

namespace {

IoError invalid(const char* text) { return io_error(IoErrorKind::InvalidData, text); }

}  // namespace

// Meant for audio infos; the image fields are not carried over.
AudioParams audio_params_of(const MediaInfo& info) {
  AudioParams a;
  a.data_offset = info.data_offset;
  a.frames = info.frames;
  a.channels = info.channels;
  a.bits = info.bits;
  a.big_endian = info.big_endian;
  a.is_signed = info.is_signed;
  return a;
}

// The field order and widths here are what the two decoders below read back by fixed offsets, so
// both sides must change together. A kind of None gives an empty block.
std::vector<std::uint8_t> encode_filter_params(const MediaInfo& info) {
  std::vector<std::uint8_t> p;
  if (info.kind == MediaKind::Audio) {
    append_le64(p, info.data_offset);
    append_le64(p, info.frames);
    p.push_back(info.channels);
    p.push_back(info.bits);
    // Bit 0 is big-endian, bit 1 is signed: a 16-bit AIFF stores 3, a 16-bit WAV 2 and an 8-bit
    // WAV 0.
    p.push_back(std::uint8_t((info.big_endian ? 1 : 0) + 2 * (info.is_signed ? 1 : 0)));
  } else if (info.kind == MediaKind::Image) {
    append_le64(p, info.data_offset);
    append_le32(p, info.width);
    append_le32(p, info.height);
    p.push_back(info.bits_per_pixel);
    append_le32(p, info.stride);
  }
  return p;
}

FilterHeader make_media_filter_header(const MediaInfo& info, std::uint8_t method) {
  // None has the value 2, so without this check it would be written as id 3, which is
  // FilterId::Deflate.
  ORVEX_CHECK(info.kind != MediaKind::None);
  FilterHeader h;
  h.filter_id = std::uint8_t(std::uint8_t(info.kind) + 1);
  h.method = method;
  h.params = encode_filter_params(info);
  return h;
}

// The parameters come from an archive, so each is checked before use. The exact size check comes
// first, since it makes the fixed offsets below valid.
Result<AudioParams> decode_audio_params(const FilterHeader& header, std::uint64_t entry_size) {
  if (header.params.size() != AUDIO_PARAMS_BYTES) return invalid("invalid audio parameters");
  const std::uint8_t* p = header.params.data();
  AudioParams a;
  a.data_offset = load_le64(p);
  a.frames = load_le64(p + 8);
  a.channels = p[16];
  a.bits = p[17];
  a.big_endian = (p[18] & 1) != 0;
  a.is_signed = (p[18] & 2) != 0;
  // Channels and bits must be checked before the frame size is used as a divisor; a zero in either
  // would divide by zero.
  if (a.channels < 1 || a.channels > 8) return invalid("invalid audio parameters");
  if (a.bits != 8 && a.bits != 16 && a.bits != 24 && a.bits != 32) return invalid("invalid audio parameters");
  // data offset + frames * frame size <= size, without overflow.
  std::uint64_t frame = a.frame_bytes();
  if (a.data_offset > entry_size) return invalid("invalid audio parameters");
  // Dividing the space left avoids a product that could overflow. With an entry of 1000 bytes,
  // offset 44 and 4-byte frames, up to 239 frames pass.
  if (a.frames > (entry_size - a.data_offset) / frame) return invalid("invalid audio parameters");
  return a;
}

// Establishes what med_decode expects of its caller: non-zero width and height, a known pixel size
// and a stride that holds a full row.
Result<ImageParams> decode_image_params(const FilterHeader& header, std::uint64_t entry_size) {
  if (header.params.size() != IMAGE_PARAMS_BYTES) return invalid("invalid image parameters");
  const std::uint8_t* p = header.params.data();
  ImageParams m;
  m.data_offset = load_le64(p);
  m.width = load_le32(p + 8);
  m.height = load_le32(p + 12);
  m.bits_per_pixel = p[16];
  m.stride = load_le32(p + 17);
  if (m.bits_per_pixel != 8 && m.bits_per_pixel != 24 && m.bits_per_pixel != 32) return invalid("invalid image parameters");
  // The stride may be larger than the pixels need, as rows can carry padding; a smaller one would
  // make rows overlap.
  if (std::uint64_t(m.width) * (m.bits_per_pixel / 8u) > m.stride) return invalid("invalid image parameters");
  if (m.width == 0 || m.height == 0) return invalid("invalid image parameters");
  std::uint64_t run = std::uint64_t(m.stride) * m.height;
  // Limits the pixel area to 256 MiB whatever size the entry claims. The product of two 32-bit
  // values cannot overflow 64 bits.
  if (run > MEDIA_MAX_IMAGE_BYTES) return invalid("invalid image parameters");
  if (header.method != IMAGE_METHOD_MED) return invalid("invalid image parameters");
  // The offset is tested first so that the subtraction cannot wrap.
  if (m.data_offset > entry_size || run > entry_size - m.data_offset) return invalid("invalid image parameters");
  return m;
}

// Method numbers are only meaningful together with the filter id: method 1 is OAC for audio but
// MED for images.
const char* filter_method_name(std::uint8_t filter_id, std::uint8_t method) {
  if (filter_id == std::uint8_t(FilterId::Audio)) {
    switch (method) {
      case AUDIO_METHOD_OAC: return "OAC";
      case AUDIO_METHOD_SHUFFLE: return "Shuffle";
      case AUDIO_METHOD_SHUF_DELTA: return "Shuf+Delta";
      default: return "?";
    }
  }
  if (filter_id == std::uint8_t(FilterId::Image) && method == IMAGE_METHOD_MED) return "MED";
  return "?";
}

// ---------------------------------------------------------------------------

ChunkWriter::ChunkWriter(ByteSink& sink) : sink_(sink) { buffer_.reserve(131072); }

// Each round writes one length and that many bytes, taken from head first and then from tail. With
// 65000 bytes buffered and a 64 MiB tail, the first chunk takes 65000 and 67043864 bytes, and the
// second holds the last 65000.
Status ChunkWriter::emit(ByteSpan tail) {
  // The buffer and then tail form the bytes to frame; a chunk need not be
  // contiguous in memory, so large producer pieces are framed without a copy.
  ByteSpan head(buffer_);
  // A round runs only while bytes remain, so no chunk of length zero is written here; that length
  // is reserved for the end mark.
  while (!head.empty() || !tail.empty()) {
    std::size_t total = std::min(head.size() + tail.size(), CHUNK_MAX_BYTES);
    std::array<std::uint8_t, 4> len;
    store_le32(len.data(), std::uint32_t(total));
    ORVEX_TRY(sink_.write(len));
    std::size_t from_head = std::min(head.size(), total);
    if (from_head) ORVEX_TRY(sink_.write(head.first(from_head)));
    head = head.subspan(from_head);
    std::size_t from_tail = total - from_head;
    if (from_tail) ORVEX_TRY(sink_.write(tail.first(from_tail)));
    tail = tail.subspan(from_tail);
  }
  // Must wait until the loop is done, because head points into this buffer.
  buffer_.clear();
  return {};
}

Status ChunkWriter::write(ByteSpan data) {
  // Small writes are gathered so that each does not cost its own 4-byte length. Reaching the
  // threshold exactly already flushes: 65535 bytes held plus 1 are written out.
  if (buffer_.size() + data.size() < CHUNK_WRITER_THRESHOLD) {
    buffer_.insert(buffer_.end(), data.begin(), data.end());
    return {};
  }
  return emit(data);
}

// An entry without data still gets its end mark. Without the zero length a reader would take the
// bytes that follow for another chunk.
Status ChunkWriter::finish() {
  if (!buffer_.empty()) ORVEX_TRY(emit({}));
  std::array<std::uint8_t, 4> zero{};
  ORVEX_TRY(sink_.write(zero));
  // Swapping with an empty vector releases the memory, which clear() would keep.
  std::vector<std::uint8_t>().swap(buffer_);
  return {};
}

// ---------------------------------------------------------------------------

std::string extra_data_message(const std::string& name) {
  return fmt::format("Archive is damaged (extra data after '{}').", name);
}

std::string wrong_length_message(const std::string& name) {
  return fmt::format("Archive is damaged ('{}' has the wrong length).", name);
}

std::string changed_while_archiving_message(const std::string& path) {
  return fmt::format("'{}' changed while it was being archived; aborting (archive not created).", path);
}

}  // namespace orvex
