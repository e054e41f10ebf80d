// The right-click menus of Explorer: a registration text imported with the
// system's `reg`, for this user (HKEY_CURRENT_USER) or all users
// (HKEY_LOCAL_MACHINE). Nothing is written through registry calls.
#include <fmt/format.h>

#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/session.h"
#include "platform/child.h"
#include "platform/system.h"
#include "shell/shell.h"
#include "util/utf8.h"

namespace orvex::shell {
namespace {

// Writes the text as a UTF-16 registration file in the temporary folder, has
// `reg import` read it, and removes the file whatever happened.
std::optional<std::string> import_reg_file(const std::string& text) {
  const std::string path =
      platform::join_paths(platform::temp_dir(), fmt::format("orvex-menu-{}.reg", platform::process_id()));
  const std::string bytes = encode_reg_file(text);
  {
    auto file = platform::create_truncate_nofollow(path);
    if (!file) return file.error().text();
    Status written = file->write_all(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (written) written = file->close();
    if (!written) return written.error().text();
  }
  auto reg = platform::find_program("reg");
  Result<platform::ProcessOutcome> outcome =
      reg ? platform::run_process({*reg, "import", path})
          : Result<platform::ProcessOutcome>(io_error(IoErrorKind::NotFound, "the system program reg was not found"));
  (void)platform::remove_file(path);
  if (!outcome) return outcome.error().text();
  if (outcome->exit_code != 0)
    return fmt::format("reg import failed: {}", std::string(trim_unicode_space(utf8_lossy(outcome->stderr_text))));
  return std::nullopt;
}

std::optional<std::string> remove_shell_menu_keys(bool all_users) { return import_reg_file(compose_removal_text(all_users)); }

}  // namespace

MenuOutcome install_shell_menu(bool all_users) {
  choose_interface_language();
  const std::string reported = platform::exe_path();
  if (reported.empty()) return {false, "Cannot find the path of the running program."};
  auto canonical = platform::canonical_path(reported);
  const std::string archiver = canonical ? *canonical : reported;
  auto browser = find_companion_exe("orview.exe");
  if (!browser) return {false, "Orview was not found next to orvex"};
  auto browser_canonical = platform::canonical_path(*browser);
  const std::string a = reg_path_value(archiver);
  const std::string b = reg_path_value(browser_canonical ? *browser_canonical : *browser);
  const auto labels = translated_menu_labels();
  // An earlier set goes first, so moving the programs leaves one current set.
  (void)remove_shell_menu_keys(all_users);
  if (auto failure = import_reg_file(compose_registration_text(all_users, a, b, labels))) return {false, *failure};
  return {true, fmt::format("The Orvex right-click menu was added ({}). On Windows 11 it is under \"Show more options\".",
                            all_users ? "all users" : "this user")};
}

MenuOutcome uninstall_shell_menu(bool all_users) {
  if (auto failure = remove_shell_menu_keys(all_users)) return {false, *failure};
  return {true, "The Orvex right-click menu was removed."};
}

}  // namespace orvex::shell
