#include "crypto/secret.h"

#include <gtest/gtest.h>

#include "util/fault.h"

namespace orvex {
namespace {

TEST(SecretBuffer, FixedCapacityAndWipedTail) {
  SecretBuffer b(8);
  const std::uint8_t data[] = {1, 2, 3, 4, 5};
  b.append(data);
  b.drop_front(2);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b.data()[0], 3);
  EXPECT_EQ(b.data()[3], 0);  // the moved-from tail is wiped
  EXPECT_EQ(b.data()[4], 0);
  b.resize(1);
  EXPECT_EQ(b.data()[1], 0);
  // Growing past the fixed capacity is a broken invariant, never a reallocation.
  const std::uint8_t big[16] = {};
  EXPECT_THROW(with_fault_report_muted([&] { b.append(big); }), InternalFault);
}

TEST(SecretArray, MoveWipesSource) {
  Key a;
  a.data()[0] = 42;
  Key b = std::move(a);
  EXPECT_EQ(b.data()[0], 42);
  EXPECT_EQ(a.data()[0], 0);  // NOLINT(bugprone-use-after-move): the point of the test
}

TEST(Password, FromTextIsCappedAndCopied) {
  std::string text(MAX_PASSWORD_LEN + 10, 'x');
  Password p = Password::from_text(text);
  EXPECT_EQ(p.bytes().size(), MAX_PASSWORD_LEN);
  EXPECT_TRUE(Password::from_text("").empty());
}

}  // namespace
}  // namespace orvex
