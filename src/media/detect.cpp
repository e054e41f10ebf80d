// Media detection by content. Every read is bounded (12, 54, 1084 bytes, at
// most 40 bytes of a "fmt " chunk, 26 of "COMM", 8 of an "SSND" header), and
// every problem, a read error included, means "no media".
#include <algorithm>
#include <array>
#include <cstring>

#include "media/media.h"
#include "platform/positional.h"
#include "util/bytes.h"

namespace orvex {

namespace {

// The cast drops nothing, because two bytes fill 16 bits at most; 0x12 0x34 gives 0x1234.
std::uint16_t load_be16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }

// Compares exactly four bytes without looking for a terminator, so p must have four readable bytes
// and a short id needs its padding, as in "fmt ".
bool id_is(const std::uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

MediaInfo none() { return MediaInfo{}; }

// Walks the chunks from byte 12, just after the RIFF header. A "fmt " chunk only fills in the
// format variables; the first "data" chunk ends the walk, so "fmt " has to come before it.
MediaInfo sniff_wav(RandomReader& r, std::uint64_t length) {
  bool have_fmt = false;
  std::uint16_t tag = 0, channels = 0, align = 0, bits = 0;
  std::uint64_t pos = 12;
  for (unsigned i = 0;; ++i) {
    // The chunk limit bounds the work on a file made of tiny chunks, and the length test keeps
    // each 8-byte chunk header inside the file.
    if (i >= MEDIA_MAX_CHUNKS || pos + 8 > length) return none();
    std::array<std::uint8_t, 8> head;
    if (!read_at_exact(r, pos, head)) return none();
    std::uint32_t size = load_le32(head.data() + 4);
    if (id_is(head.data(), "fmt ")) {
      if (size <= 15) return none();
      std::array<std::uint8_t, 40> fmt{};
      std::size_t n = std::min<std::uint32_t>(size, 40);
      if (!read_at_exact(r, pos + 8, MutableByteSpan(fmt.data(), n))) return none();
      tag = load_le16(fmt.data());
      // 0xFFFE marks the extensible format, whose real tag is the first two bytes of the subformat
      // field at offset 24. Hence the chunk must hold at least 26 bytes.
      if (tag == 0xFFFE) {
        if (size < 26) return none();
        tag = load_le16(fmt.data() + 24);
      }
      channels = load_le16(fmt.data() + 2);
      align = load_le16(fmt.data() + 12);
      bits = load_le16(fmt.data() + 14);
      have_fmt = true;
    } else if (id_is(head.data(), "data")) {
      // Only integer PCM (tag 1) passes, and the stored block size must agree with the format: 16
      // bits and 2 channels need an align of 4. A mismatch means padded or odd samples that the
      // filters cannot split into frames.
      if (!have_fmt || tag != 1 || bits % 8 != 0 || (std::uint32_t(bits) * channels) / 8 != align) return none();
      std::uint64_t start = pos + 8;
      std::uint64_t avail = length > start ? length - start : 0;
      // A size of 0 or one that runs past the end is taken as "up to the end of the file". With
      // length 10000, start 44 and size 0, data is 9956.
      std::uint64_t data = (size == 0 || size > avail) ? avail : size;
      // WAV samples are little-endian; 8-bit ones are unsigned and wider ones signed.
      return make_pcm_info(MediaContainer::Wav, start, data, channels, bits, false, bits != 8);
    }
    // Chunks are padded to an even length, and the pad byte is not counted in size: a 5-byte chunk
    // advances pos by 14. The 64-bit sum cannot wrap within the chunk limit.
    pos += 8 + std::uint64_t(size) + (size & 1);
  }
}

// Same walk as for WAV, but with big-endian fields, and "COMM" must precede "SSND". The frame
// count comes from "COMM", not from the size of the sound chunk.
MediaInfo sniff_aiff(RandomReader& r, std::uint64_t length, bool aifc) {
  bool have_comm = false;
  std::uint16_t channels = 0, bits = 0;
  std::uint32_t frames = 0;
  std::uint64_t pos = 12;
  for (unsigned i = 0;; ++i) {
    if (i >= MEDIA_MAX_CHUNKS || pos + 8 > length) return none();
    std::array<std::uint8_t, 8> head;
    if (!read_at_exact(r, pos, head)) return none();
    std::uint32_t size = load_be32(head.data() + 4);
    if (id_is(head.data(), "COMM")) {
      if (size <= 17) return none();
      std::array<std::uint8_t, 26> comm{};
      std::size_t n = std::min<std::uint32_t>(size, 26);
      if (!read_at_exact(r, pos + 8, MutableByteSpan(comm.data(), n))) return none();
      // The compression id of an AIFC file lies at bytes 18 to 21 of "COMM", so a chunk shorter
      // than 22 bytes cannot hold it.
      if (aifc) {
        // Only uncompressed big-endian data; little-endian "sowt" is left to plain compression.
        if (size <= 21) return none();
        if (!id_is(comm.data() + 18, "NONE") && !id_is(comm.data() + 18, "twos")) return none();
      }
      channels = load_be16(comm.data());
      frames = load_be32(comm.data() + 2);
      bits = load_be16(comm.data() + 6);
      have_comm = true;
    } else if (id_is(head.data(), "SSND")) {
      if (!have_comm || size <= 7) return none();
      std::array<std::uint8_t, 8> ssnd;
      if (!read_at_exact(r, pos + 8, ssnd)) return none();
      std::uint32_t offset = load_be32(ssnd.data());
      if (bits % 8 != 0) return none();
      // Samples begin after the 8-byte chunk header, the 8-byte "SSND" header and the offset
      // stored in it.
      std::uint64_t start = pos + 16 + offset;
      std::uint64_t frame = std::uint64_t(bits / 8) * channels;
      // Must come before the subtraction below, which would wrap if start were past the end. A
      // zero frame means no channels or no bits.
      if (start > length || frame == 0) return none();
      // The product stays below 2^61, so it cannot overflow; a file cut short is limited to the
      // bytes it has.
      std::uint64_t data = std::min(std::uint64_t(frames) * frame, length - start);
      return make_pcm_info(MediaContainer::Aiff, start, data, channels, bits, true, true);
    }
    pos += 8 + std::uint64_t(size) + (size & 1);
  }
}

// Accepts only uncompressed images of 8, 24 or 32 bits per pixel whose whole pixel area lies in
// the file. Unlike the audio formats, a truncated image is refused rather than shortened.
MediaInfo sniff_bmp(RandomReader& r, std::uint64_t length) {
  std::array<std::uint8_t, 54> h;
  if (!read_at_exact(r, 0, h)) return none();
  std::uint32_t header_size = load_le32(&h[14]);
  std::int32_t width = std::int32_t(load_le32(&h[18]));
  std::int32_t height = std::int32_t(load_le32(&h[22]));
  std::uint16_t bpp = load_le16(&h[28]);
  std::uint32_t compression = load_le32(&h[30]);
  std::uint32_t pixel_offset = load_le32(&h[10]);
  if (header_size < 40 || width < 1 || compression != 0 || height == 0) return none();
  if (bpp != 8 && bpp != 24 && bpp != 32) return none();
  // A negative height marks rows stored top to bottom; only their number matters here. Widening
  // before negating keeps -2^31 from overflowing.
  std::uint64_t rows = height < 0 ? std::uint64_t(-std::int64_t(height)) : std::uint64_t(height);
  std::uint64_t row_bits = std::uint64_t(width) * bpp;
  // The largest value let through gives a stride of 0xFFFFFFFC, which still fits the 32-bit field.
  if (row_bits > 0x7FFFFFFE0ull) return none();
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, so the stride is
  // 16.
  std::uint64_t stride = ((row_bits + 31) / 32) * 4;
  std::uint64_t run = stride * rows;  // at most ~2^36 * 2^31: fits in 64 bits
  if (std::uint64_t(pixel_offset) + run > length) return none();
  if (run < MEDIA_MIN_DATA_BYTES || run > MEDIA_MAX_IMAGE_BYTES) return none();
  MediaInfo info;
  info.kind = MediaKind::Image;
  info.container = MediaContainer::Bmp;
  info.data_offset = pixel_offset;
  info.width = std::uint32_t(width);
  info.height = std::uint32_t(rows);
  info.stride = std::uint32_t(stride);
  info.bits_per_pixel = std::uint8_t(bpp);
  return info;
}

// A tracker module has no signature at its start; it is known by the four-byte tag at offset 1080,
// which also gives the channel count.
MediaInfo sniff_module(RandomReader& r, std::uint64_t length) {
  std::array<std::uint8_t, 1084> h;
  if (!read_at_exact(r, 0, h)) return none();
  const std::uint8_t* tag = &h[1080];
  unsigned channels = 0;
  for (const char* t : {"M.K.", "M!K!", "FLT4", "4CHN"})
    if (id_is(tag, t)) channels = 4;
  if (id_is(tag, "6CHN")) channels = 6;
  for (const char* t : {"8CHN", "FLT8", "CD81", "OCTA"})
    if (id_is(tag, t)) channels = 8;
  if (channels == 0) return none();
  // The 128 order bytes name the patterns played, and the highest number tells how many are
  // stored. With 4 channels and a highest number of 3, there are 4 patterns of 1024 bytes and the
  // samples start at 5180.
  unsigned patterns = 1 + *std::max_element(&h[952], &h[1080]);
  std::uint64_t start = 1084 + std::uint64_t(patterns) * 256 * channels;
  if (start >= length) return none();
  std::uint64_t sum = 0;
  // Each of the 31 sample headers is 30 bytes long and stores its length in 16-bit words, hence
  // the doubling below.
  for (unsigned k = 0; k < 31; ++k) sum += load_be16(&h[42 + 30 * k]);
  std::uint64_t data = std::min(2 * sum, length - start);
  if (data < MEDIA_MIN_DATA_BYTES) return none();
  MediaInfo info;
  info.kind = MediaKind::Audio;
  info.container = MediaContainer::TrackerModule;
  info.data_offset = start;
  // All samples are treated as one mono run of signed 8-bit values, so a frame is one byte and
  // frames equals the byte count.
  info.frames = data;
  info.channels = 1;
  info.bits = 8;
  info.big_endian = false;
  info.is_signed = true;
  return info;
}

}  // namespace

std::uint64_t MediaInfo::frame_bytes() const {
  return kind == MediaKind::Audio ? std::uint64_t(channels) * (bits / 8u) : 0;
}

std::uint64_t MediaInfo::run_bytes() const {
  if (kind == MediaKind::Audio) return frames * frame_bytes();
  if (kind == MediaKind::Image) return std::uint64_t(stride) * height;
  return 0;
}

// Loops because one read may return fewer bytes than asked for. An empty buffer succeeds without
// any read.
Status read_at_exact(RandomReader& reader, std::uint64_t offset, MutableByteSpan buf) {
  std::size_t done = 0;
  while (done < buf.size()) {
    auto n = reader.read_at(offset + done, buf.subspan(done));
    if (!n) return n.error();
    if (*n == 0) return io_error(IoErrorKind::UnexpectedEof, "failed to fill whole buffer");
    done += *n;
  }
  return {};
}

Result<std::size_t> FileRandomReader::read_at(std::uint64_t offset, MutableByteSpan buf) {
  return platform::read_at(file_, offset, buf);
}

Result<std::size_t> MemoryRandomReader::read_at(std::uint64_t offset, MutableByteSpan buf) {
  if (offset >= data_.size()) return std::size_t(0);
  // The check above keeps the subtraction from wrapping; a read across the end is cut short.
  std::size_t n = std::min<std::uint64_t>(buf.size(), data_.size() - offset);
  std::memcpy(buf.data(), data_.data() + offset, n);
  return n;
}

MediaInfo make_pcm_info(MediaContainer container, std::uint64_t data_offset, std::uint64_t data_bytes,
                        unsigned channels, unsigned bits, bool big_endian, bool is_signed) {
  if (channels < 1 || channels > 8) return none();
  // Besides filtering formats, these range checks keep the divisor below non-zero and let both
  // values fit in a byte.
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return none();
  std::uint64_t frame = std::uint64_t(channels) * (bits / 8);
  // Rounds down to whole frames: 10001 bytes of 4-byte frames give 2500 frames, and the last byte
  // stays outside the run.
  std::uint64_t frames = data_bytes / frame;
  if (frames * frame < MEDIA_MIN_DATA_BYTES) return none();
  MediaInfo info;
  info.kind = MediaKind::Audio;
  info.container = container;
  info.data_offset = data_offset;
  info.frames = frames;
  info.channels = std::uint8_t(channels);
  info.bits = std::uint8_t(bits);
  info.big_endian = big_endian;
  info.is_signed = is_signed;
  return info;
}

// The minimum length also covers the largest fixed header, 1084 bytes. Once a signature matches,
// that format's answer is final; the module test is tried only when none does.
MediaInfo sniff_media(RandomReader& reader, std::uint64_t length) {
  if (length < MEDIA_MIN_FILE_BYTES) return none();
  std::array<std::uint8_t, 12> h;
  if (!read_at_exact(reader, 0, h)) return none();
  if (id_is(&h[0], "RIFF") && id_is(&h[8], "WAVE")) return sniff_wav(reader, length);
  if (id_is(&h[0], "FORM") && (id_is(&h[8], "AIFF") || id_is(&h[8], "AIFC")))
    return sniff_aiff(reader, length, id_is(&h[8], "AIFC"));
  if (h[0] == 'B' && h[1] == 'M') return sniff_bmp(reader, length);
  return sniff_module(reader, length);
}

MediaInfo sniff_media_file(platform::File& file, std::uint64_t length) {
  FileRandomReader reader(file);
  MediaInfo info = sniff_media(reader, length);
  if (!platform::seek_to(file, 0)) return none();
  return info;
}

const char* media_container_name(MediaContainer container) {
  static constexpr const char* NAMES[] = {"WAV", "AIFF", "MOD", "BMP"};
  // The table is indexed by the enum value, so its order must follow MediaContainer; this catches
  // a length that no longer ends at Bmp.
  static_assert(std::size(NAMES) == std::size_t(MediaContainer::Bmp) + 1);
  return NAMES[std::size_t(container)];
}

}  // namespace orvex
