// Where the password of an encrypted archive comes from when it is read: a
// provider of the caller's, asked once, after the header was checked and
// before the key is derived. The console's provider asks on the terminal (and
// prints the key-derivation notice); a window's gives the text the archive
// was opened with. The archive library itself never reads a console.
#pragma once

#include <functional>
#include <string>
#include <variant>

#include "archive/errors.h"
#include "crypto/secret.h"

namespace orvex {

using PasswordProvider = std::function<std::variant<Password, CommandError>()>;

// A provider of a known text; an empty text is a password like any other.
PasswordProvider known_password(std::string text);

// WrongPassword: the text when an encrypted archive is read without a way to
// get its password.
extern const char* const PASSWORD_REQUIRED_MESSAGE;

}  // namespace orvex
