/*
 * Checks the text and kind of errors built by the helpers, and that read_exact reports a stream
 * ending early as such an error.
 */
#include "util/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "util/stream.h"

namespace orvex {
namespace {

TEST(IoError, Texts) {
  // An empty message falls back to a text for the kind.
  EXPECT_EQ(io_error(IoErrorKind::UnexpectedEof, "").text(), "unexpected end of file");
  EXPECT_EQ(io_error(IoErrorKind::Other, "no block started").text(), "no block started");
  EXPECT_EQ(auth_failed_error().text(), "authentication failed");
  auto os = os_error(ENOSPC);
  EXPECT_EQ(os.text(), "No space left on device (os error 28)");
  EXPECT_EQ(os_error(ENOENT).kind, IoErrorKind::NotFound);
}

TEST(Stream, ReadExactReportsShortStream) {
  std::vector<std::uint8_t> data = {1, 2, 3};
  SpanSource src(data);
  // One byte more than the source holds.
  std::uint8_t buf[4];
  auto st = read_exact(src, buf);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind, IoErrorKind::UnexpectedEof);
  EXPECT_EQ(st.error().text(), "failed to fill whole buffer");
}

}  // namespace
}  // namespace orvex
