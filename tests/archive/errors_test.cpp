#include "archive/errors.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

TEST(ToCommandError, Rules) {
  struct Case {
    IoError error;
    const char* context;
    ErrorClass cls;
    const char* message;
  } cases[] = {
      {auth_failed_error(), "Write error", ErrorClass::WrongPassword,
       "Wrong password, or the archive is damaged / has been tampered with."},
      {io_error(IoErrorKind::UnexpectedEof, "x"), "Verifying end of archive", ErrorClass::Damaged,
       "Verifying end of archive: unexpected end of archive (file truncated?)"},
      {io_error(IoErrorKind::Other, "Corrupted block detected"), "Reading archive", ErrorClass::Damaged,
       "Archive is damaged: Corrupted block detected"},
      {io_error(IoErrorKind::Other, "boom"), "Reading", ErrorClass::Damaged, "Archive is damaged: boom"},
      {io_error(IoErrorKind::Other, "boom"), "Read", ErrorClass::Fatal, "Read: boom"},
      {io_error(IoErrorKind::Other, "boom"), "Write error", ErrorClass::Fatal, "Write error: boom"},
      {io_error(IoErrorKind::InvalidData, "invalid encrypted chunk size"), "Reading archive", ErrorClass::Damaged,
       "Reading archive: invalid encrypted chunk size"},
      {os_error(28), "Write error", ErrorClass::Fatal, "Write error: No space left on device (os error 28)"},
  };
  for (auto& c : cases) {
    auto e = to_command_error(c.error, c.context);
    EXPECT_EQ(e.error_class, c.cls) << c.message;
    EXPECT_EQ(e.message, c.message);
  }
}

TEST(ExitCodes, PerClass) {
  EXPECT_EQ(exit_code_of(ErrorClass::Usage), 7);
  EXPECT_EQ(exit_code_of(ErrorClass::Fatal), 2);
  EXPECT_EQ(exit_code_of(ErrorClass::Damaged), 3);
  EXPECT_EQ(exit_code_of(ErrorClass::WrongPassword), 11);
  EXPECT_EQ(exit_code_of(ErrorClass::NothingMatched), 10);
}

}  // namespace
}  // namespace orvex
