// (stand-in until the new-archive password lands)
#pragma once
#include <optional>
#include <variant>
#include "archive/errors.h"
#include "archive/options.h"
#include "crypto/secret.h"
namespace orvex {
std::variant<std::optional<Password>, CommandError> choose_new_password(const PasswordChoice& choice);
}  // namespace orvex
