#include <gtest/gtest.h>

#include "archive_test_util.h"

namespace orvex::test {
namespace {

std::vector<Item> small_items() {
  return {Item{"dir", {}, true, 1, 0755}, Item{"dir/a.txt", Bytes(300, 'a')},
          Item{"dir/b.bin", [] { Bytes b(200); for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::uint8_t(i * 7); return b; }()}};
}

ErrorClass class_of(const std::variant<std::vector<Item>, CommandError>& r) {
  return std::get<CommandError>(r).error_class;
}

// Every byte of a small encrypted archive changed in turn: always a clean
// error of the right class, never a crash, never a silent success.
TEST(ArchiveDamage, EveryByteOfAnEncryptedArchiveFlipped) {
  for (CompressionMethod m : {CompressionMethod::Zstd}) {
    ScratchDir dir;
    const std::string good = dir.file("good.orv");
    ASSERT_FALSE(write_archive(good, small_items(), {m, 3, 1, "pw"}));
    const Bytes bytes = read_file(good);
    const std::string path = dir.file("bad.orv");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      Bytes b = bytes;
      b[i] ^= 0x01;
      write_file(path, b);
      auto r = read_archive(path, "pw");
      ASSERT_TRUE(std::holds_alternative<CommandError>(r)) << "byte " << i << " accepted";
      const ErrorClass c = class_of(r);
      if (i < ARCHIVE_HEADER_LEN) {
        // Header bytes: refused by the header checks (any class) or, when still
        // acceptable, by authentication.
        continue;
      }
      if (i < HEADER_AD_LEN) {
        // KdfParams: out of range (Damaged) or a different key (WrongPassword).
        EXPECT_TRUE(c == ErrorClass::Damaged || c == ErrorClass::WrongPassword) << "byte " << i << " " << describe(r);
      } else {
        // Chunk bytes: a length out of range or past the end (Damaged), else authentication.
        EXPECT_TRUE(c == ErrorClass::Damaged || c == ErrorClass::WrongPassword) << "byte " << i << " " << describe(r);
        if (i >= HEADER_AD_LEN + 4) {
          EXPECT_EQ(c, ErrorClass::WrongPassword) << "byte " << i << " " << describe(r);
        }
      }
    }
  }
}

TEST(ArchiveDamage, WrongPasswordFailsOnTheFirstRead) {
  ScratchDir dir;
  const std::string path = dir.file("a.orv");
  ASSERT_FALSE(write_archive(path, small_items(), {CompressionMethod::Zstd, 3, 1, "right"}));
  auto opened = open_archive(read_options(path, "wrong"));
  ASSERT_TRUE(std::holds_alternative<ArchiveReader>(opened));
  RecordResult rec = read_entry_record(std::get<ArchiveReader>(opened));
  auto* e = std::get_if<CommandError>(&rec);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->error_class, ErrorClass::WrongPassword);
  EXPECT_EQ(e->message, "Wrong password, or the archive is damaged / has been tampered with.");
}

TEST(ArchiveDamage, HeaderChangedToAnotherAcceptedValueFailsAuthentication) {
  ScratchDir dir;
  const std::string path = dir.file("a.orv");
  ASSERT_FALSE(write_archive(path, small_items(), {CompressionMethod::Zstd, 3, 1, "pw"}));
  const Bytes good = read_file(path);
  const std::pair<std::size_t, std::uint8_t> edits[] = {{8, 2}, {16, 2}, {30, 0}, {50, 0xFF}};
  for (auto [at, value] : edits) {
    Bytes b = good;
    // Salt and nonce bytes are random: make sure the edit really changes the byte.
    b[at] = b[at] == value ? std::uint8_t(value ^ 1) : value;
    write_file(path, b);
    auto r = read_archive(path, "pw");
    ASSERT_TRUE(std::holds_alternative<CommandError>(r)) << at;
    EXPECT_EQ(class_of(r), ErrorClass::WrongPassword) << at << " " << describe(r);
  }
}

struct TruncationCase {
  const char* what;
  CompressionMethod method;
  const char* password;
  std::size_t (*cut_at)(std::size_t size);
  ErrorClass expect_class;
  std::string expect_message;  // empty: only the class is checked
};

TEST(ArchiveDamage, Truncations) {
  const std::string eof_reading = "Reading archive: unexpected end of archive (file truncated?)";
  const std::string eof_verifying = "Verifying end of archive: unexpected end of archive (file truncated?)";
  const TruncationCase cases[] = {
      // A file's data that simply stop: the entry walk's own message.
      {"stored, cut in the data", CompressionMethod::Store, nullptr, [](std::size_t) -> std::size_t { return 100; },
       ErrorClass::Damaged, "Unexpected end of archive (file truncated?)"},
      {"zstd, cut in the middle", CompressionMethod::Zstd, nullptr, [](std::size_t n) { return n / 2; },
       ErrorClass::Damaged, eof_reading},
      {"zstd, checksum cut off", CompressionMethod::Zstd, nullptr, [](std::size_t n) { return n - 2; },
       ErrorClass::Damaged, eof_verifying},
      {"encrypted, cut in the last chunk", CompressionMethod::Store, "pw", [](std::size_t n) { return n - 1; },
       ErrorClass::Damaged, eof_reading},
      {"encrypted, cut inside the first length", CompressionMethod::Store, "pw",
       [](std::size_t) -> std::size_t { return 61; }, ErrorClass::Damaged, eof_reading},
      {"encrypted, nothing after the header", CompressionMethod::Zstd, "pw",
       [](std::size_t) -> std::size_t { return 59; }, ErrorClass::Damaged, eof_reading},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.file("t.orv");
    ASSERT_FALSE(write_archive(path, small_items(), {c.method, 3, 1, c.password}));
    Bytes b = read_file(path);
    b.resize(c.cut_at(b.size()));
    write_file(path, b);
    auto r = read_archive(path, c.password);
    ASSERT_TRUE(std::holds_alternative<CommandError>(r)) << c.what;
    EXPECT_EQ(class_of(r), c.expect_class) << c.what;
    if (!c.expect_message.empty()) {
      EXPECT_EQ(std::get<CommandError>(r).message, c.expect_message) << c.what;
    }
  }
}

TEST(ArchiveDamage, EncryptedCutAfterANonLastChunk) {
  ScratchDir dir;
  const std::string path = dir.file("big.orv");
  ASSERT_FALSE(write_archive(path, {Item{"big", Bytes(200000, 3)}}, {CompressionMethod::Store, 0, 1, "pw"}));
  Bytes b = read_file(path);
  b.resize(HEADER_AD_LEN + 4 + 65552);
  write_file(path, b);
  auto r = read_archive(path, "pw");
  ASSERT_TRUE(std::holds_alternative<CommandError>(r));
  EXPECT_EQ(class_of(r), ErrorClass::WrongPassword) << describe(r);
}

TEST(ArchiveDamage, FlippedDataBitInAStoredArchive) {
  ScratchDir dir;
  const std::string path = dir.file("s.orv");
  ASSERT_FALSE(write_archive(path, small_items(), {CompressionMethod::Store, 0, 1, nullptr}));
  Bytes b = read_file(path);
  b[ARCHIVE_HEADER_LEN + 16 + 30 + 10] ^= 0x04;  // inside dir/a.txt's data
  write_file(path, b);
  for (bool skip : {false, true}) {
    auto r = read_archive(path, nullptr, skip);
    ASSERT_TRUE(std::holds_alternative<CommandError>(r));
    EXPECT_EQ(class_of(r), ErrorClass::Damaged);
    EXPECT_EQ(std::get<CommandError>(r).message, "CRC mismatch in 'dir/a.txt': archive is damaged.");
  }
}

// Unencrypted Zstandard: the frame checksum and the CRCs catch damage.
TEST(ArchiveDamage, ZstdFlipsNeverCrash) {
  ScratchDir dir;
  const std::string good = dir.file("z.orv");
  ASSERT_FALSE(write_archive(good, small_items(), {CompressionMethod::Zstd, 3, 1, nullptr}));
  const Bytes bytes = read_file(good);
  for (std::size_t i = ARCHIVE_HEADER_LEN; i < bytes.size(); ++i) {
    Bytes b = bytes;
    b[i] ^= 0x20;
    write_file(dir.file("bad.orv"), b);
    auto r = read_archive(dir.file("bad.orv"), nullptr);
    // A few frame-header bits (the window size) do not change the content.
    if (auto* items = std::get_if<std::vector<Item>>(&r)) {
      EXPECT_TRUE(*items == small_items()) << "byte " << i;
      continue;
    }
    EXPECT_EQ(class_of(r), ErrorClass::Damaged) << "byte " << i << " " << describe(r);
  }
}

}  // namespace
}  // namespace orvex::test

namespace orvex::test {
namespace {

// Random bytes behind a valid header, for every method the reader decodes:
// always an orderly end (an error, or an archive that happens to parse), never
// a crash, a hang or a huge allocation.
TEST(ArchiveDamage, RandomStreamsBehindAValidHeader) {
  ScratchDir dir;
  const std::string path = dir.file("r.orv");
  std::uint32_t x = 99;
  auto next = [&x] {
    x = x * 1664525u + 1013904223u;
    return std::uint8_t(x >> 24);
  };
  for (CompressionMethod m : {CompressionMethod::Store, CompressionMethod::Zstd}) {
    for (int round = 0; round < 60; ++round) {
      const auto h = encode_archive_header(false, m);
      Bytes b(h.begin(), h.end());
      const std::size_t n = 1 + std::size_t(next()) * 4;
      for (std::size_t i = 0; i < n; ++i) b.push_back(next());
      if (m == CompressionMethod::Zstd && round % 2 == 0) {  // a real frame magic, so zstd parses further
        b[12] = 0x28;
        b[13] = 0xB5;
        b[14] = 0x2F;
        b[15] = 0xFD;
      }
      write_file(path, b);
      auto r = read_archive(path, nullptr, round % 3 == 0);
      if (auto* e = std::get_if<CommandError>(&r)) {
        EXPECT_EQ(e->error_class, ErrorClass::Damaged) << round << " " << e->message;
      }
    }
  }
}

}  // namespace
}  // namespace orvex::test
