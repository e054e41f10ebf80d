// Gathering the processes of one multi-selection into one.
//
// A file manager may start one process per selected item. They meet in a
// rendezvous folder named after the mode and the first item's folder, inside a
// folder only this user can enter: the first to create "leader" exclusively
// collects, the others publish their items as complete ".item" files (written
// as ".part", then renamed) and end. The leader moves the folder away before
// reading it, so a late arrival can never write into a folder that is being
// read: its rename fails and it starts a fresh gathering of its own.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <unordered_set>

#include "platform/path_text.h"
#include "platform/files.h"
#include "platform/session.h"
#include "shell/shell.h"
#include "shell/shell_detail.h"
#include "platform/system.h"
#include "util/file_uri.h"

namespace orvex::shell {
namespace {

using Steady = std::chrono::steady_clock;

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::int64_t unix_now_ns() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ns < 0 ? 0 : std::int64_t(ns);
}

bool has_item_extension(const std::string& name) {
  std::size_t dot = name.rfind('.');
  return dot != std::string::npos && dot > 0 && name.compare(dot + 1, std::string::npos, "item") == 0;
}

// What two paths share when they name the same thing component by component:
// the root with every separator as '/' (a root of separators alone, Linux's,
// as one), then the names. Letter case counts; doubled and trailing
// separators, and '\' against '/' on Windows, make no difference.
std::string path_identity(const std::string& path) {
  const std::string_view root = std::string_view(path).substr(0, platform::path_root_length(path));
  std::string key;
  const bool only_separators = std::all_of(root.begin(), root.end(), platform::is_path_separator);
  if (!root.empty() && only_separators) {
    key.push_back('/');
  } else {
    for (std::size_t i = 0; i < root.size(); ++i) {
      const bool sep = platform::is_path_separator(root[i]);
      // "\\server" keeps its two; elsewhere a run of separators is one.
      if (sep && i > 1 && !key.empty() && key.back() == '/') continue;
      key += sep ? '/' : root[i];
    }
  }
  for (const auto& name : platform::path_names(path)) {
    key += '\0';
    key += name;
  }
  return key;
}

// Calls f with each line of text (a line feed ends one; a last line
// without one counts too).
template <class F>
void for_each_line(std::string_view text, F&& f) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    f(std::string(text.substr(pos, end - pos)));
    pos = end + 1;
  }
}

std::vector<std::string> item_file_names(const std::string& folder) {
  std::vector<std::string> names;
  auto entries = platform::list_dir(folder);
  if (!entries) return names;
  for (const auto& e : *entries)
    if (e.type != platform::FileType::None && has_item_extension(e.name)) names.push_back(e.name);
  return names;
}

// Removes the folder that was read and everything in it; links are removed,
// never followed.
void remove_gathering_folder(const std::string& folder) {
  if (auto entries = platform::list_dir(folder)) {
    for (const auto& e : *entries) {
      std::string path = folder + "/" + e.name;
      if (e.type == platform::FileType::Directory) remove_gathering_folder(path);
      else (void)platform::remove_file(path);
    }
  }
  (void)platform::remove_empty_dir(folder);
}

// A follower's hand-over: true when its items are published in the folder.
bool hand_over(const std::string& folder, const std::vector<std::string>& items) {
  std::string content;
  for (const auto& item : items) {
    content += item;
    content += '\n';
  }
  std::string name = fmt::format("{}-{}.item", platform::process_id(), unix_now_ns());
  std::string part = folder + "/" + name + ".part";
  if (write_whole_file(part, content) && platform::rename_noreplace(part, folder + "/" + name)) return true;
  (void)platform::remove_file(part);
  return false;
}

std::vector<std::string> lead(const std::string& root, const std::string& folder_name,
                              const std::vector<std::string>& own, platform::File& leader) {
  const std::string folder = root + "/" + folder_name;
  const auto start = Steady::now();
  auto last_change = start;
  std::size_t last_count = count_folder_entries(folder);
  while (Steady::now() - start < std::chrono::milliseconds(SHELL_GATHER_LIMIT)) {
    sleep_ms(SHELL_GATHER_POLL);
    std::size_t count = count_folder_entries(folder);
    auto now = Steady::now();
    if (count != last_count) {
      last_count = count;
      last_change = now;
    } else if (now - last_change >= std::chrono::milliseconds(SHELL_GATHER_QUIET)) {
      break;
    }
  }

  std::string read_from = folder;
  const std::string done = fmt::format("{}/{}.done-{}", root, folder_name, platform::process_id());
  for (int attempt = 0; attempt < SHELL_RENAME_TRIES; ++attempt) {
    if (platform::rename_noreplace(folder, done)) {
      read_from = done;
      break;
    }
    sleep_ms(SHELL_RENAME_DELAY);
  }
  // Gives a follower that renamed its item file just before the move the time
  // to let go of the folder.
  sleep_ms(SHELL_SETTLE_DELAY);

  std::vector<std::string> names = item_file_names(read_from);
  std::sort(names.begin(), names.end());
  std::vector<std::string> result = own;
  for (const auto& name : names) {
    // Room for a selection of many thousands of long paths.
    auto text = read_small_file(read_from + "/" + name, std::size_t(64) << 20);
    if (!text) continue;
    for_each_line(*text, [&](std::string line) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // A NUL byte cannot be part of a path: such a line would name another file.
      if (!line.empty() && line.find('\0') == std::string::npos) result.push_back(std::move(line));
    });
  }
  // Moved away, the folder is no meeting place any more: "leader" can go
  // first, which Windows needs (a file still open there keeps its name, and
  // the folder with it, until it is closed).
  if (read_from != folder) (void)leader.close();
  remove_gathering_folder(read_from);

  return without_repeated_paths(std::move(result));
}

}  // namespace

std::vector<std::string> collect_shell_items(const std::vector<std::string>& args) {
  const std::string cwd = platform::current_dir();
  std::vector<std::string> items;
  for (const auto& arg : args) {
    if (arg.empty() || arg.rfind("--", 0) == 0) continue;
    // File managers may pass URIs: local ones are paths, others are skipped.
    if (arg.find("://") != std::string::npos) {
      if (auto path = path_of_file_uri(arg)) items.push_back(std::move(*path));
      continue;
    }
    // Relative items are made absolute by the system's rules (drives too on Windows).
    if (platform::is_absolute_path(arg) || cwd.empty()) items.push_back(arg);
    else items.push_back(platform::join_paths(cwd, arg));
  }
  // Nautilus scripts also get the selection as full paths, one per line.
  if (auto listed = platform::env_get("NAUTILUS_SCRIPT_SELECTED_FILE_PATHS")) {
    for_each_line(*listed, [&](std::string line) {
      if (!line.empty() && line.front() == '/') items.push_back(std::move(line));
    });
  }
  return without_repeated_paths(std::move(items));
}

std::optional<std::string> shell_gather_root() {
  // What other processes leave here is read back as the selection: a folder
  // that someone else made or could write is passed over for a fresh one.
  auto dir = platform::trusted_private_user_dir("orvex-shell");
  if (!dir) return std::nullopt;
  return *dir;
}

std::uint64_t rendezvous_hash(std::string_view key, std::string_view mode) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::string_view part : {key, mode}) {
    for (unsigned char c : part) {
      h ^= c;
      h *= 0x100000001b3ull;
    }
  }
  return h;
}

std::string rendezvous_name(std::string_view mode, const std::string& first_item) {
  // Items of one folder meet however its name was written: exact bytes where
  // letter case makes other folders (Linux), lower-cased where it does not.
  return fmt::format("{}-{:016x}", mode,
                     rendezvous_hash(platform::folder_meeting_key(parent_folder(first_item)), mode));
}

std::size_t count_folder_entries(const std::string& folder) { return item_file_names(folder).size(); }

// A selection of many thousands of items: one hash look-up per path.
std::vector<std::string> without_repeated_paths(std::vector<std::string> paths) {
  std::unordered_set<std::string> seen;
  seen.reserve(paths.size());
  std::vector<std::string> unique;
  unique.reserve(paths.size());
  for (auto& path : paths)
    if (seen.insert(path_identity(path)).second) unique.push_back(std::move(path));
  return unique;
}

bool same_shell_path(const std::string& a, const std::string& b) { return path_identity(a) == path_identity(b); }

std::optional<std::vector<std::string>> gather_shell_instances(std::string_view mode,
                                                               const std::vector<std::string>& items) {
  if (items.empty()) return std::nullopt;
  auto root = shell_gather_root();
  // Without a private folder there is nowhere safe to meet: work alone.
  if (!root) return items;
  // A path with a line feed cannot travel in an item file.
  bool can_hand_over = std::none_of(items.begin(), items.end(),
                                    [](const std::string& p) { return p.find('\n') != std::string::npos; });
  // The meeting folder is this user's alone; one that is not (made by
  // someone else before the folder above was private, or opened to others)
  // is passed over for the next name, which every process of the selection
  // picks alike.
  std::string folder_name = rendezvous_name(mode, items.front());
  for (int i = 1; i <= 9; ++i) {
    (void)platform::make_dir(*root + "/" + folder_name);
    if (platform::is_private_folder(*root + "/" + folder_name)) break;
    folder_name = fmt::format("{}.{}", rendezvous_name(mode, items.front()), i);
  }
  const std::string folder = *root + "/" + folder_name;
  if (!platform::is_private_folder(folder)) return items;
  const std::string leader = folder + "/leader";
  for (int attempt = 0; attempt < SHELL_RENDEZVOUS_ATTEMPTS; ++attempt) {
    (void)platform::make_dir(folder);
    if (auto mtime = platform::modified_time_ns(leader)) {
      // Strictly older than the limit; a time in the future counts as fresh.
      if (unix_now_ns() - *mtime > SHELL_LEADER_STALE_AGE * 1000000) (void)platform::remove_file(leader);
    }
    if (auto held = platform::create_new(leader)) {
      // Held open until the gathering is read, as the mark of a running leader.
      return lead(*root, folder_name, items, *held);
    }
    if (!can_hand_over) return items;
    if (hand_over(folder, items)) return std::nullopt;
    sleep_ms(SHELL_RETRY_DELAY);
  }
  return items;
}

}  // namespace orvex::shell
