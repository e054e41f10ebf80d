// CommandOptions: one operation's parsed command line. The console parser fills
// it, and so do the window jobs; every operation reads it and nothing else.
// It lives with the archive core because opening an archive for reading needs
// its archive path, password choice and quiet flag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

enum class OverwriteMode : std::uint8_t { Ask = 0, Overwrite = 1, Skip = 2, Rename = 3 };
enum class PathMode : std::uint8_t { Full = 0, NamesOnly = 1, NoBaseFolder = 2 };
enum class FilterMode : std::uint8_t { Auto = 0, Off = 1, Always = 2 };

// Where the password comes from. Given carries the text (possibly empty).
struct PasswordChoice {
  enum class Kind : std::uint8_t { NotGiven, Ask, Given };
  Kind kind = Kind::NotGiven;
  std::string text;  // only for Given; wiped by the owner of the options
};

struct CommandOptions {
  std::string archive;
  std::vector<std::string> names;
  std::vector<std::string> exclusions;
  std::optional<std::string> destination;
  PasswordChoice password;
  std::uint32_t method = 2;
  std::optional<std::int32_t> level;
  std::uint64_t threads = 0;  // 0: all cores
  bool quiet = false;
  PathMode path_mode = PathMode::Full;
  FilterMode filter_mode = FilterMode::Auto;
  OverwriteMode overwrite = OverwriteMode::Ask;
  CommandKind command = CommandKind::List;
};

}  // namespace orvex
