#include "ops/input_scan.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "archive/errors.h"
#include "ops/output_paths.h"
#include "ops/wildcard.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "util/ascii.h"
#include "util/display_name.h"
#include "util/name_match.h"
#include "util/utf8.h"

namespace orvex {
namespace {

// Paths follow the system's rules ('\\' and drives too on Windows); stored names use '/'.
std::string last_component(const std::string& path) { return platform::last_name_of_path(path); }


// The file the scan must never store: the archive being written, and the
// temporary file it is written to before it is moved into place (a left-over
// one from an earlier run may be lying there).
struct ArchiveIdentity {
  std::string canonical;      // canonical folder joined with the file name
  std::string lower_name;     // the file name, lower-cased
};

std::vector<ArchiveIdentity> archive_identities(const std::string& archive) {
  const std::string parent = platform::parent_of_path(archive);
  const std::string folder = parent.empty() ? std::string(".") : parent;
  std::string file = platform::last_name_of_path(archive);
  // A name ending in a separator names no file.
  if (!archive.empty() && platform::is_path_separator(archive.back())) file.clear();
  if (file.empty() || file == "." || file == "..") return {};
  auto canon = platform::canonical_path(folder);
  if (!canon) return {};
  std::string base = platform::join_paths(*canon, file);
  std::string lower = ascii_lower(utf8_lossy(file));
  return {{base, lower}, {base + ".tmp", lower + ".tmp"}};
}

struct ScanContext {
  std::vector<ScanEntry> entries;
  std::vector<ArchiveIdentity> identities;
  const std::vector<std::string>* exclusions = nullptr;
  std::uint32_t skipped = 0;
  const WarningSink* warn = nullptr;
  ProgressState* progress = nullptr;

  void warning(const std::string& text) {
    ++skipped;
    if (*warn) (*warn)(text);
  }
};

bool is_archive_itself(const ScanContext& ctx, const std::string& path) {
  if (ctx.identities.empty()) return false;
  const std::string lower = ascii_lower(utf8_lossy(last_component(path)));
  for (const auto& id : ctx.identities) {
    if (lower != id.lower_name) continue;
    auto canon = platform::canonical_path(path);
    if (canon && *canon == id.canonical) return true;
  }
  return false;
}

std::int64_t unix_seconds(std::int64_t mtime) { return mtime < 0 ? 0 : mtime; }

void scan_input_paths(ScanContext& ctx, const std::string& path, const std::string& name,
                      const platform::FileStatus& st) {
  using platform::FileType;
  if (st.type == FileType::Symlink) {
    ctx.warning(fmt::format("Skipping symbolic link '{}'", display_name(path)));
    return;
  }
  if (is_archive_itself(ctx, path)) return;
  if (!name.empty()) {
    if (name.size() > MAX_STORED_NAME_BYTES) {
      ctx.warning(fmt::format("Name too long, skipped: '{}'", display_name(path)));
      return;
    }
    for (const auto& x : *ctx.exclusions)
      if (name_matches(x, name)) return;
  }
  if (st.type != FileType::Directory) {
    if (st.type != FileType::Regular) {
      // A pipe, socket or device has no file content to store; reading a pipe
      // would wait for a writer forever.
      ctx.warning(fmt::format("Skipping special file '{}'", display_name(path)));
      return;
    }
    ScanEntry e;
    e.source_path = path;
    e.stored_name = name;
    e.mtime = unix_seconds(st.mtime);
    e.size = st.size;
    // The file's own permission bits (set-id and sticky bits are never kept);
    // extraction gives them back, so an executable stays executable and a
    // private file stays private.
    e.mode = st.mode & 0777;
    e.is_dir = false;
    ctx.entries.push_back(std::move(e));
    ctx.progress->files_found.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (!name.empty()) {
    ScanEntry e;
    e.source_path = path;
    e.stored_name = name;
    e.mtime = unix_seconds(st.mtime);
    e.size = 0;
    e.mode = 0755;
    e.is_dir = true;
    ctx.entries.push_back(std::move(e));
  }
  if (ctx.progress->cancelled()) return;
  auto listing = platform::list_dir(path);
  if (!listing) {
    ctx.warning(fmt::format("Cannot read folder '{}': {}", display_name(path), listing.error().text()));
    return;
  }
  auto items = std::move(*listing);
  std::sort(items.begin(), items.end(),
            [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
  for (const auto& item : items) {
    if (!is_valid_utf8(item.name)) {
      ctx.warning(fmt::format("Skipping non-Unicode file name in '{}'", display_name(path)));
      continue;
    }
    std::string child_path = platform::join_paths(path, item.name);
    auto child = platform::lstat_path(child_path);
    // Gone since the listing, or unreadable: nothing to store.
    if (!child || child->type == FileType::None) continue;
    std::string child_name = name.empty() ? item.name : name + "/" + item.name;
    scan_input_paths(ctx, child_path, child_name, *child);
  }
}

// The ordinary names of a path: no root, ".", ".." or non-UTF-8 components.
std::vector<std::string> kept_components(const std::string& path) {
  // The root ("/", a drive, a share) is no name.
  std::vector<std::string> out = platform::path_names(path);
  std::erase_if(out, [](const std::string& c) { return c == "." || c == ".." || !is_valid_utf8(c); });
  return out;
}

std::string base_name(const std::vector<std::string>& comps, PathMode mode, bool file_like) {
  if (comps.empty()) return {};
  switch (mode) {
    case PathMode::Full: {
      std::string out;
      for (const auto& c : comps) {
        if (!out.empty()) out += '/';
        out += c;
      }
      return out;
    }
    case PathMode::NamesOnly: return comps.back();
    case PathMode::NoBaseFolder: return file_like ? comps.back() : std::string();
  }
  return {};
}

bool exists_on_disk(const std::string& path) {
  auto l = platform::lstat_path(path);
  if (l && l->type != platform::FileType::None) return true;
  auto s = platform::stat_path(path);
  return s && s->type != platform::FileType::None;
}

}  // namespace

AddInputs collect_add_inputs(const AddOptions& options, const WarningSink& warn, ProgressState& progress) {
  ScanContext ctx;
  ctx.progress = &progress;
  ctx.identities = archive_identities(options.archive);
  ctx.exclusions = &options.exclusions;
  ctx.warn = &warn;

  std::vector<std::string> inputs;
  std::vector<std::string> notes;
  for (const auto& name : options.names) {
    if (exists_on_disk(name) || !has_wildcard(name)) {
      inputs.push_back(name);
      continue;
    }
    auto expanded = expand_wildcard(name);
    if (!expanded.valid) {
      notes.push_back(fmt::format("Invalid wildcard pattern '{}'", display_name(name)));
    } else if (expanded.paths.empty()) {
      notes.push_back(fmt::format("No files match '{}'", display_name(name)));
    } else {
      for (auto& p : expanded.paths) inputs.push_back(std::move(p));
    }
  }
  for (const auto& n : notes) ctx.warning(n);

  for (const auto& input : inputs) {
    auto first = platform::lstat_path(input);
    if (!first || first->type == platform::FileType::None) {
      ctx.warning(fmt::format("Cannot find '{}'", display_name(input)));
      continue;
    }
    const bool file_like = first->type != platform::FileType::Directory;
    std::string base = base_name(kept_components(input), options.path_mode, file_like);
    if (base.empty() && file_like) {
      ctx.warning(fmt::format("Cannot determine a name for '{}'", display_name(input)));
      continue;
    }
    auto st = platform::lstat_path(input);
    if (!st || st->type == platform::FileType::None) {
      IoError e = st ? os_error(ENOENT) : st.error();
      ctx.warning(fmt::format("Cannot access '{}': {}", display_name(input), e.text()));
      continue;
    }
    scan_input_paths(ctx, input, base, *st);
  }

  AddInputs out;
  out.entries = std::move(ctx.entries);
  out.skipped = ctx.skipped;
  return out;
}

}  // namespace orvex
