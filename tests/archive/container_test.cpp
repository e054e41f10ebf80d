/*
 * Checks the fixed start of an archive: the 12 header bytes and, when encrypted, the 47 bytes of
 * key-derivation parameters behind them. Images built by hand are written to a scratch file and
 * opened, which pins the error class, the exact message and the order of the checks. Images that
 * open hold no records, so their first record read must fail. The remaining tests cover a missing
 * file, the quick look at the encrypted flag, and the byte layout that the encoders produce.
 */
#include <gtest/gtest.h>

#include "archive_test_util.h"
#include "util/bytes.h"

namespace orvex::test {
namespace {

// Eight signature bytes, then version, encrypted flag, method and reserved byte at offsets 8 to
// 11. Raw numbers are taken so that cases can hold values encode_archive_header has no argument
// for, such as version 9 or encrypted 2.
Bytes header(std::uint8_t version, std::uint8_t encrypted, std::uint8_t method, std::uint8_t reserved = 0) {
  return Bytes{0x89, 0x4F, 0x52, 0x56, 0x0D, 0x0A, 0x1A, 0x0A, version, encrypted, method, reserved};
}

// Adds 12 + 35 = 47 bytes, so a header with its parameters is 59 bytes long. The filler stands for
// 16 salt and 19 nonce prefix bytes, whose values play no part in the range checks.
Bytes with_kdf(Bytes b, std::uint32_t memory_kib, std::uint32_t time_cost, std::uint32_t lanes) {
  append_le32(b, memory_kib);
  append_le32(b, time_cost);
  append_le32(b, lanes);
  b.insert(b.end(), 35, 0x5A);  // salt and nonce prefix
  return b;
}

// n must not exceed the size of b, as resize would otherwise append zeros. Cutting 59 bytes to 58
// leaves the parameters one byte short.
Bytes cut(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}

struct HeaderCase {
  const char* what;
  Bytes bytes;
  std::optional<ErrorClass> open_class;  // nullopt: the open succeeds
  std::string message;                   // of the open, or else of the first record read; "{}" = the path
};

// Replaces the first {} only; a message without one comes back unchanged.
std::string fill_path(std::string msg, const std::string& path) {
  if (auto at = msg.find("{}"); at != std::string::npos) msg.replace(at, 2, path);
  return msg;
}

// Images with several faults at once fix which check speaks first: header(9, 2, 7, 1) is wrong in
// version, flag, method and reserved byte, and must be reported for its version.
TEST(ArchiveHeader, OpenChecksInOrder) {
  const std::string eof = "Reading archive: unexpected end of archive (file truncated?)";
  const std::string too_short = "'{}' is not a valid .orv archive (file too short).";
  const std::string unknown_method = "Archive uses an unknown compression method; please update orvex.";
  const std::string unknown_features = "Archive uses unknown features; please update orvex.";
  // Each case with this message breaks a single bound. 1040 KiB is well above 8 x 65 = 520, so the
  // 65-lane case fails for its lanes and not for its memory; 31 is just below 8 x 4 = 32, which is
  // accepted.
  const std::string bad_kdf = "archive header has invalid key-derivation parameters";
  const HeaderCase cases[] = {
      {"empty file", {}, ErrorClass::Damaged, too_short},
      {"11 bytes of a good header", cut(header(3, 0, 0), 11), ErrorClass::Damaged, too_short},
      {"bad signature", [] { auto b = header(3, 0, 0); b[1] = 'X'; return b; }(), ErrorClass::Damaged,
       "'{}' is not a .orv archive (bad signature)."},
      {"version 0", header(0, 0, 0), ErrorClass::Fatal,
       "Unsupported archive version 0. This orvex understands version 3; please update orvex."},
      {"version 4", header(4, 0, 0), ErrorClass::Fatal,
       "Unsupported archive version 4. This orvex understands version 3; please update orvex."},
      {"version checked before features", header(9, 2, 7, 1), ErrorClass::Fatal,
       "Unsupported archive version 9. This orvex understands version 3; please update orvex."},
      {"encrypted byte 2", header(3, 2, 0), ErrorClass::Fatal, unknown_features},
      {"reserved byte 1", header(3, 0, 0, 1), ErrorClass::Fatal, unknown_features},
      {"features checked before method", header(3, 2, 9), ErrorClass::Fatal, unknown_features},
      {"method 3", header(3, 0, 3), ErrorClass::Fatal, unknown_method},
      {"method 2 in version 2", header(2, 0, 2), ErrorClass::Fatal, unknown_method},
      {"method 2 in version 3", header(3, 0, 2), ErrorClass::Fatal,
       "Archive uses the block engine (method 2), which this build cannot read yet."},
      {"store, header only", header(3, 0, 0), std::nullopt, eof},
      {"method 1 in version 1", header(1, 0, 1), std::nullopt, eof},
      {"version 2 store", header(2, 0, 0), std::nullopt, eof},
      {"encrypted, no KdfParams", header(3, 1, 0), ErrorClass::Damaged, "Archive header is truncated."},
      {"encrypted, 46 KdfParams bytes", cut(with_kdf(header(3, 1, 0), 32, 1, 4), 58), ErrorClass::Damaged,
       "Archive header is truncated."},
      {"memory one below 8 x lanes", with_kdf(header(3, 1, 0), 31, 1, 4), ErrorClass::Damaged, bad_kdf},
      {"memory 1048577", with_kdf(header(3, 1, 0), 1048577, 1, 4), ErrorClass::Damaged, bad_kdf},
      {"lanes 65", with_kdf(header(3, 1, 0), 1040, 1, 65), ErrorClass::Damaged, bad_kdf},
      {"lanes 0", with_kdf(header(3, 1, 0), 1040, 1, 0), ErrorClass::Damaged, bad_kdf},
      {"time cost 65", with_kdf(header(3, 1, 0), 1040, 65, 4), ErrorClass::Damaged, bad_kdf},
      {"time cost 0", with_kdf(header(3, 1, 0), 1040, 0, 4), ErrorClass::Damaged, bad_kdf},
      {"memory exactly 8 x lanes, no chunk", with_kdf(header(3, 1, 0), 32, 1, 4), std::nullopt, eof},
      {"64 lanes and 64 passes", with_kdf(header(3, 1, 1), 512, 64, 64), std::nullopt, eof},
  };
  ScratchDir dir;
  const std::string path = dir.file("case.orv");
  for (const auto& c : cases) {
    write_file(path, c.bytes);
    // The password is given for unencrypted images too, and must not make their open fail.
    auto opened = open_archive(read_options(path, "pw"));
    if (c.open_class) {
      auto* e = std::get_if<CommandError>(&opened);
      // Fatal, because the next lines dereference e; the EXPECT checks let the remaining cases
      // run.
      ASSERT_NE(e, nullptr) << c.what;
      EXPECT_EQ(e->error_class, *c.open_class) << c.what;
      EXPECT_EQ(e->message, fill_path(c.message, path)) << c.what;
      continue;
    }
    auto* r = std::get_if<ArchiveReader>(&opened);
    ASSERT_NE(r, nullptr) << c.what << ": " << std::get<CommandError>(opened).message;
    // Nothing follows the header, so the read must report the end of the archive. This holds for
    // encrypted images too: with no chunk present there is nothing to authenticate, and the
    // password is not blamed.
    RecordResult rec = read_entry_record(*r);
    auto* e = std::get_if<CommandError>(&rec);
    ASSERT_NE(e, nullptr) << c.what;
    EXPECT_EQ(e->error_class, ErrorClass::Damaged) << c.what;
    EXPECT_EQ(e->message, c.message) << c.what;
  }
}

TEST(ArchiveHeader, MissingArchive) {
  ScratchDir dir;
  // The scratch folder is new, so the name cannot exist in it.
  const std::string path = dir.file("missing.orv");
  auto opened = open_archive(read_options(path, nullptr));
  auto* e = std::get_if<CommandError>(&opened);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->error_class, ErrorClass::Fatal);
  EXPECT_EQ(e->message, "Cannot open '" + path + "': file not found.");
  EXPECT_EQ(exit_code_of(e->error_class), 2);
}

TEST(ArchiveHeader, GlanceSeesOnlyTheSignatureAndTheEncryptedFlag) {
  for (bool encrypted : {false, true}) {
    for (auto method : {CompressionMethod::Store, CompressionMethod::Zstd, CompressionMethod::Engine}) {
      EXPECT_EQ(glance_encrypted(encode_archive_header(encrypted, method)), encrypted);
    }
  }
  // A later version is the open's to refuse: the glance still tells the flag.
  Bytes later = header(9, 1, 2);
  // The glance takes a span of fixed length, which a vector does not convert to by itself;
  // header() always returns the 12 bytes needed.
  EXPECT_EQ(glance_encrypted(std::span<const std::uint8_t, ARCHIVE_HEADER_LEN>(later.data(), ARCHIVE_HEADER_LEN)),
            true);
  for (std::size_t i = 0; i < ARCHIVE_SIGNATURE.size(); ++i) {
    // Built anew in each round, so exactly one signature byte is wrong at a time.
    auto h = encode_archive_header(true, CompressionMethod::Engine);
    // Flipping one bit always changes the byte: 'O' becomes 'o', and even that must give nullopt,
    // which is distinct from false for an unencrypted archive.
    h[i] ^= 0x20;
    EXPECT_EQ(glance_encrypted(h), std::nullopt) << "signature byte " << i;
  }
}

TEST(ArchiveHeader, EncodedLayout) {
  KdfParams p;
  p.memory_kib = 65536;
  p.time_cost = 3;
  p.lanes = 4;
  // Salt bytes count up from 0 and nonce prefix bytes from 0x80, so a swapped or shifted field
  // shows in the checks below.
  for (std::size_t i = 0; i < SALT_LEN; ++i) p.salt[i] = std::uint8_t(i);
  for (std::size_t i = 0; i < NONCE_PREFIX_LEN; ++i) p.nonce_prefix[i] = std::uint8_t(0x80 + i);
  const auto h = encode_archive_header(true, CompressionMethod::Zstd);
  // After the signature: version 3, encrypted 1, method 1 for Zstd, reserved 0.
  const Bytes expect_h = {0x89, 'O', 'R', 'V', 0x0D, 0x0A, 0x1A, 0x0A, 3, 1, 1, 0};
  EXPECT_EQ(Bytes(h.begin(), h.end()), expect_h);
  const auto k = encode_kdf_params(p);
  EXPECT_EQ(load_le32(k.data()), 65536u);
  EXPECT_EQ(load_le32(k.data() + 4), 3u);
  EXPECT_EQ(load_le32(k.data() + 8), 4u);
  // The three numbers fill bytes 0 to 11, the salt starts at 12 and the nonce prefix at 12 + 16 =
  // 28. Byte 46 is the last of the 47 and holds the nonce prefix byte with index 18.
  EXPECT_EQ(k[12], 0);
  EXPECT_EQ(k[28], 0x80);
  EXPECT_EQ(k[46], 0x80 + 18);
  const KdfParams back = decode_kdf_params(k);
  EXPECT_EQ(back.salt, p.salt);
  EXPECT_EQ(back.nonce_prefix, p.nonce_prefix);
}

}  // namespace
}  // namespace orvex::test
