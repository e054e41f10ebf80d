// The entry stream (frozen format): for every entry an EntryRecord, for type 3
// its filter header, the data (type 1: size bytes; type 3: chunked filtered
// data), and for types 1 and 3 the CRC-32 of the file's own bytes (u32 LE);
// then the end record (type 0, u64 count of entries). Record layout:
//   type u8, name length u16 (<= 4096), name (UTF-8, '/' separators),
//   mtime i64 (Unix seconds), mode u32 (permission bits), size u64 (types 1 and 3)
//   type 3 only: filter id u8, filter method u8, parameter length u8, parameters
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "archive/errors.h"
#include "util/stream.h"

namespace orvex {

class ArchiveReader;

enum class EntryType : std::uint8_t { End = 0, File = 1, Folder = 2, FilteredFile = 3 };

inline constexpr std::size_t MAX_NAME_LEN = 4096;

// The header of a filtered entry's data (frozen): filter id, method byte,
// parameter length and that many parameter bytes. The content filters give
// the ids, methods and parameters their meaning.
struct FilterHeader {
  std::uint8_t filter_id = 0;
  std::uint8_t method = 0;
  std::vector<std::uint8_t> params;  // at most 255 bytes
};

std::vector<std::uint8_t> encode_filter_header(const FilterHeader& header);
// UnexpectedEof "failed to fill whole buffer" when the stream ends inside it.
Result<FilterHeader> read_filter_header(ByteSource& stream);

struct EntryRecord {
  std::string name;                   // valid UTF-8
  std::optional<FilterHeader> filter;  // present for type 3 only
  std::int64_t mtime = 0;
  std::uint64_t size = 0;             // 0 for folders; unfiltered size for type 3
  std::uint32_t mode = 0;
  bool is_dir = false;
};

struct EndRecord {
  std::uint64_t count = 0;
};

// Writes one record through sink (the archive's CompressSink, or any sink):
// type, name length (low 16 bits), name, mtime, mode, and the size only when
// given (types 1 and 3). Callers keep names at MAX_NAME_LEN bytes or less.
// The first failing write is returned unchanged (callers: "Write error").
Status write_entry_record(ByteSink& sink, EntryType type, std::string_view name, std::int64_t mtime,
                          std::uint32_t mode, std::optional<std::uint64_t> size);
// The end record: type 0 and the count.
Status write_end_record(ByteSink& sink, std::uint64_t count);
// A file's CRC-32 after its data.
Status write_entry_crc(ByteSink& sink, std::uint32_t crc);

// The chunk framing of a filtered entry's data (frozen): chunks of a u32 LE
// length and that many bytes, a zero length ending the data. Reads the data
// across chunk boundaries. Also a ByteSource (read returns
// 0 once the zero-length chunk has been read) for the Deflate segment reader.
class ChunkReader final : public ByteSource {
 public:
  explicit ChunkReader(ByteSource& stream) : stream_(stream) {}
  // Exactly buf.size() bytes; the end of the framing first is an unexpected-end
  // error, the entry stream ending inside a chunk "media stream is truncated".
  Status read_exact(MutableByteSpan buf);
  Result<std::size_t> read(MutableByteSpan buf) override;
  // Drains the framing to its zero-length chunk; returns the bytes discarded.
  Result<std::uint64_t> skip_rest();
  bool ended() const { return ended_; }

 private:
  Status next_chunk();
  ByteSource& stream_;
  std::uint32_t left_ = 0;
  bool ended_ = false;
};

// skip_media_stream: drains a filtered entry's framing, for readers that do not decode it.
Result<std::uint64_t> skip_media_stream(ByteSource& stream);

// One of: the next entry's record, the end record, or the failure:
//   Damaged "Archive is damaged (unknown record type)."
//   Damaged "Archive is damaged (bad name length)."
//   Damaged "Archive is damaged (invalid file name encoding)."
//   any read failure through to_command_error with "Reading archive".
using RecordResult = std::variant<EntryRecord, EndRecord, CommandError>;
RecordResult read_entry_record(ByteSource& reader);

}  // namespace orvex
