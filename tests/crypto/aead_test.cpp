/*
 * Checks the authenticated cipher against a published example, opens the result again, then
 * damages it and expects a refusal. A second test pins the byte layout of the nonce built for a
 * numbered chunk. Sealed output is the ciphertext followed by a 16-byte tag, so 114 bytes of text
 * become 130.
 */
#include "crypto/aead.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace orvex {
namespace {

// Characters that are not hex digits are dropped before pairing, so spaces and joined literals do
// not matter: "50 51" becomes 5051 and then the bytes 0x50 and 0x51. An odd last digit is ignored.
std::vector<std::uint8_t> hex(const std::string& s) {
  std::vector<std::uint8_t> out;
  std::string digits;
  for (char c : s)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(std::uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// The AEAD_XChaCha20_Poly1305 example of the XChaCha IETF draft (section A.3.1).
TEST(Aead, XChaCha20Poly1305DraftVector) {
  const std::string plaintext =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be it.";
  const auto aad = hex("50 51 52 53 c0 c1 c2 c3 c4 c5 c6 c7");
  Key key;
  for (std::size_t i = 0; i < KEY_LEN; ++i) key.data()[i] = std::uint8_t(0x80 + i);
  AeadNonce nonce{};
  for (std::size_t i = 0; i < nonce.size(); ++i) nonce[i] = std::uint8_t(0x40 + i);
  const auto expected = hex(
      "bd 6d 17 9d 3e 83 d4 3b 95 76 57 94 93 c0 e9 39 57 2a 17 00 25 2b fa cc be d2 90 2c 21 39 6c bb"
      "73 1c 7f 1b 0b 4a a6 44 0b f3 a8 2f 4e da 7e 39 ae 64 c6 70 8c 54 c2 16 cb 96 b7 2e 12 13 b4 52"
      "2f 8c 9b a4 0d b5 d9 45 b1 1b 69 b9 82 c1 bb 9e 3f 3f ac 2b c3 69 48 8f 76 b2 38 35 65 d3 ff f9"
      "21 f9 66 4c 97 63 7d a9 76 88 12 f6 15 c6 8b 13 b5 2e"
      "c0 87 59 24 c1 c7 98 79 47 de af d8 78 0a cf 49");  // tag
  const std::span<const std::uint8_t> plain(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size());

  std::vector<std::uint8_t> sealed;
  ASSERT_TRUE(aead_seal(key, nonce, aad, plain, sealed));
  EXPECT_EQ(sealed, expected);

  std::vector<std::uint8_t> opened;
  ASSERT_TRUE(aead_open(key, nonce, aad, sealed, opened));
  EXPECT_EQ(std::string(opened.begin(), opened.end()), plaintext);

  // One flipped ciphertext bit must make the whole call fail.
  sealed[5] ^= 0x01;
  EXPECT_FALSE(aead_open(key, nonce, aad, sealed, opened));
}

TEST(Aead, ChunkNonceLayout) {
  std::array<std::uint8_t, NONCE_PREFIX_LEN> prefix{};
  for (std::size_t i = 0; i < prefix.size(); ++i) prefix[i] = std::uint8_t(i + 1);
  // The counter follows the prefix in big-endian order, so 0x01020304 fills bytes 19 to 22 as 01
  // 02 03 04. Byte 23 is 1 for the last chunk and 0 otherwise.
  const AeadNonce n = chunk_nonce(prefix, 0x01020304u, true);
  EXPECT_EQ(0, std::memcmp(n.data(), prefix.data(), prefix.size()));
  EXPECT_EQ(n[19], 0x01);
  EXPECT_EQ(n[20], 0x02);
  EXPECT_EQ(n[21], 0x03);
  EXPECT_EQ(n[22], 0x04);
  EXPECT_EQ(n[23], 0x01);
  EXPECT_EQ(chunk_nonce(prefix, 0, false)[23], 0x00);
}

}  // namespace
}  // namespace orvex
