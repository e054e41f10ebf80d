// The password of a new archive: from the command line, ORVEX_PASSWORD, the
// console (asked twice without echo), one line of redirected standard input, or
// generated at random and shown once. Decided before the add command creates
// any file; every failure is a CommandError. Passwords live in wiped buffers.
#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "archive/errors.h"
#include "cli/options.h"
#include "cli/console_port.h"
#include "crypto/secret.h"

namespace orvex {

inline constexpr std::size_t MIN_PASSWORD_CHARS = 8;
inline constexpr std::size_t GENERATED_PASSWORD_CHARS = 24;
inline constexpr std::string_view PASSWORD_ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
static_assert(PASSWORD_ALPHABET.size() == 56);

// Success when text has at least MIN_PASSWORD_CHARS characters (not bytes);
// otherwise WrongPassword "Password too short: ...".
std::optional<CommandError> check_password_length(std::string_view text);

// A new password of GENERATED_PASSWORD_CHARS characters, each uniform over
// PASSWORD_ALPHABET, from the system's cryptographic random source.
CommandResult<Password> generate_password();

// The block that shows a generated password (printed on standard output, also
// when quiet is set). Returned in a wiped buffer since it holds the password.
SecretBuffer generated_password_block(std::string_view password);

// The password's bytes as text.
inline std::string_view password_text(const Password& p) {
  return {reinterpret_cast<const char*>(p.bytes().data()), p.bytes().size()};
}

// NotGiven: no password (ORVEX_PASSWORD is not read). Given with text: that
// text. Ask, or Given empty: ORVEX_PASSWORD when set and not empty; else the
// console twice (a terminal) or one line of standard input; an empty answer or
// end of input generates one and prints the block. A password that
// cannot be read (a read error, text that is not UTF-8) fails with Fatal
// "Cannot read password: {}".
std::variant<std::optional<Password>, CommandError> choose_new_password(const PasswordChoice& choice,
                                                                        ConsolePort& console = system_console());

}  // namespace orvex
