/*
 * Tries the password sources in a fixed order and returns from the first that applies. An empty or
 * undecodable environment value falls through to standard input. Both input branches read into a
 * Password's own storage and cut line ends by shortening its length.
 */
#include "cli/read_password.h"

#include "platform/console.h"
#include "platform/system.h"
#include "util/utf8.h"

namespace orvex {

namespace {


std::span<char> as_chars(std::span<std::uint8_t> s) { return {reinterpret_cast<char*>(s.data()), s.size()}; }

}  // namespace

std::variant<Password, CommandError> get_read_password(const PasswordChoice& choice) {
  if (choice.kind == PasswordChoice::Kind::Given && !choice.text.empty()) return Password::from_text(choice.text);

  if (auto env = platform::env_get("ORVEX_PASSWORD")) {
    const bool usable = !env->empty() && is_valid_utf8(*env);
    Password p;
    if (usable) p = Password::from_text(*env);
    // Runs after from_text has read the value, and for an unusable value as well.
    secure_wipe(env->data(), env->size());
    if (usable) return p;
  }

  Password p;
  if (!platform::stdin_is_terminal()) {
    // Redirected input: one line, no prompt.
    auto got = platform::read_secret_line("", as_chars(p.storage()));
    // Tested first, or a cancel would be reported as a missing password.
    if (!got && got.error().cancelled) return cancelled_error();
    if (!got) return CommandError{ErrorClass::WrongPassword, PASSWORD_REQUIRED_MESSAGE};
    std::size_t n = *got;
    const std::uint8_t* d = p.storage().data();
    while (n > 0 && (d[n - 1] == '\r' || d[n - 1] == '\n')) --n;
    // The length excludes the line end: "abc\r\n" arrives as 5 bytes and is set to 3.
    p.set_length(n);
    if (n == 0) return CommandError{ErrorClass::WrongPassword, PASSWORD_REQUIRED_MESSAGE};
    return p;
  }

  auto got = platform::read_secret_line("Enter password: ", as_chars(p.storage()));
  if (!got) {
    // End of input at the prompt gets the same message as an empty line.
    if (got.error().kind == IoErrorKind::UnexpectedEof) return CommandError{ErrorClass::WrongPassword, "No password entered."};
    // Ctrl+C or a termination signal at the prompt: the command ends as a cancel.
    if (got.error().cancelled) return cancelled_error();
    return CommandError{ErrorClass::Fatal, "Cannot read password: " + got.error().text()};
  }
  std::size_t n = *got;
  const std::uint8_t* d = p.storage().data();
  while (n > 0 && (d[n - 1] == '\r' || d[n - 1] == '\n')) --n;
  p.set_length(n);
  if (n == 0) return CommandError{ErrorClass::WrongPassword, "No password entered."};
  return p;
}

}  // namespace orvex
