// a: the add operation, its lines printed as they come; the target question
// and the new archive's password are asked on the console.
#include <chrono>

#include <fmt/format.h>

#include "cli/cmd_common.h"
#include "cli/commands.h"
#include "cli/new_password.h"
#include "crypto/secret.h"
#include "platform/console.h"
#include "util/byte_size.h"

namespace orvex {

// Supplies the console's answers and output as callbacks while add_archive does the work. The
// lambdas refer to options, so they are valid only while the caller's options live. The clock
// starts first, so time spent at prompts counts in the seconds shown.
CommandResult<int> run_add_command(const CommandOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  AddRequest request;
  request.options = options;  // the add's part of the command line
  request.ask = ask_on_console;
  // An error from the choice ends the add as it is; otherwise the optional is passed on, and it
  // may hold no password.
  request.new_password = [&]() -> std::variant<NewPassword, CommandError> {
    auto chosen = choose_new_password(options.password);
    if (auto* e = std::get_if<CommandError>(&chosen)) return std::move(*e);
    // A generated password has been shown on the console already.
    return NewPassword{std::move(std::get<std::optional<Password>>(chosen)), false};
  };
  // In quiet mode these three callbacks stay unset. entry_line drops the write's status, but
  // write_out has already kept the failure and cancelled PROGRESS.
  if (!options.quiet) {
    request.block_line = [](const std::string& line) { return write_out(line); };
    request.entry_line = [](const std::string& line) { print_out(line); };
    request.before_key_derivation = [] { print_out("Deriving encryption key (Argon2id, 64 MiB)...\n"); };
  }
  // Silent, because the job's own notice speaks of a decryption key; before_key_derivation prints
  // the wording for an add.
  JobContext job = console_job(options, KeyNotice::Silent);
  auto added = add_archive(request, job);
  if (auto* e = std::get_if<CommandError>(&added)) return *e;
  const AddReport& report = std::get<AddReport>(added);

  if (!options.quiet) {
    // Empty input would divide by zero, so it shows as 100%. Otherwise 250 bytes of archive from
    // 1000 bytes of input give 25.0%.
    double ratio =
        report.input_bytes == 0 ? 100.0 : 100.0 * double(report.archive_size) / double(report.input_bytes);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    print_out(fmt::format("\nDone. {} entries, {} -> {} ({:.1f}%), {:.2f}s{}\n", report.entries,
                          format_byte_size(report.input_bytes), format_byte_size(report.archive_size), ratio, secs,
                          report.encrypted ? ", encrypted" : ""));
    if (report.media_files != 0)
      print_out(fmt::format("{} media file(s) were compressed with media filters.\n", report.media_files));
    if (report.recompressed_files != 0)
      print_out(fmt::format("{} office/PDF/gzip file(s) had their Deflate streams recompressed.\n",
                            report.recompressed_files));
  }
  // Skipped files turn the result into 1 although the archive was made.
  return report.skipped != 0 ? 1 : 0;
}

void drop_command_options(CommandOptions& options) {
  // Wiping comes before clear, which only resets the length and would leave the characters in the
  // buffer.
  if (!options.password.text.empty()) secure_wipe(options.password.text.data(), options.password.text.size());
  options.password.text.clear();
  options.password.text.shrink_to_fit();
  options.archive.clear();
  options.names.clear();
  options.exclusions.clear();
  options.destination.reset();
}

CommandResult<int> run_add_command_and_drop(CommandOptions options) {
  // The destructor runs after the command has returned, on an error or an exception too, and drops
  // this function's own copy of the options.
  struct Dropper {
    CommandOptions& o;
    ~Dropper() { drop_command_options(o); }
  } dropper{options};
  return run_add_command(options);
}

}  // namespace orvex
