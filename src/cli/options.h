// CommandOptions: one command line of orvex as the parser reads it. Each
// command turns it into the request of its operation (ops/ops.h); nothing
// below the console reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ops/ops.h"

namespace orvex {

enum class CommandKind : std::uint8_t {
  Add = 0,
  Extract = 1,
  ExtractFlat = 2,
  List = 3,
  ListVerbose = 4,
  ListBare = 5,
  Test = 6,
  MediaTest = 7,
  Delete = 8,
  Print = 9,
};

// Where the password comes from. Given carries the text (possibly empty).
struct PasswordChoice {
  enum class Kind : std::uint8_t { NotGiven, Ask, Given };
  Kind kind = Kind::NotGiven;
  std::string text;  // only for Given; wiped by the owner of the options
};

// The switches of every command: the add's options (the archive, the names
// and exclusions, the threads and the overwrite mode are every command's
// too), and what only the console has.
struct CommandOptions : AddOptions {
  std::optional<std::string> destination;
  PasswordChoice password;
  bool quiet = false;
  CommandKind command = CommandKind::List;
};

}  // namespace orvex
