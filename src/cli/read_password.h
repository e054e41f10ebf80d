// The password for reading an encrypted archive, first source that applies:
// a non-empty password given on the command line; ORVEX_PASSWORD when set,
// valid UTF-8 and non-empty; one line of standard input when it is not a
// terminal (trailing CR and LF removed); otherwise the prompt
// "Enter password: " on the terminal without echo. The password goes straight
// into a wiped fixed buffer.
#pragma once

#include <variant>

#include "archive/errors.h"
#include "cli/options.h"
#include "archive/password.h"
#include "crypto/secret.h"

namespace orvex {

// Failures: WrongPassword "This archive is encrypted and a password is
// required.\nUse -p<password> on the command line, or set the ORVEX_PASSWORD
// environment variable." (redirected input empty or ended), WrongPassword
// "No password entered." (empty line at the prompt), Fatal
// "Cannot read password: {}" (the terminal failed), Fatal "Cancelled." (Ctrl+C
// or a termination signal while it waited).
std::variant<Password, CommandError> get_read_password(const PasswordChoice& choice);

}  // namespace orvex
