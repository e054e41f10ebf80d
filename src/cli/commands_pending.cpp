// Placeholders for the operations that are not written yet: each fails with a
// Fatal error naming its command. This file goes away as the commands land.
#include <fmt/format.h>

#include "cli/commands.h"

namespace orvex {
namespace {

CommandError not_built(const char* command) {
  return command_error(ErrorClass::Fatal, fmt::format("The '{}' command is not built yet.", command));
}

const char* word_of(CommandKind kind) {
  switch (kind) {
    case CommandKind::Add: return "a";
    case CommandKind::Extract: return "x";
    case CommandKind::ExtractFlat: return "e";
    case CommandKind::List: return "l";
    case CommandKind::ListVerbose: return "v";
    case CommandKind::ListBare: return "lb";
    case CommandKind::Test: return "t";
    case CommandKind::MediaTest: return "mt";
    case CommandKind::Delete: return "d";
    case CommandKind::Print: return "p";
  }
  return "?";
}

}  // namespace

CommandResult<int> run_media_test_command(const CommandOptions& o) { return not_built(word_of(o.command)); }

}  // namespace orvex
