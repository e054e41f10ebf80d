#include "cli/cmd_common.h"

#include "cli/extract_paths.h"
#include "cli/overwrite_question.h"
#include "cli/read_password.h"
#include "platform/console.h"
#include "util/display_name.h"

namespace orvex {

void print_out(std::string_view text) { (void)platform::write_stdout(text); }
void print_err(std::string_view text) { (void)platform::write_stderr(text); }

std::string shown_name(std::string_view name) { return display_name(name); }

JobContext console_job(const CommandOptions& options, KeyNotice notice) {
  JobContext job;
  job.progress = &PROGRESS;
  job.threads = options.threads;
  job.warn = [](const std::string& text) { report_warning(text); };
  job.password = [&choice = options.password, notice]() -> std::variant<Password, CommandError> {
    auto got = get_read_password(choice);
    if (notice == KeyNotice::Shown && std::holds_alternative<Password>(got))
      print_out("Deriving decryption key (Argon2id)...\n");
    return got;
  };
  return job;
}

OverwriteAnswer ask_on_console(const std::string& question) {
  auto answer = ask_overwrite(question);
  if (!answer) return OverwriteAnswer::No;
  switch (*answer) {
    case 'y': return OverwriteAnswer::Yes;
    case 'a': return OverwriteAnswer::All;
    case 's': return OverwriteAnswer::SkipAll;
    default: return OverwriteAnswer::No;
  }
}

}  // namespace orvex
