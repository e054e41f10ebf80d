#include "cli/entry.h"

#include <sodium.h>
#include <fmt/format.h>

#include <exception>

#include "cli/commands.h"
#include "cli/help_text.h"
#include "cli/parser.h"
#include "cli/shell_add.h"
#if ORVEX_WITH_WINDOW
#include "gui/archiver/archiver.h"
#include "platform/sound.h"
#endif
#include "settings/settings.h"
#include "i18n/i18n.h"
#include "platform/console.h"
#include "platform/signals.h"
#include "platform/startup.h"
#include "platform/system.h"
#include "sfx/sfx.h"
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

// A closed standard stream must not turn into a second failure; the exit code
// already tells the outcome.
void out(std::string_view text) { (void)platform::write_stdout(text); }
void err(std::string_view text) { (void)platform::write_stderr(text); }

bool is_shell_word(const std::string& first) {
  const std::string w = ascii_lower(first);
  return w == "--add" || w == "--add-here" || w == "--install-menu" || w == "--uninstall-menu";
}

int run_shell_word(const std::vector<std::string>& args) {
  const std::string w = ascii_lower(args.front());
  if (w == "--add" || w == "--add-here") {
    auto items = shell::collect_shell_items(std::vector<std::string>(args.begin() + 1, args.end()));
    if (auto failure = run_shell_add(w == "--add-here", items)) {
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
  return 0;
}

int run_window() {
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
#if ORVEX_WITH_WINDOW
  if (!platform::display_available()) return no_display();
  set_current_language(choose_language([] { return settings_get("language"); }));
  set_sound_sink(&platform::system_sound_sink());
  start_sounds();
  gui::configure_skins_from_settings();
  // The toolkit's own reason is not shown: the notice says what matters.
  if (!gui::archiver::run_archiver_window()) return no_display();
  return 0;
#else
  return no_display();
#endif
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
    case ParseOutcome::Kind::ShowHelp: out(help_text()); return 0;
    case ParseOutcome::Kind::ShowVersion: out(version_line()); return 0;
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

int run_orvex(const std::vector<std::string>& args) {
  if (args.empty()) return run_window();
  // The menu words carry file paths, which are bytes and need not be UTF-8.
  if (is_shell_word(args.front())) return run_shell_word(args);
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
