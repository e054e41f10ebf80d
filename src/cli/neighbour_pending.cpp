// Stand-ins for the input scan, the overwrite question and the new-archive
// password until their own implementations are part of the build: plain
// recursive scanning without wildcards, no question without a terminal, and
// the password from -p or ORVEX_PASSWORD only. This file goes away then.
#include <algorithm>

#include <fmt/format.h>

#include "cli/input_scan.h"
#include "cli/new_password.h"
#include "cli/overwrite_question.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/system.h"
#include "util/name_match.h"

namespace orvex {

namespace {

// Adds path and, for a folder, everything below it to out, depth first with a folder ahead of its
// contents. path is where the file is read from, name what the archive stores; name is empty for
// an argument such as "." that leaves no usable part.
void scan_one(AddInputs& out, const CommandOptions& options, const std::string& path, const std::string& name) {
  // lstat looks at the link itself, so the symbolic link test below can see it and no link is
  // followed out of the tree or round in a loop.
  auto st = platform::lstat_path(path);
  if (!st || st->type == platform::FileType::None) {
    (void)platform::write_stderr(fmt::format("WARNING: Cannot find '{}'\n", path));
    ++out.skipped;
    return;
  }
  if (st->type == platform::FileType::Symlink) {
    (void)platform::write_stderr(fmt::format("WARNING: Skipping symbolic link '{}'\n", path));
    ++out.skipped;
    return;
  }
  // Keeps the archive being written from being added to itself when it lies inside a scanned
  // folder; it is not counted as skipped.
  if (platform::same_file(path, options.archive)) return;
  // A match on a folder returns before the folder is listed, so its whole subtree is left out too.
  // Exclusions are not counted as skipped either.
  for (const auto& x : options.exclusions) {
    if (!name.empty() && name_matches(x, name)) return;
  }
  ScanEntry e;
  e.source_path = path;
  e.stored_name = name;
  // Times before 1970 are stored as 0.
  e.mtime = std::max<std::int64_t>(0, st->mtime);
  if (st->type != platform::FileType::Directory) {
    e.size = st->size;
    e.mode = st->read_only ? 0444 : 0644;
    out.entries.push_back(e);
    return;
  }
  e.mode = 0755;
  e.is_dir = true;
  // A nameless root gets no entry of its own, but its contents are still scanned.
  if (!name.empty()) out.entries.push_back(e);
  auto list = platform::list_dir(path);
  if (!list) return;
  std::vector<std::string> names;
  for (auto& d : *list) names.push_back(d.name);
  // Sorted so that the entry order does not depend on the order the file system lists names in.
  std::sort(names.begin(), names.end());
  // Under a nameless root a child's name starts afresh: "." holding a.txt gives source "./a.txt"
  // and stored name "a.txt".
  for (const auto& n : names) scan_one(out, options, path + "/" + n, name.empty() ? n : name + "/" + n);
}

}  // namespace

// Derives each argument's stored name from its path, then scans it. With PathMode::Full
// "../Docs//a.txt" becomes "Docs/a.txt"; in the other modes just the last part, "a.txt", remains.
AddInputs collect_add_inputs(const CommandOptions& options) {
  AddInputs out;
  for (const auto& arg : options.names) {
    std::string name;
    std::size_t pos = 0;
    // pos may equal the size once, after a trailing slash; that last part is empty and is dropped,
    // so "Photos/" gives "Photos".
    while (pos <= arg.size()) {
      std::size_t next = arg.find('/', pos);
      if (next == std::string::npos) next = arg.size();
      std::string part = arg.substr(pos, next - pos);
      pos = next + 1;
      if (part.empty() || part == "." || part == "..") continue;
      if (options.path_mode != PathMode::Full) name.clear();
      name = name.empty() ? part : name + "/" + part;
    }
    scan_one(out, options, arg, name);
  }
  return out;
}

// Returns the first letter of the answer in lower case, so "Yes" gives 'y'; an empty line counts
// as 'n'. No value means nobody could be asked or the read failed. Other letters are passed on
// unchecked, so the caller has to deal with them.
std::optional<char> ask_overwrite(const std::string& question) {
  if (!platform::stdin_is_terminal()) return std::nullopt;
  (void)platform::write_stderr(question + " [Y]es, [N]o, [A]ll, [S]kip all: ");
  auto line = platform::read_line();
  if (!line) return std::nullopt;
  std::string s = *line;
  if (s.empty()) return 'n';
  // The cast matters because tolower is undefined for negative char values, which bytes above 127
  // can be.
  char c = char(std::tolower(static_cast<unsigned char>(s[0])));
  return c;
}

// An empty optional means that no password was asked for, which is different from the error. A -p
// without text falls back to ORVEX_PASSWORD.
std::variant<std::optional<Password>, CommandError> choose_new_password(const PasswordChoice& choice) {
  if (choice.kind == PasswordChoice::Kind::NotGiven) return std::optional<Password>();
  std::string text = choice.kind == PasswordChoice::Kind::Given ? choice.text : "";
  if (text.empty()) text = platform::env_get("ORVEX_PASSWORD").value_or("");
  if (text.size() < 8)
    return command_error(ErrorClass::WrongPassword, "Password too short: at least 8 characters are required.");
  return std::optional<Password>(Password::from_text(text));
}

}  // namespace orvex
