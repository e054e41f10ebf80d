#include <gtest/gtest.h>

#include "textshape/textshape.h"

namespace orvex {
namespace {

TEST(EmbeddedFonts, AllPresent) {
  for (std::size_t i = 0; i < EMBEDDED_FONT_COUNT; ++i) {
    EXPECT_GT(embedded_font(static_cast<FontId>(i)).size(), 10000u);
  }
}

}  // namespace
}  // namespace orvex
