// (stand-in until the overwrite question lands)
#pragma once
#include <optional>
#include <string>
namespace orvex {
std::optional<char> ask_overwrite(const std::string& question);
}  // namespace orvex
