#include "oac/oac.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

TEST(OacDecode, EmptyBlocksAreTruncated) {
  const std::vector<std::uint8_t> empty;
  for (unsigned channels : {1u, 2u, 3u}) {
    auto r = oac_decode_block(empty, channels, 16, 10);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, OAC_ERROR_TRUNCATED);
    EXPECT_EQ(r.error().kind, IoErrorKind::InvalidData);
  }
}

}  // namespace
}  // namespace orvex
