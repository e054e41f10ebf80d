// Content filters for uncompressed media: detection by content (WAV, AIFF/AIFC,
// tracker modules, BMP), the filter trial that decides whether a filter beats
// plain compression, and the writing and reading of filtered entries (filter
// header, parameter block, chunk framing, Shuffle, Shuf+Delta, MED, and OAC
// audio through the oac module).
//
// Ownership: every function works on the reader, source or sink it is given and
// keeps nothing after it returns; the classes here own only their buffers.
// Threads: no shared state; each call runs on its caller's thread, so the
// planner may sniff files from several threads with one handle each.
// Errors: values (Result/Status). Detection never fails (it answers None). The
// readers' failures are invalid-data or unexpected-end errors with the texts the
// reading commands show after "Reading media data: ". No console output here:
// the browser links the same decoders.
//
// Frozen format details (changing any of them breaks stored archives): the
// filter ids and methods, the 19-byte audio and 21-byte image parameter blocks,
// the chunk framing (u32 length + bytes, u32 0 at the end), the byte-plane and
// MED layouts, and the piece sizes of 4096 OAC frames and 32768 Shuffle frames.
//
// What the commands call for a filtered entry (record type 3):
//   planner: MediaProbe = [](File& f, uint64_t size) { return sniff_media_file(f, size).kind != MediaKind::None; }
//   add (media filters on: filter mode not Off, method not 0):
//     effort = media_filter_effort(method, level); info = sniff_media_file(file, size);
//     if info.kind != None: choice = select_media_filter(file, info, mode, method, effort, threads)
//     (Always -> method 1; Auto -> the trial, an error means no filter; file left at 0).
//     If choice.use_filter:
//       write_entry_record(sink, FilteredFile, name, mtime, mode, size)       "Write error"
//       sink.write(encode_filter_header(make_media_filter_header(info, m)))   "Write error"
//       ChunkWriter chunks(sink); FileByteSource src(file); SourceReader reader(src, size);
//       write_filtered_entry(reader, size, info, m, effort, chunks, threads)  quote_name_error(path)
//       chunks.finish()                                                       "Write error"
//       reader.bytes_left() != 0 -> Fatal changed_while_archiving_message(path)
//       write_entry_crc(sink, reader.crc()); print "Adding    {}   [{} {}]" with
//       media_container_name(info.container), filter_method_name(kind + 1, m).
//     (write_filtered_body does the header-to-finish steps in one call, for
//     callers that need no separate error contexts.)
//   extract/print: r = decode_filtered_entry(reader, *entry.filter, entry.size, out, deflate)
//     with out the file or standard output; an error -> to_command_error(e,
//     "Reading media data"); r.outcome ExtraData / WrongLength -> Damaged
//     extra_data_message(name) / wrong_length_message(name) without context;
//     then read the stored CRC and compare it with r.crc.
//   test: the same with a DiscardSink as out; the two outcomes are also
//     reported under "Reading media data".
//   list/skip: skip_media_stream (the archive reader's, or the one here over
//     any ByteSource), then the stored CRC unchecked.
//   delete: copies the filter header and the chunks undecoded; no chunk written
//     here is longer than CHUNK_MAX_BYTES (64 MiB).
//   mt: src/cli/cmd_media_test.cpp (sniff_media_file, choose_media_filter_trial
//     with whole = true, decide_media_filter).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/entry_record.h"
#include "platform/files.h"
#include "util/io_error.h"
#include "util/stream.h"

namespace orvex {

// Whether adding uses the media filters: as a trial decides (Auto), never
// (Off), or for every media file without a trial (Always).
enum class FilterMode : std::uint8_t { Auto = 0, Off = 1, Always = 2 };

// ---------------------------------------------------------------------------
// Detection

enum class MediaKind : std::uint8_t { Audio = 0, Image = 1, None = 2 };
enum class MediaContainer : std::uint8_t { Wav = 0, Aiff = 1, TrackerModule = 2, Bmp = 3 };

inline constexpr std::uint64_t MEDIA_MIN_FILE_BYTES = 8192;
inline constexpr std::uint64_t MEDIA_MIN_DATA_BYTES = 4096;
inline constexpr unsigned MEDIA_MAX_CHUNKS = 256;
inline constexpr std::uint64_t MEDIA_MAX_IMAGE_BYTES = 0x10000000;

// Where the samples or pixel rows of a media file lie. Audio uses data_offset,
// frames, channels, bits, big_endian, is_signed; images use data_offset, width,
// height, stride, bits_per_pixel.
struct MediaInfo {
  MediaKind kind = MediaKind::None;
  MediaContainer container = MediaContainer::Wav;
  std::uint64_t data_offset = 0;
  std::uint64_t frames = 0;
  std::uint8_t channels = 0;
  std::uint8_t bits = 0;
  bool big_endian = false;
  bool is_signed = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
  std::uint8_t bits_per_pixel = 0;

  // Audio: channels * bits / 8. Images: 0.
  std::uint64_t frame_bytes() const;
  // Bytes of the filtered run: frames * frame size, or stride * height.
  std::uint64_t run_bytes() const;
};

// Random access to a file's bytes, for detection and the trial.
class RandomReader {
 public:
  virtual ~RandomReader() = default;
  // One read at an offset; 0 at or past the end.
  virtual Result<std::size_t> read_at(std::uint64_t offset, MutableByteSpan buf) = 0;
};

// Reads exactly buf.size() bytes at offset; an early end is UnexpectedEof "failed to fill whole buffer".
Status read_at_exact(RandomReader& reader, std::uint64_t offset, MutableByteSpan buf);

class FileRandomReader final : public RandomReader {
 public:
  explicit FileRandomReader(platform::File& file) : file_(file) {}
  Result<std::size_t> read_at(std::uint64_t offset, MutableByteSpan buf) override;

 private:
  platform::File& file_;
};

class MemoryRandomReader final : public RandomReader {
 public:
  explicit MemoryRandomReader(ByteSpan data) : data_(data) {}
  Result<std::size_t> read_at(std::uint64_t offset, MutableByteSpan buf) override;

 private:
  ByteSpan data_;
};

// Detection by content only; never fails (every problem gives kind None).
MediaInfo sniff_media(RandomReader& reader, std::uint64_t length);
// The same on an open file; leaves the file position at 0 (None when that seek fails).
MediaInfo sniff_media_file(platform::File& file, std::uint64_t length);
// The last step of WAV and AIFF detection: channels 1..8, bits 8/16/24/32 and at
// least MEDIA_MIN_DATA_BYTES of whole frames, else None.
MediaInfo make_pcm_info(MediaContainer container, std::uint64_t data_offset, std::uint64_t data_bytes,
                        unsigned channels, unsigned bits, bool big_endian, bool is_signed);
// "WAV", "AIFF", "MOD", "BMP".
const char* media_container_name(MediaContainer container);

// ---------------------------------------------------------------------------
// Filter header and parameters

enum class FilterId : std::uint8_t { Audio = 1, Image = 2, Deflate = 3 };
inline constexpr std::uint8_t AUDIO_METHOD_OAC = 1;
inline constexpr std::uint8_t AUDIO_METHOD_SHUFFLE = 2;
inline constexpr std::uint8_t AUDIO_METHOD_SHUF_DELTA = 3;
inline constexpr std::uint8_t IMAGE_METHOD_MED = 1;
inline constexpr std::uint8_t AUDIO_PARAMS_BYTES = 19;
inline constexpr std::uint8_t IMAGE_PARAMS_BYTES = 21;
// Frames per OAC block are OAC_BLOCK_FRAMES (4096) of the oac module.
inline constexpr std::uint32_t SHUFFLE_CHUNK_FRAMES = 32768;

// FilterHeader, encode_filter_header and read_filter_header: the archive's
// (archive/entry_record.h), shared with the entry records.

struct AudioParams {
  std::uint64_t data_offset = 0;
  std::uint64_t frames = 0;
  std::uint8_t channels = 0;
  std::uint8_t bits = 0;
  bool big_endian = false;
  bool is_signed = false;  // 8-bit samples only
  std::uint32_t frame_bytes() const { return std::uint32_t(channels) * (bits / 8u); }
};

struct ImageParams {
  std::uint64_t data_offset = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t bits_per_pixel = 0;
  std::uint32_t stride = 0;
};

// The audio parameters of a detected PCM file, as its filter header stores them.
AudioParams audio_params_of(const MediaInfo& info);
// The 19-byte AudioParams or 21-byte ImageParams copy of a MediaInfo.
std::vector<std::uint8_t> encode_filter_params(const MediaInfo& info);
// The header of a media entry: filter id (kind + 1), the method, the parameters.
FilterHeader make_media_filter_header(const MediaInfo& info, std::uint8_t method);
// id, method, parameter length, parameters.
// Reads the header that follows a type-3 record's size field.
// Checked decoding for readers: "invalid audio parameters" / "invalid image parameters".
Result<AudioParams> decode_audio_params(const FilterHeader& header, std::uint64_t entry_size);
Result<ImageParams> decode_image_params(const FilterHeader& header, std::uint64_t entry_size);
// "OAC", "Shuffle", "Shuf+Delta", "MED"; "?" for anything else (Deflate included).
const char* filter_method_name(std::uint8_t filter_id, std::uint8_t method);

// ---------------------------------------------------------------------------
// Chunk framing of filtered data

inline constexpr std::size_t CHUNK_WRITER_THRESHOLD = 65536;
// No chunk is longer than this: a long write is cut into chunks of at most
// 64 MiB, so a chunk can always be copied by the delete command and never
// overflows the 32-bit length. Readers ignore chunk boundaries.
inline constexpr std::size_t CHUNK_MAX_BYTES = 64u << 20;

class ChunkWriter {
 public:
  explicit ChunkWriter(ByteSink& sink);
  // Buffers the bytes; once CHUNK_WRITER_THRESHOLD or more are held they are
  // written out as chunks of at most CHUNK_MAX_BYTES.
  Status write(ByteSpan data);
  // The buffered rest as one chunk, then the zero length. Called once.
  Status finish();

 private:
  Status emit(ByteSpan tail);
  ByteSink& sink_;
  std::vector<std::uint8_t> buffer_;
};

// ChunkReader and skip_media_stream: the archive's (archive/entry_record.h).

// ---------------------------------------------------------------------------
// Byte planes, PCM conversion, MED

// Shuffle / Shuf+Delta of one piece of `frames` frames: pcm holds frames *
// frame_bytes bytes, out is cleared and gets as many. state holds one previous
// raw value per channel (zero at the start of an entry) and is only used with delta.
void shuffle_encode(ByteSpan pcm, const AudioParams& params, std::size_t frames, bool delta,
                    std::vector<std::uint32_t>& state, std::vector<std::uint8_t>& out);
void shuffle_decode(ByteSpan planes, const AudioParams& params, std::size_t frames, bool delta,
                    std::vector<std::uint32_t>& state, std::vector<std::uint8_t>& out);

using ChannelSamples = std::vector<std::vector<std::int64_t>>;
// One empty sample vector per channel with room for capacity samples.
ChannelSamples make_channel_buffers(std::size_t capacity, unsigned channels);
// PCM bytes -> per-channel signed samples (8-bit unsigned centred by -128).
void deinterleave_pcm(ByteSpan pcm, const AudioParams& params, std::size_t frames, ChannelSamples& channels);
// Per-channel samples -> PCM bytes (the low bits of each sample); out is cleared.
void interleave_pcm(const ChannelSamples& channels, const AudioParams& params, std::size_t frames,
                    std::vector<std::uint8_t>& out);

// MED: pixel area of stride * height bytes <-> residual planes + row fill of the
// same length. Callers guarantee the parameters (width, height >= 1, stride >=
// width * bytes per pixel, bits 8/24/32) and pass exactly stride * height bytes.
std::vector<std::uint8_t> med_encode(ByteSpan pixels, const ImageParams& params);
std::vector<std::uint8_t> med_decode(ByteSpan filtered, const ImageParams& params);

// ---------------------------------------------------------------------------
// Filter trial and choice

inline constexpr int TRIAL_ZSTD_LEVEL = 3;
inline constexpr double FILTER_MIN_GAIN = 0.98;
inline constexpr std::uint64_t TRIAL_WHOLE_AUDIO_BYTES = 0x300000;
inline constexpr std::uint64_t TRIAL_WINDOW_BYTES = 0xC0000;
inline constexpr std::uint64_t TRIAL_IMAGE_BYTES = 0x400000;

struct TrialCandidate {
  std::uint8_t method = 0;
  std::uint64_t size = 0;
};

struct TrialResult {
  std::vector<TrialCandidate> candidates;  // in candidate order
  std::uint64_t sampled_bytes = 0;
  std::uint64_t plain_size = 0;
};

struct FilterChoice {
  bool use_filter = false;
  std::uint8_t method = 0;
};

// The candidate methods of a media file, in trial order.
std::vector<std::uint8_t> filter_candidates(const MediaInfo& info);
// Where the trial's audio windows start (frame numbers), for a run of frames
// frames of frame_bytes each; one window of all frames when whole or small.
struct TrialWindow {
  std::uint64_t start = 0;
  std::uint64_t frames = 0;
};
std::vector<TrialWindow> audio_trial_windows(std::uint64_t frames, std::uint64_t frame_bytes, bool whole);
// Rows of an image the trial samples.
std::uint64_t image_trial_rows(std::uint32_t stride, std::uint32_t height, bool whole);

// Measures every candidate against plain zstd level 3 on samples of the run (the
// whole run when whole is set). Failures: read errors, the OAC self-check
// message, zstd errors.
// OAC candidates are encoded on up to `threads` threads; the figures do not depend on it.
Result<TrialResult> choose_media_filter_trial(RandomReader& reader, const MediaInfo& info, int effort, bool whole,
                                              unsigned threads = 1);
// The decision rule: the smallest candidate (first of equals), used only when
// its size is below FILTER_MIN_GAIN times the plain size.
FilterChoice decide_media_filter(const TrialResult& trial);
Result<FilterChoice> choose_media_filter(RandomReader& reader, const MediaInfo& info, int effort, unsigned threads = 1);

// OAC effort of the add command: level 19 for method 2, the zstd level for method 1.
int media_filter_effort(std::uint32_t method, int level);
// What the add command does for one media file: nothing for store or Off,
// method 1 for Always, the trial for Auto (a trial error means no filter). The
// file position is left at 0.
FilterChoice select_media_filter(platform::File& file, const MediaInfo& info, FilterMode mode,
                                 std::uint32_t method, int effort, unsigned threads = 1);

// ---------------------------------------------------------------------------
// Writing a filtered entry

// The only reader of a source file while its entry is written: never reads past
// the announced length and keeps the CRC-32 of the file's own bytes.
class SourceReader {
 public:
  SourceReader(ByteSource& file, std::uint64_t length) : file_(file), left_(length) {}
  // Exactly buf.size() bytes; a file that ends early is Other "file became
  // shorter while it was being archived".
  Status read_exact(MutableByteSpan buf);
  std::uint32_t crc() const { return crc_; }
  std::uint64_t bytes_left() const { return left_; }
  std::uint64_t bytes_read() const { return read_; }

 private:
  ByteSource& file_;
  std::uint64_t left_;
  std::uint64_t read_ = 0;
  std::uint32_t crc_ = 0;
};

// A ByteSource over an open file's current position.
class FileByteSource final : public ByteSource {
 public:
  explicit FileByteSource(platform::File& file) : file_(file) {}
  Result<std::size_t> read(MutableByteSpan buf) override;

 private:
  platform::File& file_;
};

// The filtered data of a media entry (audio or image) through the ChunkWriter,
// without the final zero-length chunk.
Status write_filtered_entry(SourceReader& source, std::uint64_t length, const MediaInfo& info, std::uint8_t method,
                            int effort, ChunkWriter& out, unsigned threads = 1);

struct FilteredWriteResult {
  std::uint32_t crc = 0;         // CRC-32 of the file's bytes, to store after the body
  std::uint64_t bytes_left = 0;  // non-zero: the file changed while it was archived
};
// Steps after the type-3 record: the filter header, the chunked data and the
// zero-length chunk. The caller writes the CRC afterwards.
// OAC blocks are encoded on up to `threads` threads (0 or 1: the calling
// thread); the bytes never depend on the thread count.
Result<FilteredWriteResult> write_filtered_body(ByteSink& out, ByteSource& file, std::uint64_t length,
                                                const MediaInfo& info, std::uint8_t method, int effort,
                                                unsigned threads = 1);
// "'{}' changed while it was being archived; aborting (archive not created)."
std::string changed_while_archiving_message(const std::string& path);
// "internal error: audio codec self-check failed (use -mc- to disable media filters)"
extern const char* const AUDIO_SELF_CHECK_MESSAGE;

// ---------------------------------------------------------------------------
// Reading a filtered entry

// Reads a DeflateSegment stream from the chunk reader and writes the file's
// bytes to out; supplied by the recompression module.
using DeflateSegmentDecoder = std::function<Status(ChunkReader& in, std::uint64_t size, ByteSink& out)>;

enum class FilteredOutcome : std::uint8_t { Ok, ExtraData, WrongLength };

struct FilteredDecodeResult {
  FilteredOutcome outcome = FilteredOutcome::Ok;
  std::uint64_t produced = 0;     // bytes written to out
  std::uint32_t crc = 0;          // CRC-32 of those bytes
  std::uint64_t extra_bytes = 0;  // discarded while draining the framing
};

// Decodes a filtered entry's body (positioned just after its filter header) and
// writes the file's bytes to out, then drains the framing. The stored CRC that
// follows is left for the caller. Errors are the readers' messages (and out's
// own failures); ExtraData and WrongLength are reported as outcomes because the
// commands classify them themselves.
Result<FilteredDecodeResult> decode_filtered_entry(ByteSource& stream, const FilterHeader& header, std::uint64_t size,
                                                   ByteSink& out, const DeflateSegmentDecoder& deflate = {});
// "Archive is damaged (extra data after '{}')."
std::string extra_data_message(const std::string& name);
// "Archive is damaged ('{}' has the wrong length)."
std::string wrong_length_message(const std::string& name);

}  // namespace orvex
