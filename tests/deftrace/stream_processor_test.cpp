/*
 * Runs whole streams through analysis and recreation and compares the rebuilt bytes with the
 * input. Analysis yields the plain text, the block list, the number of bytes consumed and a
 * record; recreation needs only the text and the record. Further cases cover cut streams, trailing
 * bytes, limits on chains and plain text, and how errors read. Damaged records, foreign texts and
 * random bytes must end in an error or in bounded output. Several tests also capture standard
 * output, because the library has to stay silent.
 */
#include <gtest/gtest.h>

#include "deftrace/cabac_codec.h"
#include "deftrace/deflate/deflate_reader.h"
#include "deftrace/deftrace.h"
#include "deftrace/reconstruction_data.h"
#include "test_streams.h"

namespace orvex::deftrace {
namespace {

// Holds its own copy of the plain text, so it can outlive the analyzer that made it.
struct RoundTrip {
  AnalysisResult analysis;
  std::vector<std::uint8_t> plain;
};

DtResult<RoundTrip> analyse(std::span<const std::uint8_t> bytes) {
  DeftraceAnalyzer analyzer;
  auto r = analyze_deflate_stream(analyzer, bytes);
  if (!r) return r.take_error();
  RoundTrip t;
  // The analyzer is local and its text goes with it, so the text is copied before returning.
  t.plain.assign(analyzer.plain().begin(), analyzer.plain().end());
  t.analysis = std::move(*r);
  return t;
}

// A .gz sample still has the 8-byte gzip trailer (checksum and size) behind its deflate data.
// Analysis must stop before it, so it doesn't count towards the stream.
std::size_t stream_length(const test::TestStream& s) { return s.deflate.size() - (s.name.ends_with(".gz") ? 8 : 0); }

TEST(StreamProcessor, EveryRealStreamRebuildsBitForBit) {
  testing::internal::CaptureStdout();
  for (const auto& s : test::test_streams()) {
    SCOPED_TRACE(s.name);
    auto t = analyse(s.deflate);
    ASSERT_TRUE(t.has_value()) << deftrace_error_debug(t.error());
    EXPECT_EQ(t->analysis.consumed, stream_length(s));
    auto rebuilt = recreate_deflate_stream(t->plain, t->analysis.reconstruction);
    ASSERT_TRUE(rebuilt.has_value()) << deftrace_error_debug(rebuilt.error());
    EXPECT_TRUE(std::equal(rebuilt->begin(), rebuilt->end(), s.deflate.begin()) && rebuilt->size() == stream_length(s));
    // The processor interface gives the same bytes and one block record per block.
    RecreateProcessor processor;
    // The cursor starts at the beginning of the text, and a new processor serves each stream, so
    // nothing carries over from the one before.
    ByteCursor cursor{t->plain, 0};
    auto chunk = recreate_deflate_chunk(processor, cursor, t->analysis.reconstruction);
    ASSERT_TRUE(chunk.has_value());
    EXPECT_EQ(chunk->deflate, *rebuilt);
    EXPECT_EQ(chunk->blocks, t->analysis.blocks);
    drop_recreate_processor(processor);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(StreamProcessor, ZlibLevelsAreRecognised) {
  for (const auto& s : test::test_streams()) {
    // Samples with "-m" or "-w" in their name are left out, as are those without a level, because
    // the checks below expect the hash of zlib's default memory level.
    if (s.zlib_level < 1 || !s.name.starts_with("zlib-") || s.name.find("-m") != std::string::npos ||
        s.name.find("-w") != std::string::npos) {
      continue;
    }
    SCOPED_TRACE(s.name);
    auto t = analyse(s.deflate);
    ASSERT_TRUE(t.has_value());
    const DeftraceParams& p = t->analysis.params;
    // At memory level 8 zlib hashes to 15 bits, which gives the mask 0x7FFF and the shift (15 + 2)
    // / 3 = 5.
    EXPECT_EQ(p.hash_algorithm, (HashAlgorithm{HashAlgorithmTag::Zlib, 0x7FFF, 5}));
    EXPECT_TRUE(p.zlib_compatible);
    // The token buffer shows only where it filled up and ended a block.
    if (t->analysis.blocks.size() > 2) {
      EXPECT_EQ(p.max_token_count, 16383);
    }
    // zlib matches greedily on levels 1 to 3 and lazily from level 4 on.
    if (s.zlib_level <= 3) {
      EXPECT_EQ(p.matching_type.tag, MatchingTypeTag::Greedy);
    } else if (s.name.starts_with("zlib-text-")) {
      // On binaries lazy and greedy matching often agree; on text they do not.
      EXPECT_EQ(p.matching_type.tag, MatchingTypeTag::Lazy);
      EXPECT_EQ(p.add_policy.tag, AddPolicyTag::AddAll);
    }
    // A recognised encoder needs few corrections.
    EXPECT_LT(t->analysis.reconstruction.size(), 64 + s.deflate.size() / 100) << deftrace_params_debug(p);
  }
}

TEST(StreamProcessor, CutStreamIsAnalysedUpToItsLastWholeBlock) {
  // At least three blocks are needed so that several remain after the cut. The 20 bytes taken off
  // must lie within the last block, or the count below would drop by more than one.
  const auto& s = test::test_stream("zlib-text-syncflush.deflate");
  auto whole = analyse(s.deflate);
  ASSERT_TRUE(whole.has_value());
  ASSERT_GE(whole->analysis.blocks.size(), 3u);
  // Cut inside the last block: the blocks before it remain.
  std::vector<std::uint8_t> cut(s.deflate.begin(), s.deflate.end() - 20);
  auto t = analyse(cut);
  ASSERT_TRUE(t.has_value()) << deftrace_error_debug(t.error());
  EXPECT_EQ(t->analysis.blocks.size(), whole->analysis.blocks.size() - 1);
  EXPECT_LT(t->analysis.consumed, cut.size());
  // The shorter analysis is complete in itself: its record and text rebuild just the consumed
  // bytes, which are a prefix of the sample.
  auto rebuilt = recreate_deflate_stream(t->plain, t->analysis.reconstruction);
  ASSERT_TRUE(rebuilt.has_value());
  ASSERT_EQ(rebuilt->size(), t->analysis.consumed);
  EXPECT_TRUE(std::equal(rebuilt->begin(), rebuilt->end(), s.deflate.begin()));
  // Cut inside the first block: nothing to analyse.
  std::vector<std::uint8_t> first(s.deflate.begin(), s.deflate.begin() + 40);
  // Forty bytes end before the first block does, so there is no whole block to fall back on and
  // the read error itself comes out.
  auto f = analyse(first);
  ASSERT_FALSE(f.has_value());
  EXPECT_EQ(f.error().exit_code, ExitCode::ShortRead);
}

TEST(StreamProcessor, TrailingBytesAreNotConsumed) {
  auto bytes = test::test_stream("zlib-mixed-l9.deflate").deflate;
  const std::size_t n = bytes.size();
  // The final block ends the stream, so the bytes after it are left to the caller.
  bytes.insert(bytes.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  auto t = analyse(bytes);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->analysis.consumed, n);
}

TEST(StreamProcessor, StoredStreamAndEmptyStream) {
  // One final stored block: header byte 1, length 3 with the low byte first, its complement
  // 0xFFFC, then the three bytes.
  const std::vector<std::uint8_t> stored = {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'};
  auto t = analyse(stored);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->analysis.params.strategy, Strategy::Store);
  EXPECT_EQ(t->analysis.params.huffman_kind, 3);
  // No reference exists from which a window size could be derived, so it stays 0.
  EXPECT_EQ(t->analysis.params.window_bits, 0u);
  EXPECT_TRUE(t->analysis.params.zlib_compatible);
  auto rebuilt = recreate_deflate_stream(t->plain, t->analysis.reconstruction);
  ASSERT_TRUE(rebuilt.has_value());
  EXPECT_EQ(*rebuilt, stored);
  // The low bits of 3 are the final flag 1 and block type 1 (fixed codes). Seven zero bits follow
  // as the end-of-block code, so the stream is valid without any text, and recreation gets an
  // empty span.
  const std::vector<std::uint8_t> empty_fixed = {0x03, 0x00};
  auto e = analyse(empty_fixed);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->analysis.params.strategy, Strategy::HuffmanOnly);
  auto back = recreate_deflate_stream({}, e->analysis.reconstruction);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, empty_fixed);
}

TEST(StreamProcessor, ChainLimitIsEnforced) {
  DeftraceAnalyzer analyzer;
  // Level 9 searches far longer chains than 2, so the estimate goes over the limit. The error
  // names both the chain length found and the limit, which the message checks rely on.
  analyzer.max_chain_length = 2;
  auto r = analyze_deflate_stream(analyzer, test::test_stream("zlib-text-l9.deflate").deflate);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().exit_code, ExitCode::NoCompressionCandidates);
  EXPECT_TRUE(r.error().message.starts_with("max_chain ")) << r.error().message;
  EXPECT_NE(r.error().message.find(" is larger than configured max_chain_length 2"), std::string::npos);
}

TEST(StreamProcessor, VerifierChecksTheRoundTrip) {
  DeftraceAnalyzer analyzer;
  // The analyzer owns the processor from here on. A real stream has to pass with the verifier in
  // place.
  analyzer.verifier = std::make_unique<RecreateProcessor>();
  auto r = analyze_deflate_stream(analyzer, test::test_stream("gzip-l6.gz").deflate);
  ASSERT_TRUE(r.has_value()) << deftrace_error_debug(r.error());
}

// Records made by hand from a correction log, for damaged-record cases.
std::vector<std::uint8_t> record(const DeftraceParams& params, CorrectionLog& log) {
  // Parameters and corrections are joined without a check against each other, so a case can pair
  // values that no analysis would produce.
  ReconstructionData d;
  d.params = params;
  log.encode_corrections(d.corrections);
  return encode_reconstruction_data(d);
}

// A plausible zlib setup for the damaged cases, which then change a field or two. strategy and
// huffman_kind keep their defaults.
DeftraceParams zlib_params() {
  DeftraceParams p;
  p.window_bits = 15;
  p.nice_length = 258;
  p.max_chain = 128;
  p.min_len = 3;
  p.max_token_count = 16383;
  p.max_dist_3_matches = 4096;
  p.matching_type = {MatchingTypeTag::Lazy, 8, 16};
  p.hash_algorithm = {HashAlgorithmTag::Zlib, 0x7FFF, 5};
  return p;
}

using K = CorrectionKind;

TEST(StreamProcessor, DamagedRecordsFailCleanly) {
  const std::vector<std::uint8_t> plain(5000, 'a');
  struct Case {
    const char* what;
    // The record is built only when its case runs, inside the loop's trace scope.
    std::function<std::vector<std::uint8_t>()> make;
  };
  const Case cases[] = {
      {"endless empty stored blocks",
       [] {
         DeftraceParams p = zlib_params();
         p.huffman_kind = 3;
         CorrectionLog log;
         // Each pass logs the corrections for one more block. The text is empty, so running out of
         // input can't end the replay; it has to give up with an error by itself.
         for (int i = 0; i < 200000; ++i) {
           log.log_correction(K::BlockType, 0);
           log.log_correction(K::StoredLength, 131070);
           log.log_correction(K::FinalFlag, 0);
           log.log_correction(K::StreamEnd, 1);
         }
         return record(p, log);
       }},
      {"endless empty Huffman blocks",
       [] {
         DeftraceParams p = zlib_params();
         // A limit of 0 tokens lets a Huffman block end before it holds anything.
         p.max_token_count = 0;
         CorrectionLog log;
         for (int i = 0; i < 200000; ++i) log.log_correction(K::StreamEnd, 1);
         return record(p, log);
       }},
      {"match length below 3",
       [] {
         CorrectionLog log;
         log.log_correction(K::TokenCount, 0);
         log.log_correction(K::LiteralToReference, 0);
         log.log_correction(K::ReferenceToLiteral, 0);
         // A predicted length of 258 changed by -256 leaves 2, below deflate's shortest match.
         log.log_correction(K::LengthDiff, signed_correction(-256));
         return record(zlib_params(), log);
       }},
      {"literal count out of range",
       [] {
         DeftraceParams p = zlib_params();
         p.max_token_count = 3;
         CorrectionLog log;
         // Deflate allows 257 to 286 literal and length codes, so a change of 1000 is out of range
         // in either direction. The limit of 3 tokens makes the first block end early, so its
         // header is soon reached.
         log.log_correction(K::LiteralCodeCount, signed_correction(1000));
         return record(p, log);
       }},
      {"distance count out of range",
       [] {
         DeftraceParams p = zlib_params();
         p.max_token_count = 3;
         CorrectionLog log;
         // A header has at least one distance code, so moving the count by 100 can't give a usable
         // one.
         log.log_correction(K::DistanceCodeCount, signed_correction(-100));
         return record(p, log);
       }},
      {"huge token count",
       [] {
         CorrectionLog log;
         // Takes the largest 32-bit count, then moves a code length by 100 although deflate allows
         // at most 15.
         log.log_correction(K::TokenCount, 0xFFFFFFFFu);
         log.log_correction(K::TreeCodeLength, signed_correction(100));
         return record(zlib_params(), log);
       }},
      {"window beyond the word",
       [] {
         DeftraceParams p = zlib_params();
         // Shifting a 32-bit word by 40 is undefined in C++, so the value has to be refused before
         // it is used that way.
         p.window_bits = 40;
         CorrectionLog log;
         return record(p, log);
       }},
      {"hash shift beyond the word and zero chain",
       [] {
         DeftraceParams p = zlib_params();
         // A shift of 200 exceeds the word just as well, and a chain limit of 0 leaves no
         // candidate to look at.
         p.hash_algorithm = {HashAlgorithmTag::Zlib, 0xFFFF, 200};
         p.max_chain = 0;
         CorrectionLog log;
         return record(p, log);
       }},
      {"invalid block type",
       [] {
         CorrectionLog log;
         // Deflate knows the block types 0 to 2, so a change of 5 leaves that range.
         log.log_correction(K::BlockType, signed_correction(5));
         return record(zlib_params(), log);
       }},
      {"stored length above the text",
       [] {
         DeftraceParams p = zlib_params();
         p.huffman_kind = 3;
         CorrectionLog log;
         // A correction of 0 confirms the predicted length, which the 5000 bytes of text can't
         // fill.
         log.log_correction(K::StoredLength, 0);
         return record(p, log);
       }},
  };
  testing::internal::CaptureStdout();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto rec = c.make();
    // The endless cases run on an empty text, where the stream-end correction 1 means "go on".
    const bool endless = std::string_view(c.what).starts_with("endless");
    auto r = recreate_deflate_stream(endless ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(plain), rec);
    // Only the refusal counts here; the exit code may differ from case to case.
    EXPECT_FALSE(r.has_value());
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(StreamProcessor, DamagedRealRecordsNeverCrash) {
  const auto& s = test::test_stream("zlib-mixed-l6.deflate");
  auto t = analyse(s.deflate);
  ASSERT_TRUE(t.has_value());
  const auto& rec = t->analysis.reconstruction;
  std::uint32_t state = 5;
  for (std::size_t i = 0; i < rec.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      auto bad = rec;
      state = state * 1664525u + 1013904223u;
      // The mask runs from 1 to 255 and so can't be 0, which means that the byte really changes.
      bad[i] ^= static_cast<std::uint8_t>(1u + (state >> 24) % 255);
      auto r = recreate_deflate_stream(t->plain, bad);
      if (r.has_value()) {
        // Damage may still give a decodable record, so success is allowed. Its output must stay
        // below four times the text plus 2 MiB, so that a damaged count can't make it grow without
        // bound.
        EXPECT_LT(r->size(), 4 * t->plain.size() + (1u << 21));
      }
    }
  }
  // Trailing bytes after the corrections.
  auto extra = rec;
  extra.push_back(0);
  // Bytes behind the corrections are an error of the record itself, whatever the text.
  auto r = recreate_deflate_stream(t->plain, extra);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().exit_code, ExitCode::InvalidCompressedWrapper);
  // A different plain text under the right record.
  auto other = t->plain;
  // Changes one byte in 101. Recreation may then succeed or fail, so its result is dropped, and
  // the same goes for the half text below; the test is that both calls return.
  for (std::size_t i = 0; i < other.size(); i += 101) other[i] ^= 0x55;
  (void)recreate_deflate_stream(other, rec);
  (void)recreate_deflate_stream(std::span(t->plain).first(t->plain.size() / 2), rec);
}

TEST(StreamProcessor, RandomBytesAreRefusedOrRebuilt) {
  std::uint32_t state = 1234;
  testing::internal::CaptureStdout();
  for (int round = 0; round < 400; ++round) {
    // Lengths run from 3 to 202, and each comes up twice in 400 rounds.
    std::vector<std::uint8_t> bytes(3 + round % 200);
    for (auto& b : bytes) {
      state = state * 1664525u + 1013904223u;
      b = static_cast<std::uint8_t>(state >> 24);
    }
    auto t = analyse(bytes);
    // Refusing random bytes is a valid outcome. If they were accepted, though, the rebuilt stream
    // must be a prefix of the input.
    if (!t) continue;
    auto rebuilt = recreate_deflate_stream(t->plain, t->analysis.reconstruction);
    ASSERT_TRUE(rebuilt.has_value());
    EXPECT_TRUE(std::equal(rebuilt->begin(), rebuilt->end(), bytes.begin()));
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(DeftraceError, ContextLinesAndDebugText) {
  // Quotes and a backslash in the message test the escaping in the debug text, where the line
  // break before the context must show as \n too.
  auto e = make_error_with_context(ExitCode::NonZeroPadding, "say \"hi\"\\");
  EXPECT_EQ(std::count(e->message.begin(), e->message.end(), '\n'), 1);
  EXPECT_TRUE(e->message.starts_with("say \"hi\"\\\n at "));
  const std::string debug = deftrace_error_debug(*e);
  EXPECT_TRUE(debug.starts_with("DeftraceErrorInternal { exit_code: NonZeroPadding, message: \"say \\\"hi\\\"\\\\\\n at "))
      << debug;
  EXPECT_TRUE(debug.ends_with("\" }"));
  // A premature end of input maps to ShortRead, so it looks the same as a cut stream; other I/O
  // errors become OsError.
  auto io = deftrace_error_from_io(io_error(IoErrorKind::UnexpectedEof, "failed to fill whole buffer"));
  EXPECT_EQ(io->exit_code, ExitCode::ShortRead);
  auto os = deftrace_error_from_io(io_error(IoErrorKind::Other, "boom"));
  EXPECT_EQ(os->exit_code, ExitCode::OsError);
  // A token reader error seen through the analysis carries two context lines.
  test::BitBuilder b;
  b.bits(1, 1);
  b.bits(1, 2);
  test::fixed_symbol(b, 'a');
  // Symbol 257 is a match of length 3. Its distance code 30 can be written in five bits, but
  // deflate only defines 0 to 29, so reading has to stop there.
  test::fixed_symbol(b, 257);
  test::fixed_distance(b, 30);
  DeftraceAnalyzer analyzer;
  const auto bytes = b.finish();
  auto r = analyze_deflate_stream(analyzer, bytes);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().message.starts_with("Invalid distance code"));
  EXPECT_EQ(std::count(r.error().message.begin(), r.error().message.end(), '\n'), 2);
}

}  // namespace
}  // namespace orvex::deftrace

namespace orvex::deftrace {
namespace {

TEST(StreamProcessor, PlainTextLimitShortensTheAnalysis) {
  const auto& s = test::test_stream("zlib-text-syncflush.deflate");
  DeftraceAnalyzer analyzer;
  analyzer.plain_text_limit = 9000;  // the first half holds 8000 bytes
  auto r = analyze_deflate_stream(analyzer, s.deflate);
  ASSERT_TRUE(r.has_value()) << deftrace_error_debug(r.error());
  // The limit of 9000 falls inside a later block, and the analysis keeps whole blocks only, so the
  // text ends at 8000 and not at the limit.
  EXPECT_EQ(analyzer.plain().size(), 8000u);
  EXPECT_LT(r->consumed, s.deflate.size());
  auto back = recreate_deflate_stream(analyzer.plain(), r->reconstruction);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->size(), r->consumed);
  EXPECT_TRUE(std::equal(back->begin(), back->end(), s.deflate.begin()));
  DeftraceAnalyzer tiny;
  // Even the first block doesn't fit into 100 bytes. With nothing to keep, the limit becomes an
  // error of its own kind and not a shorter result.
  tiny.plain_text_limit = 100;
  auto t = analyze_deflate_stream(tiny, s.deflate);
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error().exit_code, ExitCode::PlainTextLimit);
}

// The peak and the limit flag tell whether the limit played any part: a call
// under any limit at or above the peak, with the flag clear, reads the same.
TEST(StreamProcessor, PlainPeakAndLimitFlagShowWhatTheLimitDid) {
  const auto& s = test::test_stream("zlib-text-syncflush.deflate");
  DeftraceAnalyzer cut;
  cut.plain_text_limit = 9000;
  ASSERT_TRUE(analyze_deflate_stream(cut, s.deflate).has_value());
  EXPECT_TRUE(cut.plain_limit_reached);
  EXPECT_GT(cut.plain_peak, cut.plain().size());  // the block past the limit was read, then dropped

  DeftraceAnalyzer whole;
  auto w = analyze_deflate_stream(whole, s.deflate);
  ASSERT_TRUE(w.has_value());
  EXPECT_FALSE(whole.plain_limit_reached);
  // Without a cut nothing is dropped, so the peak is the size of the final text.
  EXPECT_EQ(whole.plain_peak, whole.plain().size());
  DeftraceAnalyzer at_peak;
  // A limit equal to the peak is still enough: the bound is inclusive, and the record must match
  // the unlimited run byte for byte.
  at_peak.plain_text_limit = whole.plain_peak;
  auto p = analyze_deflate_stream(at_peak, s.deflate);
  ASSERT_TRUE(p.has_value());
  EXPECT_FALSE(at_peak.plain_limit_reached);
  EXPECT_EQ(p->reconstruction, w->reconstruction);
  EXPECT_EQ(p->consumed, w->consumed);
}

}  // namespace
}  // namespace orvex::deftrace

namespace orvex::deftrace {
namespace {

// Blocks of 127 tokens (memLevel 1) end inside bytes: a stream cut inside its
// third block covers the first two, up to the last whole byte of the second.
TEST(StreamProcessor, CutInsideAByteDropsTheSharedByte) {
  const auto& s = test::test_stream("zlib-binary-l1-m1.deflate");
  auto whole = analyse(s.deflate);
  ASSERT_TRUE(whole.has_value());
  ASSERT_GT(whole->analysis.blocks.size(), 3u);
  // Where the blocks end: the cursor after each, and whether it ended inside a byte.
  std::vector<std::size_t> ends;
  std::vector<bool> mid_byte;
  {
    // Reads the first three blocks directly to learn their ends without relying on the analysis
    // under test. Reader and cursor are kept across the blocks, because bits left over from a
    // shared byte wait in the reader.
    PlainText plain;
    DeflateBitReader reader;
    ByteCursor cursor{s.deflate, 0};
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(read_deflate_block(reader, cursor, plain, 1u << 30).has_value());
      ends.push_back(cursor.pos);
      mid_byte.push_back(reader.bit_count % 8 != 0);
    }
  }
  // Leaves out the last byte the third block needs, so two whole blocks remain.
  const std::size_t cut = ends[2] - 1;  // inside the third block
  auto t = analyse(std::span(s.deflate).first(cut));
  ASSERT_TRUE(t.has_value());
  auto back = recreate_deflate_stream(t->plain, t->analysis.reconstruction);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->size(), t->analysis.consumed);
  EXPECT_TRUE(std::equal(back->begin(), back->end(), s.deflate.begin()));
  EXPECT_EQ(t->analysis.blocks.size(), 2u);
  // If the second block ends inside a byte, the cursor already stands behind that byte, which also
  // holds the first bits of the third block. Such a byte can't be rebuilt from two blocks, so
  // consumed is one less: a cursor at 500 gives 499. The second block still counts as analysed.
  EXPECT_EQ(t->analysis.consumed, ends[1] - (mid_byte[1] ? 1 : 0));
}

}  // namespace
}  // namespace orvex::deftrace
