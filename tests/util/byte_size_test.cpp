/*
 * Checks format_byte_size at the edges of its binary units: the next unit starts only at a full
 * power of 1024, so 1048575 still reads 1024.0 KiB.
 */
#include "util/byte_size.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

TEST(FormatByteSize, Table) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1280, "1.2 KiB"},  // 1.25 rounds to even
      {1536, "1.5 KiB"},
      {1048575, "1024.0 KiB"},
      {1048576, "1.0 MiB"},
      {5ull << 30, "5.0 GiB"},
      {3ull << 40, "3.0 TiB"},
      {2048ull << 40, "2048.0 TiB"},  // stays in TiB
  };
  for (const auto& c : cases) EXPECT_EQ(format_byte_size(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace orvex
