/*
 * Writes and parses the little-endian records of the entry stream, and reads the chunk framing
 * that carries filtered data. The parser takes the fields in the order the writer puts them and
 * lets the type byte alone decide which follow, so the two must change together. After a record is
 * parsed the stream stands at the entry's data, where a ChunkReader can take over for a filtered
 * entry. ChunkReader keeps the bytes left in the current chunk and whether the zero length was
 * seen, which lets reads cross chunk borders.
 */
#include "archive/entry_record.h"

#include <algorithm>
#include <array>

#include "util/fault.h"

#include "archive/reader.h"
#include "util/bytes.h"
#include "util/utf8.h"

namespace orvex {

// The caller must pass a size exactly for the types that carry one, as nothing here compares it
// with type. For a filtered entry the filter header is not written here and has to follow
// directly.
Status write_entry_record(ByteSink& sink, EntryType type, std::string_view name, std::int64_t mtime,
                          std::uint32_t mode, std::optional<std::uint64_t> size) {
  std::uint8_t head[3];
  head[0] = std::uint8_t(type);
  store_le16(head + 1, std::uint16_t(name.size()));
  ORVEX_TRY(sink.write(head));
  ORVEX_TRY(sink.write(ByteSpan(reinterpret_cast<const std::uint8_t*>(name.data()), name.size())));
  std::uint8_t tail[20];
  store_le64(tail, std::uint64_t(mtime));
  store_le32(tail + 8, mode);
  // mtime takes 8 bytes and mode 4, making 12; a size adds 8 more for 20.
  std::size_t n = 12;
  if (size) {
    store_le64(tail + 12, *size);
    n = 20;
  }
  return sink.write(ByteSpan(tail, n));
}

Status write_end_record(ByteSink& sink, std::uint64_t count) {
  std::uint8_t b[9];
  b[0] = std::uint8_t(EntryType::End);
  store_le64(b + 1, count);
  return sink.write(b);
}

Status write_entry_crc(ByteSink& sink, std::uint32_t crc) {
  std::uint8_t b[4];
  store_le32(b, crc);
  return sink.write(b);
}

RecordResult read_entry_record(ByteSource& reader) {
  auto fail = [](IoError e) -> RecordResult { return to_command_error(std::move(e), "Reading archive"); };
  std::uint8_t type;
  if (Status st = read_exact(reader, MutableByteSpan(&type, 1)); !st) return fail(std::move(st).error());
  if (type == std::uint8_t(EntryType::End)) {
    std::uint8_t c[8];
    if (Status st = read_exact(reader, c); !st) return fail(std::move(st).error());
    return EndRecord{load_le64(c)};
  }
  // Types are consecutive from 0, so one upper bound rejects every unknown value, such as 4,
  // before more is read.
  if (type > std::uint8_t(EntryType::FilteredFile))
    return CommandError{ErrorClass::Damaged, "Archive is damaged (unknown record type)."};
  std::uint8_t lb[2];
  if (Status st = read_exact(reader, lb); !st) return fail(std::move(st).error());
  const std::size_t name_len = load_le16(lb);
  // Checked before the resize, so a damaged length field (up to 65535) cannot lead to a longer
  // allocation or read.
  if (name_len > MAX_NAME_LEN) return CommandError{ErrorClass::Damaged, "Archive is damaged (bad name length)."};
  EntryRecord rec;
  rec.name.resize(name_len);
  if (Status st = read_exact(reader, MutableByteSpan(reinterpret_cast<std::uint8_t*>(rec.name.data()), name_len));
      !st)
    return fail(std::move(st).error());
  if (!is_valid_utf8(rec.name))
    return CommandError{ErrorClass::Damaged, "Archive is damaged (invalid file name encoding)."};
  std::uint8_t tm[12];
  if (Status st = read_exact(reader, tm); !st) return fail(std::move(st).error());
  // The cast brings back times before 1970: eight 0xFF bytes become -1.
  rec.mtime = std::int64_t(load_le64(tm));
  rec.mode = load_le32(tm + 8);
  // A folder record ends after mode; reading a size here would take bytes of the next record.
  if (type == std::uint8_t(EntryType::Folder)) {
    rec.is_dir = true;
    return rec;
  }
  std::uint8_t sz[8];
  if (Status st = read_exact(reader, sz); !st) return fail(std::move(st).error());
  rec.size = load_le64(sz);
  if (type == std::uint8_t(EntryType::File)) return rec;
  auto filter = read_filter_header(reader);
  if (!filter) return fail(std::move(filter).error());
  // A filter being present is what later tells EntryBody that the data are chunked.
  rec.filter = std::move(*filter);
  return rec;
}

std::vector<std::uint8_t> encode_filter_header(const FilterHeader& header) {
  // The length is stored in one byte; a longer list would be cut in the length field but not in
  // the bytes.
  ORVEX_CHECK(header.params.size() <= 255);
  std::vector<std::uint8_t> out(3 + header.params.size());
  out[0] = header.filter_id;
  out[1] = header.method;
  out[2] = std::uint8_t(header.params.size());
  std::copy(header.params.begin(), header.params.end(), out.begin() + 3);
  return out;
}

Result<FilterHeader> read_filter_header(ByteSource& stream) {
  std::array<std::uint8_t, 3> head;
  ORVEX_TRY(read_exact(stream, head));
  FilterHeader h;
  h.filter_id = head[0];
  h.method = head[1];
  h.params.resize(head[2]);
  ORVEX_TRY(read_exact(stream, h.params));
  return h;
}

// Call only when left_ is 0, because the old count is overwritten and unread bytes would be taken
// for a length.
Status ChunkReader::next_chunk() {
  std::array<std::uint8_t, 4> len;
  ORVEX_TRY(orvex::read_exact(stream_, len));
  left_ = load_le32(len.data());
  if (left_ == 0) ended_ = true;
  return {};
}

// Fills buf across chunks. With chunks of 3 and 5 bytes, a request for 6 takes 3, reads the next
// length, takes 3 more and leaves left_ at 2.
Status ChunkReader::read_exact(MutableByteSpan buf) {
  std::size_t done = 0;
  while (done < buf.size()) {
    if (left_ == 0) {
      // The first test catches an end seen by an earlier call, the second one a zero length read
      // just now.
      if (ended_) return io_error(IoErrorKind::UnexpectedEof, "media stream ended early");
      ORVEX_TRY(next_chunk());
      if (ended_) return io_error(IoErrorKind::UnexpectedEof, "media stream ended early");
    }
    std::size_t want = std::min<std::size_t>(left_, buf.size() - done);
    auto n = stream_.read(buf.subspan(done, want));
    if (!n) return n.error();
    if (*n == 0) return io_error(IoErrorKind::UnexpectedEof, "media stream is truncated");
    done += *n;
    left_ -= std::uint32_t(*n);
  }
  return {};
}

Result<std::size_t> ChunkReader::read(MutableByteSpan buf) {
  // This 0 does not mean the end of the data; ended() tells the two apart.
  if (buf.empty()) return std::size_t(0);
  while (left_ == 0) {
    if (ended_) return std::size_t(0);
    ORVEX_TRY(next_chunk());
  }
  // Never goes past the current chunk, so short reads are normal: chunks of 3 and 5 bytes give at
  // most 3, then at most 5, whatever the buffer size.
  std::size_t want = std::min<std::size_t>(left_, buf.size());
  auto n = stream_.read(buf.first(want));
  if (!n) return n.error();
  // The source running dry inside a chunk is an error, since returning 0 would look like a proper
  // end.
  if (*n == 0) return io_error(IoErrorKind::UnexpectedEof, "media stream is truncated");
  left_ -= std::uint32_t(*n);
  return *n;
}

Result<std::uint64_t> ChunkReader::skip_rest() {
  std::uint64_t total = 0;
  std::array<std::uint8_t, 8192> scratch;
  for (;;) {
    auto n = read(scratch);
    if (!n) return std::move(n).error();
    // scratch is not empty, so 0 can only mean that the zero-length chunk was read; the stream now
    // stands at the stored CRC.
    if (*n == 0) return total;
    total += *n;
  }
}

Result<std::uint64_t> skip_media_stream(ByteSource& stream) {
  // A new ChunkReader expects a chunk length first, so stream must not be in the middle of a
  // chunk.
  ChunkReader reader(stream);
  return reader.skip_rest();
}

}  // namespace orvex
