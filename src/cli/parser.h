// The command line of orvex: switches anywhere, the command word, the archive,
// then names (with "@listfile" expanded in place). The parser only reads list
// files; it prints nothing. Every failure is a CommandError of class Usage.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "archive/errors.h"
#include "cli/options.h"

namespace orvex {

struct ParseOutcome {
  enum class Kind : std::uint8_t { ShowHelp, ShowVersion, Run };
  Kind kind = Kind::Run;
  CommandOptions options;  // meaningful for Run only
};

// Switches that other archivers' front-ends pass and that mean nothing here
// (the format is always solid); matched exactly and case-sensitively.
extern const std::array<std::string_view, 36> IGNORED_SWITCHES;

// Parses the arguments after the program's name.
CommandResult<ParseOutcome> parse_command_line(const std::vector<std::string>& args);

// Reads "@listfile": one name per line, blanks and surrounding double quotes
// trimmed, empty lines dropped; invalid UTF-8 becomes U+FFFD.
CommandResult<std::vector<std::string>> read_list_file(const std::string& path);

}  // namespace orvex
