// Deflate recompression: the Deflate streams inside ZIP-based files (office
// documents included), PDF and gzip files are stored as their plain text plus a
// small reconstruction record, and rebuilt bit for bit when the entry is read.
//
// Ownership: every function works on the bytes, sources and sinks it is given
// and keeps nothing after it returns. A RecompResult owns its segment stream.
// Threads: no shared state. Most calls run on their caller's thread;
// DeflateAhead, prepare_deflate_entry and decode_deflate_segments with threads
// above 1 start workers of their own and join them before they return or are
// dropped. The guarded calls into the reconstruction set FAULT_REPORT_MUTED of
// the thread they run on only.
// Errors: values. Adding never fails because of the container's content: every
// doubt stores the file plainly. The readers' failures are invalid-data errors
// with the texts the reading commands show after "Reading media data: ".
// Nothing here prints anything (quiet mode and `p` rely on it).
//
// Frozen format details (changing any of them breaks stored archives): the
// filter header 03 02 00 and the segment stream: tag 0x00 (u64 n, n raw bytes),
// tag 0x01 (u64 P, u32 Q, P plain bytes, Q record bytes), tag 0xFF (end),
// little-endian, with the reader limits RECOMP_PLAIN_LIMIT and RECOMP_RECORD_LIMIT.
//
// What the commands call:
//   add:   container = probe_deflate_container(file, size); when not None and
//          recompression is on: bytes = read_whole_file(file, size) (a read
//          error is "Read error on '{}': {}", fewer bytes than size "became
//          shorter"), then write_deflate_recompressed_entry(sink, bytes,
//          container, write_record) which writes the record (type 3 when
//          filtered, else type 1), the body and the CRC-32; all its failures
//          are the sink's ("Write error"). The outcome gives the progress
//          suffix (deflate_progress_suffix) and whether to count the file.
//          With several threads a DeflateAhead built from the planned files
//          hands the writer prepared containers (take), to be written with
//          write_prepared_deflate_entry.
//   extract/test/print: pass deflate_segment_decoder() to decode_filtered_entry.
//   planner: looks_like_deflate_container on the first bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/read_ahead.h"
#include "media/media.h"
#include "platform/files.h"
#include "util/io_error.h"
#include "util/stream.h"

namespace orvex {

enum class DeflateContainer : std::uint8_t { Zip = 0, Pdf = 1, Gzip = 2, None = 255 };

inline constexpr std::uint64_t RECOMP_MIN_FILE_BYTES = 1024;
inline constexpr std::uint64_t RECOMP_MAX_FILE_BYTES = 0x20000000;
inline constexpr std::uint64_t RECOMP_PLAIN_LIMIT = 0x20000000;  // one stream's plain text
inline constexpr std::uint32_t RECOMP_RECORD_LIMIT = 0x4000000;  // one stream's record
inline constexpr std::uint64_t RECOMP_MIN_STREAM = 64;           // least compressed length accepted
inline constexpr std::uint32_t RECOMP_CHAIN_LIMIT = 4096;
// Plain text kept for one file in all: past it the rest of the file stays raw,
// so a small ZIP of very compressible members cannot exhaust memory.
inline constexpr std::uint64_t RECOMP_FILE_PLAIN_BUDGET = 0x20000000;

inline constexpr std::uint8_t DEFLATE_SEGMENT_RAW = 0x00;
inline constexpr std::uint8_t DEFLATE_SEGMENT_STREAM = 0x01;
inline constexpr std::uint8_t DEFLATE_SEGMENT_END = 0xFF;
inline constexpr std::uint8_t DEFLATE_FILTER_METHOD = 2;

// "ZIP", "PDF", "GZIP"; "" for None.
const char* deflate_container_name(DeflateContainer container);

// ---------------------------------------------------------------------------
// Probing and the start search

// Classifies the first bytes of a file of the given length (None outside the
// size range or for an unknown signature).
DeflateContainer looks_like_deflate_container(ByteSpan head, std::uint64_t length);
// The same on an open file: reads 8 bytes at offset 0 and leaves the position
// at 0; any read or seek error gives None.
DeflateContainer probe_deflate_container(platform::File& file, std::uint64_t length);
// Reads from the file's current position to its end, never more than length
// bytes (fewer when the file became shorter).
Result<std::vector<std::uint8_t>> read_whole_file(platform::File& file, std::uint64_t length);

// A place where a Deflate stream may start, and how far the analysis may read:
// the size a ZIP local header declares, the next "endstream" of a PDF, or the
// end of the file. Bytes past the limit never belong to the stream in a sound
// container, and the limit keeps a crafted file from making every attempt read
// to its end.
struct DeflateCandidate {
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
};
std::vector<DeflateCandidate> find_deflate_starts(ByteSpan bytes, DeflateContainer container);
// The end of the gzip member header at from (the Deflate data's start), or none.
std::optional<std::uint64_t> gzip_member_data_start(ByteSpan bytes, std::uint64_t from);

// ---------------------------------------------------------------------------
// The reconstruction seam. The real one is the deftrace library; tests use
// doubles. Calls may throw InternalFault: the callers below guard them.

struct DeflateAnalysis {
  std::vector<std::uint8_t> plain;
  std::vector<std::uint8_t> record;
  std::uint64_t compressed_length = 0;  // from the stream's first byte to the end of its final block
};

struct AnalysisAttempt {
  std::optional<DeflateAnalysis> analysis;  // none: the start is rejected
  std::uint64_t plain_decoded = 0;          // plain bytes decoded, also when it failed
  std::uint64_t input_read = 0;             // input bytes looked at (all of them when unknown)
  // The most plain bytes held at once while reading. An attempt whose peak
  // stayed within a lower limit would have come out the same under that limit;
  // unknown (the maximum) makes no such promise.
  std::uint64_t plain_peak = UINT64_MAX;
  bool limit_reached = true;  // the plain limit stopped the reading (unknown: yes)
};

struct RebuildOutcome {
  std::vector<std::uint8_t> deflate;
  std::optional<std::string> error;  // the reconstruction's debug text
};

class DeflateCodec {
 public:
  virtual ~DeflateCodec() = default;
  // input: from the stream's first byte to the candidate's limit. Fills out as
  // it goes, so that what was spent is known also when the call throws.
  virtual void analyze(ByteSpan input, std::uint64_t plain_limit, std::uint32_t chain_limit,
                       AnalysisAttempt& out) const = 0;
  virtual RebuildOutcome rebuild(ByteSpan plain, ByteSpan record) const = 0;
};

// The deftrace reconstruction.
const DeflateCodec& deftrace_codec();

// ---------------------------------------------------------------------------
// Recompressing and verifying

// The analysis work of one file is bounded, so that a crafted file cannot make
// the start search quadratic: past any of these the rest of the file stays raw.
struct RecompBudget {
  std::uint64_t plain_bytes = 0;    // plain text kept for the whole file
  std::uint64_t input_bytes = 0;    // input handed to analyses, in all
  std::uint64_t decoded_bytes = 0;  // plain text the analyses decoded, rejected ones included
};
// plain RECOMP_FILE_PLAIN_BUDGET; input 8 x length + 16 MiB; decoded the plain
// budget + 8 x length + 16 MiB.
RecompBudget default_recomp_budget(std::uint64_t length);

struct RecompResult {
  std::vector<std::uint8_t> segments;  // the DeflateSegment stream
  std::uint64_t replaced_bytes = 0;    // compressed bytes of the accepted streams
  std::uint64_t plain_bytes = 0;
  std::uint32_t streams = 0;
  std::uint64_t input_spent = 0;       // of the budget's input bytes
  std::uint64_t decoded_spent = 0;     // of the budget's decoded bytes
};

// The segment stream of a container, or none when no stream was accepted.
std::optional<RecompResult> recompress_deflate_streams(ByteSpan bytes, DeflateContainer container,
                                                       const DeflateCodec& codec, const RecompBudget& budget);
std::optional<RecompResult> recompress_deflate_streams(ByteSpan bytes, DeflateContainer container);

// Rebuilds the whole file from the segment stream and compares every byte with
// the original (and the CRC-32). The failure's text is for tests only.
Status check_deflate_segments(ByteSpan segments, ByteSpan original, std::uint32_t crc, const DeflateCodec& codec);
std::optional<RecompResult> verify_deflate_segments(std::optional<RecompResult> result, ByteSpan original,
                                                    std::uint32_t crc, const DeflateCodec& codec);
std::optional<RecompResult> verify_deflate_segments(std::optional<RecompResult> result, ByteSpan original,
                                                    std::uint32_t crc);

// ---------------------------------------------------------------------------
// Writing an entry

struct DeflateEntryOutcome {
  bool recompressed = false;  // stored as a type-3 entry
  std::uint32_t streams = 0;
  std::uint32_t crc = 0;      // CRC-32 of the file's bytes (written after the body)
  std::uint64_t replaced_bytes = 0;
  std::uint64_t plain_bytes = 0;
};

// Writes the filter header 03 02 00, the segment stream in chunk framing (in
// pieces, so it is never held twice) and the zero-length chunk.
Status write_deflate_segment_body(ByteSink& sink, ByteSpan segments);

// The whole entry of a Deflate container whose bytes are in memory: recompress,
// verify, then write_record(filtered) (the caller's record of type 3 when
// filtered, type 1 otherwise), the body (segment stream or the bytes) and the
// CRC-32. Every failure comes from the sink or write_record.
Result<DeflateEntryOutcome> write_deflate_recompressed_entry(ByteSink& sink, ByteSpan bytes, DeflateContainer container,
                                                             const std::function<Status(bool filtered)>& write_record,
                                                             const DeflateCodec& codec, const RecompBudget& budget);
Result<DeflateEntryOutcome> write_deflate_recompressed_entry(ByteSink& sink, ByteSpan bytes, DeflateContainer container,
                                                             const std::function<Status(bool filtered)>& write_record);

// ---------------------------------------------------------------------------
// Working on several threads. The bytes never depend on the thread count: a
// stream analysed ahead is used only when the bounds it ran under gave what the
// one-thread order would have given, else it is analysed again.

// A container read whole, its CRC-32 and its checked segment stream.
struct PreparedDeflate {
  DeflateContainer container = DeflateContainer::None;
  std::vector<std::uint8_t> bytes;
  std::uint32_t crc = 0;
  std::optional<RecompResult> result;  // none: store the bytes plainly
};

// recompress_deflate_streams and verify_deflate_segments of bytes, with the
// streams analysed and rebuilt on threads threads (1: all on this one) and at
// most memory_budget bytes of plain text in flight (0: deflate's default).
PreparedDeflate prepare_deflate_entry(std::vector<std::uint8_t> bytes, DeflateContainer container, unsigned threads,
                                      const DeflateCodec& codec, const RecompBudget& budget,
                                      std::uint64_t memory_budget = 0);

// Reads and analyses the Deflate containers among an add's files on worker
// threads while the writer is busy with the files before them. The writer
// takes the results in its order; a file it passes over (stored another way)
// is let go. Memory: the files read and the plain text held ahead stay within
// a budget (1 GiB, less on a smaller machine); the file being taken may go past
// it, as a one-thread run holds that file too. Dropping the object, or the
// cancelled test turning true, stops the workers after their current stream.
// Threads: construct, take and drop on the writer's thread.
class DeflateAhead {
 public:
  struct File {
    std::string path;        // opened again by the workers
    std::uint64_t size = 0;  // as scanned: what is reserved before reading
  };
  DeflateAhead(std::vector<File> files, unsigned threads, std::function<bool()> cancelled,
               const DeflateCodec& codec = deftrace_codec(), std::uint64_t memory_budget = 0);
  ~DeflateAhead();
  DeflateAhead(const DeflateAhead&) = delete;
  DeflateAhead& operator=(const DeflateAhead&) = delete;

  // The next file with this path: its preparation, or none when none was made
  // or it does not match what the writer found (size, container) - the writer
  // then does the file itself, with the same outcome.
  std::optional<PreparedDeflate> take(const std::string& path, std::uint64_t size, DeflateContainer container);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The entry of a prepared container: write_record(filtered), the body and the CRC-32.
Result<DeflateEntryOutcome> write_prepared_deflate_entry(ByteSink& sink, const PreparedDeflate& prepared,
                                                         const std::function<Status(bool filtered)>& write_record);

// "   [ZIP 1 stream recompressed]", "   [PDF 3 streams recompressed]"; "" when not recompressed.
std::string deflate_progress_suffix(DeflateContainer container, const DeflateEntryOutcome& outcome);

// ---------------------------------------------------------------------------
// Reading an entry

// Reads a segment stream (after the filter header, through the chunk reader)
// and writes the file's size bytes to out.
// The streams are rebuilt on threads threads (0: one per processor; 1: on
// this one), written in order, with at most memory_budget bytes (0: the
// default) of items waiting; the bytes written and the first error are those
// of a one-thread run.
Status decode_deflate_segments(ByteSource& in, std::uint64_t size, ByteSink& out, const DeflateCodec& codec,
                               unsigned threads = 1, std::uint64_t memory_budget = 0);
Status decode_deflate_segments(ByteSource& in, std::uint64_t size, ByteSink& out);
// The decoder that decode_filtered_entry takes (threads as above).
DeflateSegmentDecoder deflate_segment_decoder(unsigned threads = 0);

// The rebuilds of the Deflate entries ahead of the one being written, for a
// reader that decodes ahead (archive/read_ahead.h): the reading thread hands
// the segment streams it passes to scout, which starts the rebuild of every
// stream item on workers; the decoder then takes each item's rebuild when it
// reaches the item (it reads the same bytes, so it finds the item by its
// stream offset), and rebuilds on the spot what nobody started. The bytes
// written and the first error are exactly those of decode_deflate_segments.
// Rebuilds the caller passes without taking them are dropped. The memory of
// every started rebuild is held against the read-ahead's budget until it is
// taken. Threads: scout on the reading thread; consumed and the decoder on
// the reader's caller; dropping stops the workers.
class DeflateRebuildsAhead {
 public:
  // threads: workers (0: one per processor); cancelled stops them.
  explicit DeflateRebuildsAhead(unsigned threads, std::function<bool()> cancelled,
                                const DeflateCodec& codec = deftrace_codec());
  ~DeflateRebuildsAhead();
  DeflateRebuildsAhead(const DeflateRebuildsAhead&) = delete;
  DeflateRebuildsAhead& operator=(const DeflateRebuildsAhead&) = delete;

  // After a Deflate entry's filter header: reads its segment stream from in
  // (chunk framing over src) up to the end tag, or to the first failure.
  void scout(ChunkReader& in, AheadSource& src);
  // The caller's position after each of its reads (ReadAheadOptions::on_consumed).
  void consumed(std::uint64_t position);
  // The decoder that decode_filtered_entry takes; it must not outlive this.
  DeflateSegmentDecoder decoder();

  // Decoded bytes and rebuilds in flight ahead of the caller.
  static std::uint64_t memory_budget();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace orvex
