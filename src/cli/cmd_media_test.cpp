// mt: what the content filters would do with each named file, measured on the
// whole media run; no archive is written. Per-file problems are warnings and
// never stop the command.
#include <fmt/format.h>

#include "cli/cmd_common.h"
#include "cli/commands.h"
#include "media/media.h"
#include "platform/files.h"
#include "util/utf8.h"

namespace orvex {

namespace {

constexpr std::size_t MT_NAME_WIDTH = 28;
const std::string MT_RULE(110, '-');

// The name as typed, or "..." and its last 25 characters when it has more
// than 28 (characters of UTF-8 text; bytes of a name that is not UTF-8).
std::string mt_display_name(const std::string& name) {
  const bool utf8 = is_valid_utf8(name);
  if ((utf8 ? utf8_char_count(name) : name.size()) <= MT_NAME_WIDTH) return name;
  std::size_t pos = name.size();
  for (int chars = 0; chars < 25; ++chars) {
    --pos;
    while (utf8 && pos > 0 && (static_cast<unsigned char>(name[pos]) & 0xC0) == 0x80) --pos;
  }
  return "..." + name.substr(pos);
}

int mt_effort(const CommandOptions& o) {
  if (o.method == 0) return 0;
  if (o.method == 2) return 2;
  return media_filter_effort(1, o.level.value_or(3));
}

}  // namespace

CommandResult<int> run_media_test_command(const CommandOptions& options) {
  const int effort = mt_effort(options);
  std::uint64_t media_files = 0, plain_total = 0, best_total = 0, warnings = 0;
  print_out(fmt::format("{:<28} {:<5} {:>11} {:>11}  {:<28} Best\n", "File", "Type", "Samples", "zstd-3", "Filters (size)"));
  print_out(MT_RULE + "\n");
  for (const std::string& name : options.names) {
    // Ctrl+C or a termination signal: end between files, as every command does.
    if (cancel_requested()) return cancelled_error();
    // A FIFO or device is skipped as the add command skips it: opening a FIFO
    // would wait for a writer, and a device has no size to measure.
    if (auto st = platform::stat_path(name); st && st->type == platform::FileType::Other) {
      print_err(fmt::format("WARNING: Skipping special file '{}'\n", name));
      ++warnings;
      continue;
    }
    auto file = platform::open_read_regular(name);
    if (!file) {
      print_err(fmt::format("WARNING: cannot open '{}': {}\n", name, file.error().text()));
      ++warnings;
      continue;
    }
    auto sized = file->size();
    const std::uint64_t size = sized ? *sized : 0;
    const std::string shown = mt_display_name(name);
    MediaInfo info = sniff_media_file(*file, size);
    if (info.kind == MediaKind::None) {
      print_out(fmt::format("{:<28} {:<5} {:>11}  not a supported uncompressed media file (WAV/AIFF/MOD/BMP)\n", shown,
                            "-", size));
      continue;
    }
    FileRandomReader reader(*file);
    auto trial = choose_media_filter_trial(reader, info, effort, true);
    if (!trial) {
      print_err(fmt::format("WARNING: '{}': {}\n", name, trial.error().text()));
      ++warnings;
      continue;
    }
    const std::uint8_t filter_id = std::uint8_t(std::uint8_t(info.kind) + 1);
    std::string candidates;
    for (const TrialCandidate& c : trial->candidates) {
      if (!candidates.empty()) candidates += ", ";
      candidates += fmt::format("{} {}", filter_method_name(filter_id, c.method), c.size);
    }
    FilterChoice choice = decide_media_filter(*trial);
    std::string best = "none (plain compression)";
    std::uint64_t best_size = trial->plain_size;
    if (choice.use_filter) {
      for (const TrialCandidate& c : trial->candidates)
        if (c.method == choice.method) best_size = c.size;
      double plain = trial->plain_size ? double(trial->plain_size) : 1.0;
      best = fmt::format("{}  ({:.1f}% of zstd-3)", filter_method_name(filter_id, choice.method),
                         100.0 * double(best_size) / plain);
    }
    print_out(fmt::format("{:<28} {:<5} {:>11} {:>11}  {:<28} {}\n", shown, media_container_name(info.container),
                          trial->sampled_bytes, trial->plain_size, candidates, best));
    ++media_files;
    plain_total += trial->plain_size;
    best_total += best_size;
  }
  if (media_files > 0) {
    print_out(MT_RULE + "\n");
    double plain = plain_total ? double(plain_total) : 1.0;
    print_out(fmt::format("{} media file(s): plain zstd-3 {} bytes -> best filters {} bytes ({:.1f}%)\n", media_files,
                          plain_total, best_total, 100.0 * double(best_total) / plain));
  }
  return warnings ? 1 : 0;
}

}  // namespace orvex
