#include "cli/entry.h"

#include <sodium.h>
#include <fmt/format.h>

#include <exception>

#include "cli/cmd_common.h"
#include "cli/commands.h"
#include "cli/help_text.h"
#include "cli/parser.h"
#include "cli/shell_add.h"
#include "settings/settings.h"
#include "i18n/i18n.h"
#include "platform/console.h"
#include "platform/signals.h"
#include "platform/startup.h"
#include "platform/system.h"
#include "shell/shell.h"
#include "util/ascii.h"
#include "util/display_name.h"
#include "util/fault.h"
#include "util/utf8.h"

namespace orvex {

const std::array<CommandFn, 10> COMMAND_DISPATCH = {
    run_add_command,      // Add
    run_extract_command,  // Extract
    run_extract_command,  // ExtractFlat
    run_list_command,     // List
    run_list_command,     // ListVerbose
    run_list_command,     // ListBare
    run_test_command,     // Test
    run_media_test_command,  // MediaTest
    run_delete_command,   // Delete
    run_print_command,    // Print
};
static_assert(COMMAND_DISPATCH.size() == std::size_t(CommandKind::Print) + 1);

const std::string& display_command_error(const CommandError& error) { return error.message; }

namespace {

// Standard output goes through print_out, which keeps its first failure for
// ended_with; a closed standard error must not turn into a second failure.
void out(std::string_view text) { print_out(text); }
void err(std::string_view text) { (void)platform::write_stderr(text); }

// The exit code of a road that would end with `code`: a failed write to
// standard output makes it the write error's, reported unless the pipe was
// closed (the reader has gone, as `orvex lb a.orv | head` leaves it).
int ended_with(int code) {
  auto failure = stdout_failure();
  if (!failure) return code;
  const CommandError e = to_command_error(*failure, "Write error");
  if (failure->kind != IoErrorKind::BrokenPipe) err(fmt::format("ERROR: {}\n", display_command_error(e)));
  return exit_code_of(e.error_class);
}

bool is_shell_word(const std::string& first) {
  const std::string w = ascii_lower(first);
  return w == "--add" || w == "--add-here" || w == "--install-menu" || w == "--uninstall-menu";
}

int run_shell_word(const std::vector<std::string>& args, const WindowRunner& window) {
  const std::string w = ascii_lower(args.front());
  if (w == "--add" || w == "--add-here") {
    auto items = shell::collect_shell_items(std::vector<std::string>(args.begin() + 1, args.end()));
    if (auto failure = run_shell_add(w == "--add-here", items, window)) {
      err(fmt::format("ERROR: {}\n", *failure));
      return 2;
    }
    return 0;
  }
  bool all_users = false;
  for (const auto& a : args) all_users = all_users || ascii_lower(a) == "--all-users";
  auto outcome = w == "--install-menu" ? shell::install_shell_menu(all_users) : shell::uninstall_shell_menu(all_users);
  if (!outcome.ok) {
    err(fmt::format("ERROR: {}\n", outcome.text));
    return 2;
  }
  out(outcome.text + "\n");
  return ended_with(0);
}

int run_window(const WindowRunner& window) {
  // Windows: an administrator's double-click comes back once unelevated (drops
  // from Explorer do not reach an elevated window), and a console that only
  // this process uses goes away. Neither step does anything on Linux.
  if (platform::relaunch_unelevated() == platform::RelaunchOutcome::Relaunched) return 0;
  platform::free_console_when_alone();
  auto no_display = [] {
    err("(No graphical display available - showing the command-line usage.)\n");
    out(short_usage());
    return exit_code_of(ErrorClass::Usage);
  };
  if (!window || !platform::display_available()) return no_display();
  set_current_language(choose_language([] { return settings_get("language"); }));
  // The toolkit's own reason is not shown: the notice says what matters.
  if (!window(std::nullopt)) return no_display();
  return 0;
}

void wipe(std::string& s) {
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}

int run_command_line(const std::vector<std::string>& args) {
  auto parsed = parse_command_line(args);
  if (auto* e = std::get_if<CommandError>(&parsed)) {
    err(fmt::format("ERROR: {}\n", display_command_error(*e)));
    return exit_code_of(e->error_class);
  }
  auto& outcome = std::get<ParseOutcome>(parsed);
  switch (outcome.kind) {
    case ParseOutcome::Kind::ShowHelp: out(help_text()); return ended_with(0);
    case ParseOutcome::Kind::ShowVersion: out(version_line()); return ended_with(0);
    case ParseOutcome::Kind::Run: break;
  }
  CommandOptions& options = outcome.options;
  struct WipePassword {
    CommandOptions& o;
    ~WipePassword() { wipe(o.password.text); }
  } wipe_password{options};

  // Ctrl+C, SIGTERM and SIGHUP cancel the command as a window's cancel button
  // does: it removes its temporary files and ends with "Cancelled." (exit 2);
  // a second one ends the process at once.
  platform::install_cancel_signals(PROGRESS.cancel);
  auto result = COMMAND_DISPATCH[std::size_t(options.command)](options);
  // A failed write stopped the command (its own error is then the cancel
  // that failure caused, or the same write error): the write error ends it.
  if (stdout_failure()) return ended_with(0);
  if (auto* e = std::get_if<CommandError>(&result)) {
    err(fmt::format("ERROR: {}\n", display_command_error(*e)));
    return exit_code_of(e->error_class);
  }
  if (options.command == CommandKind::Delete) return 0;
  return std::get<int>(result);
}

std::terminate_handler PREVIOUS_TERMINATE = nullptr;

void fault_report_hook() {
  if (FAULT_REPORT_MUTED) std::abort();
  if (auto ex = std::current_exception()) {
    try {
      std::rethrow_exception(ex);
    } catch (const InternalFault& f) {
      err(fmt::format("orvex: internal fault: {}\n", f.what()));
      std::abort();
    } catch (...) {
    }
  }
  if (PREVIOUS_TERMINATE) PREVIOUS_TERMINATE();
  std::abort();
}

}  // namespace

void install_fault_report_hook() { PREVIOUS_TERMINATE = std::set_terminate(fault_report_hook); }

int report_internal_fault(const std::exception& fault) {
  if (!FAULT_REPORT_MUTED) err(fmt::format("orvex: internal fault: {}\n", fault.what()));
  return 2;
}

int run_orvex(const std::vector<std::string>& args, const WindowRunner& window) {
  forget_stdout_failure();
  if (args.empty()) return run_window(window);
  // The menu words carry file paths, which are bytes and need not be UTF-8.
  if (is_shell_word(args.front())) return run_shell_word(args, window);
  // Every road works on text; an argument that is not UTF-8 starts none of them.
  for (const auto& a : args) {
    if (!is_valid_utf8(a)) {
      err(fmt::format("ERROR: The argument '{}' is not valid UTF-8 text.\n", display_name(a)));
      return exit_code_of(ErrorClass::Usage);
    }
  }
  return run_command_line(args);
}

}  // namespace orvex
