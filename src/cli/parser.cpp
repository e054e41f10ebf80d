/*
 * Turns the argument list into a ParseOutcome in two passes. The first applies each switch to one
 * CommandOptions as it is met and collects the remaining words, so a switch may stand anywhere,
 * and of two that assign the same field the later one wins. The second gives the collected words
 * their meaning by position: the command, the archive (except for the media test), then names,
 * with list files read in place. Whether a command got the names it needs is checked only after
 * that, when list files have been expanded.
 */
#include "cli/parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "platform/files.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace orvex {

// The element count is part of the type and is repeated in the header, so adding a switch means
// changing both.
const std::array<std::string_view, 36> IGNORED_SWITCHES = {
    "-r",   "-r0",  "-s",  "-ms",  "-k",   "-ibck", "-idp", "-idc", "-idd", "-ierr", "-ilog", "-ol",
    "-tk",  "-tl",  "-sc", "-ac",  "-av",  "-av-",  "-cfg-", "-rr", "-ri",  "-y-",   "-sl",   "-sm",
    "-t",   "-v",   "-ds", "-dh",  "-dw",  "-w",    "-ver", "-vn",  "-tn",  "-to",   "-ta",   "-tb",
};

namespace {

struct IgnoredPrefix {
  std::string_view prefix;
  std::size_t min_length;  // the argument must be at least this long
};

// Each length equals that of its prefix, so the bare switch is accepted as well as one with a
// value: both "-w" and "-wdir" match the last row.
const std::array<IgnoredPrefix, 10> IGNORED_SWITCH_PREFIXES = {{
    {"-ts", 3}, {"-rr", 3}, {"-ri", 3}, {"-ag", 3}, {"-ap", 3}, {"-sc", 3},
    {"-ilog", 5}, {"-ierr", 5}, {"-ioff", 5}, {"-w", 2},
}};

CommandError usage(std::string message) { return command_error(ErrorClass::Usage, std::move(message)); }

bool is_ignored(std::string_view arg) {
  if (std::find(IGNORED_SWITCHES.begin(), IGNORED_SWITCHES.end(), arg) != IGNORED_SWITCHES.end()) return true;
  for (const auto& p : IGNORED_SWITCH_PREFIXES)
    if (arg.size() >= p.min_length && arg.starts_with(p.prefix)) return true;
  return false;
}

// The levels of "-m<digit>" and "-<digit>": method, and the Zstandard level
// for method 1 (absent: the level field is left as it was).
struct LevelRow {
  std::uint32_t method;
  std::optional<std::int32_t> level;
};

// Digits above 5 are rejected by the caller, so the default row stands for 5 alone.
LevelRow m_switch_level(int digit) {
  switch (digit) {
    case 0: return {0, std::nullopt};
    case 1: return {1, 1};
    case 2: return {1, 3};
    case 3: return {1, 9};
    case 4: return {1, 15};
    default: return {2, std::nullopt};
  }
}

// Digits 2 to 6 are used as the level itself, so "-5" gives method 1 at level 5, while 7 and 8
// jump to levels 9 and 12. The same digit can differ from its "-m" form: "-3" is level 3, "-m3" is
// level 9.
LevelRow digit_switch_level(int digit) {
  switch (digit) {
    case 0: return {0, std::nullopt};
    case 1: return {1, 1};
    case 7: return {1, 9};
    case 8: return {1, 12};
    case 9: return {2, std::nullopt};
    default: return {1, digit};
  }
}

// An earlier level survives a row without one: "-m3 -m0" ends with method 0 and level still 9.
void apply_level(CommandOptions& o, LevelRow row) {
  o.method = row.method;
  if (row.level) o.level = row.level;
}

// "-mt<N>": an optional '+', then decimal digits only, 1 to 256.
std::optional<std::uint64_t> read_thread_count(std::string_view rest) {
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  // At most 19 digits keeps the sum below 10^19, which fits in 64 bits, so the loop cannot
  // overflow before the range check. Leading zeros count towards the limit.
  if (rest.empty() || rest.size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + std::uint64_t(c - '0');
  }
  if (n < 1 || n > 256) return std::nullopt;
  return n;
}

// The table is in lower case and compared exactly, so the caller lowers the word first.
std::optional<CommandKind> command_of(const std::string& word) {
  struct Row {
    std::string_view word;
    CommandKind kind;
  };
  static constexpr Row ROWS[] = {
      {"a", CommandKind::Add},          {"add", CommandKind::Add},
      {"x", CommandKind::Extract},      {"extract", CommandKind::Extract},
      {"e", CommandKind::ExtractFlat},  {"l", CommandKind::List},
      {"list", CommandKind::List},      {"v", CommandKind::ListVerbose},
      {"vl", CommandKind::ListVerbose}, {"lb", CommandKind::ListBare},
      {"t", CommandKind::Test},         {"test", CommandKind::Test},
      {"mt", CommandKind::MediaTest},   {"media", CommandKind::MediaTest},
      {"d", CommandKind::Delete},       {"delete", CommandKind::Delete},
      {"p", CommandKind::Print},        {"print", CommandKind::Print},
      {"cat", CommandKind::Print},
  };
  for (const auto& r : ROWS)
    if (r.word == word) return r.kind;
  return std::nullopt;
}

// ".orv" is appended when the final component has no extension: no dot, only a
// leading dot, or no final component at all.
bool needs_orv_extension(std::string_view archive) {
  while (!archive.empty() && (archive.back() == '/' || archive.back() == '\\')) archive.remove_suffix(1);
  // Only the part after the last separator counts: in "v1.2/backup" the dot belongs to the folder,
  // so the extension is still needed, while "backup.zip" is kept as typed.
  auto sep = archive.find_last_of("/\\");
  std::string_view last = sep == std::string_view::npos ? archive : archive.substr(sep + 1);
  if (last.empty() || last == "." || last == "..") return true;
  auto dot = last.rfind('.');
  return dot == std::string_view::npos || dot == 0;
}

bool ends_with_separator(std::string_view s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

// A lone "@" is an ordinary name, since no list file name follows it.
bool is_list_argument(std::string_view s) { return s.size() > 1 && s.front() == '@'; }

enum class SwitchResult : std::uint8_t { Continue, Help, Version };

// Applies one switch at args[i] (i may advance past a consumed argument).
CommandResult<SwitchResult> apply_switch(const std::vector<std::string>& args, std::size_t& i,
                                         CommandOptions& o) {
  const std::string& a = args[i];
  // Moving i makes the caller's loop skip the consumed value. The value is taken whatever it looks
  // like, so "-d -q" sets the destination to "-q" and does not set quiet. The reference a was
  // bound before the move and still names the switch.
  auto next = [&]() -> std::optional<std::string> {
    if (i + 1 >= args.size()) return std::nullopt;
    ++i;
    return args[i];
  };

  if (a == "-h" || a == "-?" || a == "-H" || a == "-help" || a == "--help") return SwitchResult::Help;
  if (a == "-V" || a == "-version" || a == "--version") return SwitchResult::Version;
  // The bare forms must be matched before the prefix forms below: "-p" asks for a password,
  // "-pabc" gives "abc".
  if (a == "-p" || a == "-e" || a == "-hp") {
    o.password = PasswordChoice{PasswordChoice::Kind::Ask, {}};
  } else if (a == "-P") {
    auto v = next();
    if (!v) return usage("Option -P needs a password argument.");
    o.password = PasswordChoice{PasswordChoice::Kind::Given, std::move(*v)};
  } else if (a.size() >= 4 && a.starts_with("-hp")) {
    o.password = PasswordChoice{PasswordChoice::Kind::Given, a.substr(3)};
  } else if (a.size() >= 3 && a.starts_with("-p")) {
    o.password = PasswordChoice{PasswordChoice::Kind::Given, a.substr(2)};
  } else if (a == "-y" || a == "-o" || a == "-o+") {
    o.overwrite = OverwriteMode::Overwrite;
  } else if (a == "-n" || a == "-o-") {
    o.overwrite = OverwriteMode::Skip;
  } else if (a == "-or") {
    o.overwrite = OverwriteMode::Rename;
  } else if (a == "-j" || a == "-ep") {
    o.path_mode = PathMode::NamesOnly;
  } else if (a == "-ep1") {
    o.path_mode = PathMode::NoBaseFolder;
  } else if (a == "-q" || a == "-iq" || a == "-idq" || a == "-inul") {
    o.quiet = true;
  } else if (a == "-d") {
    auto v = next();
    if (!v) return usage("Option -d needs a directory argument.");
    o.destination = std::move(*v);
  } else if (a == "-x") {
    auto v = next();
    if (!v) return usage("Option -x needs a pattern argument.");
    o.exclusions.push_back(std::move(*v));
  } else if (a.size() >= 3 && a.starts_with("-x")) {
    o.exclusions.push_back(a.substr(2));
  } else if (a == "-mc-") {
    o.filter_mode = FilterMode::Off;
  } else if (a == "-mc+") {
    o.filter_mode = FilterMode::Always;
  } else if (a == "-mc") {
    o.filter_mode = FilterMode::Auto;
  } else if (a.starts_with("-mt")) {
    // An empty count fails too, so a plain "-mt" is an error, unlike other unknown "-m" settings.
    auto n = read_thread_count(std::string_view(a).substr(3));
    if (!n) return usage(fmt::format("Invalid thread count in option '{}' (use -mt1 .. -mt256).", a));
    o.threads = *n;
  } else if (a.starts_with("-m")) {
    // Only a single digit is read as a level: "-m6" is an error, but "-m10" has four characters
    // and is ignored.
    if (a.size() == 3 && a[2] >= '0' && a[2] <= '9') {
      int digit = a[2] - '0';
      if (digit > 5) return usage(fmt::format("Invalid compression level '{}' (use -m0 .. -m5).", a));
      apply_level(o, m_switch_level(digit));
    }
    // Any other "-m..." is a setting of other archivers: ignored.
  } else if (a.size() == 2 && a[1] >= '0' && a[1] <= '9') {
    apply_level(o, digit_switch_level(a[1] - '0'));
  } else if (is_ignored(a)) {
    // accepted for compatibility
  } else {
    return usage(fmt::format("Unknown option '{}'. Use 'orvex -help' to see all options.", a));
  }
  return SwitchResult::Continue;
}

// The returned Status only signals failure; the message for the user is in err, which is set
// whenever the Status is an error. On failure names is unchanged, because the file is read
// completely before the first entry is appended.
Status append_list(const std::string& arg, std::vector<std::string>& names, std::optional<CommandError>& err) {
  auto entries = read_list_file(arg.substr(1));
  if (auto* e = std::get_if<CommandError>(&entries)) {
    err = std::move(*e);
    return io_error(IoErrorKind::Other, "");
  }
  auto& list = std::get<std::vector<std::string>>(entries);
  for (auto& n : list) names.push_back(std::move(n));
  return {};
}

}  // namespace

CommandResult<std::vector<std::string>> read_list_file(const std::string& path) {
  auto file = platform::open_read(path);
  std::string bytes;
  if (file) {
    std::vector<std::uint8_t> buf(64 * 1024);
    for (;;) {
      auto n = file->read(buf);
      if (!n) return usage(fmt::format("Cannot read list file '{}': {}", path, n.error().text()));
      if (*n == 0) break;
      bytes.append(reinterpret_cast<const char*>(buf.data()), *n);
    }
  } else {
    return usage(fmt::format("Cannot read list file '{}': {}", path, file.error().text()));
  }

  // Decoding waits until the whole file is in bytes, since a character may be split between two 64
  // KiB reads. The views below point into text, so it must outlive the loop; out receives copies.
  std::string text = utf8_lossy(bytes);
  std::string_view rest(text);
  while (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);

  std::vector<std::string> out;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = nl == std::string_view::npos ? rest : rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Blanks are trimmed before the quotes, so blanks inside the quotes remain part of the name. A
    // line holding only quotes becomes empty and is dropped.
    line = trim_unicode_space(line);
    while (!line.empty() && line.front() == '"') line.remove_prefix(1);
    while (!line.empty() && line.back() == '"') line.remove_suffix(1);
    if (!line.empty()) out.emplace_back(line);
  }
  return out;
}

// For example, "a -m3 out notes.txt" leaves the words a, out and notes.txt, sets method 1 and
// level 9, and yields the archive "out.orv" with one name.
CommandResult<ParseOutcome> parse_command_line(const std::vector<std::string>& args) {
  ParseOutcome outcome;
  CommandOptions& o = outcome.options;
  std::vector<std::string> positional;

  bool switches_over = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The empty test must come before front(). After "--" even words with a leading '-' are
    // collected, but "@listfile" is still expanded, because that happens in the second pass.
    if (switches_over || a.empty() || a.front() != '-' || a == "-") {
      positional.push_back(a);
      continue;
    }
    if (a == "--") {
      switches_over = true;
      continue;
    }
    auto r = apply_switch(args, i, o);
    if (auto* e = std::get_if<CommandError>(&r)) return std::move(*e);
    switch (std::get<SwitchResult>(r)) {
      // Help and version return at once with fresh options, so they work without a command or
      // archive. A faulty switch standing earlier is still reported first.
      case SwitchResult::Help: return ParseOutcome{ParseOutcome::Kind::ShowHelp, {}};
      case SwitchResult::Version: return ParseOutcome{ParseOutcome::Kind::ShowVersion, {}};
      case SwitchResult::Continue: break;
    }
  }

  if (positional.empty()) {
    return usage(
        "Missing command.\nUsage: orvex <command> [options] <archive.orv> [files...]\n"
        "Use 'orvex -help' for the full list of commands and options.");
  }
  const std::string word = positional.front();
  auto kind = command_of(ascii_lower(word));
  if (!kind) {
    return usage(fmt::format(
        "Unknown command '{}'. Valid commands: a, x, e, l, v, lb, t, d, p.\nUse 'orvex -help' for details.", word));
  }
  o.command = *kind;
  std::size_t pos = 1;
  std::optional<CommandError> list_error;

  // This command has no archive: its names start right after the command word.
  if (o.command == CommandKind::MediaTest) {
    for (; pos < positional.size(); ++pos) {
      const auto& a = positional[pos];
      if (is_list_argument(a)) {
        if (!append_list(a, o.names, list_error)) return std::move(*list_error);
      } else {
        o.names.push_back(a);
      }
    }
    if (o.names.empty())
      return usage("Missing file names.\nUsage: orvex mt [options] <file.wav|file.mod|file.bmp|...>...");
    outcome.kind = ParseOutcome::Kind::Run;
    return outcome;
  }

  if (pos >= positional.size()) {
    return usage(fmt::format("Missing archive name for command '{}'.\nUsage: orvex {} [options] <archive.orv>{}", word,
                             word, o.command == CommandKind::Add ? " <files...>" : ""));
  }
  o.archive = positional[pos++];
  // Other commands open the archive name exactly as typed; only a new archive gets the extension.
  if (o.command == CommandKind::Add && needs_orv_extension(o.archive)) o.archive += ".orv";

  const bool extracting = o.command == CommandKind::Extract || o.command == CommandKind::ExtractFlat;
  for (; pos < positional.size(); ++pos) {
    const auto& a = positional[pos];
    if (is_list_argument(a)) {
      // Entries of a list file go straight to the names, so one ending in a separator is not taken
      // as the destination.
      if (!append_list(a, o.names, list_error)) return std::move(*list_error);
    } else if (extracting && ends_with_separator(a)) {
      // This also fails after "-d": "x -d out a.orv other/" names two destinations. Repeating "-d"
      // itself just replaces the earlier value.
      if (o.destination) return usage("More than one destination directory specified.");
      o.destination = a;
    } else {
      o.names.push_back(a);
    }
  }

  if (o.command == CommandKind::Delete && o.names.empty())
    return usage("Name the files or folders to delete.\nUsage: orvex d <archive.orv> <name|folder|wildcard>...");
  if (o.command == CommandKind::Add && o.names.empty())
    return usage("No files specified to add.\nUsage: orvex a [options] <archive.orv> <file|dir|wildcard>...");
  // Here the destination can only come from "-d", as words ending in a separator count as names
  // when adding.
  if (o.command == CommandKind::Add && o.destination)
    return usage("A destination directory only makes sense when extracting.");

  outcome.kind = ParseOutcome::Kind::Run;
  return outcome;
}

}  // namespace orvex
