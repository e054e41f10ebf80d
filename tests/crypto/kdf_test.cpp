/*
 * Checks the limits on the key-derivation parameters and compares derived keys with those of an
 * outside Argon2 program. The bounds test walks a table of accepted and refused settings around
 * each limit. The comparison test derives a key in process, turns it into hex with key_hex and
 * expects the same text from reference_argon2id, which runs the program through a shell; it is
 * skipped where that program is not installed.
 */
#include "crypto/kdf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace orvex {
namespace {

struct KdfCase {
  std::uint32_t memory_kib, time_cost, lanes;
  bool ok;
};

TEST(CheckKdfParams, Bounds) {
  // Refused rows mostly break one limit, so a failure points at it. 520 KiB is 8 x 65, enough
  // memory for 65 lanes, which leaves the lane count as the reason; 31 KiB is one short of 8 x 4.
  const KdfCase cases[] = {
      {65536, 3, 4, true},        {32, 1, 4, true},          // memory exactly 8 x lanes
      {31, 1, 4, false},          {1048576, 1, 1, true},     // 1 GiB accepted
      {1048577, 1, 1, false},     {512, 64, 64, true},       // 64 lanes, 64 passes
      {520, 1, 65, false},        {512, 65, 4, false},
      {512, 0, 4, false},         {512, 1, 0, false},
      {0, 1, 1, false},           {0xFFFFFFFFu, 1, 1, false},
      {8, 1, 1, true},            {7, 1, 1, false},
      {0x20000000u, 1, 0x20000000u, false},  // 8 x lanes would overflow 32 bits
  };
  for (const auto& c : cases) {
    Status st = check_kdf_params(c.memory_kib, c.time_cost, c.lanes);
    EXPECT_EQ(bool(st), c.ok) << c.memory_kib << " " << c.time_cost << " " << c.lanes;
    if (!st) {
      EXPECT_EQ(st.error().kind, IoErrorKind::InvalidData);
      EXPECT_EQ(st.error().text(), "archive header has invalid key-derivation parameters");
    }
  }
}

std::string key_hex(const Key& k) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < k.size(); ++i) {
    // High half of the byte first, in lower case, to match the hex that argon2 prints with -r.
    s += digits[k.data()[i] >> 4];
    s += digits[k.data()[i] & 15];
  }
  return s;
}

// Debian's argon2 program (package argon2) as the reference; test-only.
std::string reference_argon2id(const std::string& password, const std::string& salt, std::uint32_t memory_kib,
                               std::uint32_t time_cost, std::uint32_t lanes) {
  // printf %s adds no newline, which would otherwise be hashed as part of the password. Password
  // and salt stand inside single quotes, so neither may contain one. The 32 in -l has to equal the
  // key size, or the hex texts differ in length.
  const std::string cmd = "printf %s '" + password + "' | argon2 '" + salt + "' -id -v 13 -t " +
                          std::to_string(time_cost) + " -k " + std::to_string(memory_kib) + " -p " +
                          std::to_string(lanes) + " -l 32 -r 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  // An empty result cannot equal the hex of a key, so a failed start shows up as a mismatch.
  if (!p) return {};
  char buf[256] = {};
  std::string out;
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool argon2_program_present() { return ::system("command -v argon2 >/dev/null 2>&1") == 0; }

struct DeriveCase {
  const char* password;
  std::uint32_t memory_kib, time_cost, lanes;
};

TEST(DeriveKey, MatchesDebianArgon2Program) {
  if (!argon2_program_present()) GTEST_SKIP() << "the argon2 program is missing (Debian package argon2)";
  // Kept as printable text because the same 16 characters go on the command line as the
  // reference's salt.
  const std::string salt = "0123456789abcdef";
  const std::span<const std::uint8_t, SALT_LEN> salt_bytes(reinterpret_cast<const std::uint8_t*>(salt.data()), SALT_LEN);
  const DeriveCase cases[] = {
      {"password", 32, 1, 4},
      {"correct horse battery staple", 256, 2, 1},
      {"x", 64, 3, 2},  // (the argon2 program refuses an empty password)
      {"p\xc3\xa4ssw\xc3\xb6rd", KDF_MEMORY_KIB, KDF_TIME_COST, KDF_LANES},  // the writers' real cost, once
  };
  for (const auto& c : cases) {
    // The string gives the length in bytes without the closing zero; the non-ASCII password has 8
    // characters but 10 bytes.
    const std::string pw = c.password;
    Key key;
    ASSERT_TRUE(derive_key(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(pw.data()), pw.size()),
                           salt_bytes, c.memory_kib, c.time_cost, c.lanes, key));
    EXPECT_EQ(key_hex(key), reference_argon2id(pw, salt, c.memory_kib, c.time_cost, c.lanes)) << pw;
  }
}

TEST(DeriveKey, RefusedParametersGiveTheFacilitysText) {
  const std::uint8_t salt[SALT_LEN] = {};
  Key key;
  Status st = derive_key({}, salt, 7, 1, 1, key);  // below Argon2's 8 KiB per lane
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().text().starts_with("invalid key-derivation parameters: ")) << st.error().text();
  // Some reason must follow the prefix, but its wording is left open.
  EXPECT_GT(st.error().text().size(), std::string("invalid key-derivation parameters: ").size());
}

}  // namespace
}  // namespace orvex
