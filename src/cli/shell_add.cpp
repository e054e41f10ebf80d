#include "cli/shell_add.h"

#include <fmt/format.h>

#include "archive/options.h"
#include "cli/commands.h"
#include "i18n/i18n.h"
#include "ops/ops.h"
#include "platform/child.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "shell/shell.h"

namespace orvex {
namespace {

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (y >= 'A' && y <= 'Z') y = char(y + 32);
    if (x != y) return false;
  }
  return true;
}

// "backup" becomes "backup.orv", "backup.zip" "backup.zip.orv"; "Backup.ORV" stays.
std::string with_orv_extension(const std::string& path) {
  std::string name = shell::last_component(path);
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0 && ascii_iequal(std::string_view(name).substr(dot + 1), "orv")) return path;
  return path + ".orv";
}

}  // namespace

std::optional<std::string> ask_save_path(const std::string& title, const std::string& folder, const std::string& name,
                                         bool* missing_tool) {
  if (missing_tool) *missing_tool = false;
  const std::string start = folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
  std::vector<std::string> argv;
  if (auto zenity = platform::find_program("zenity")) {
    argv = {*zenity, "--file-selection", "--save", "--confirm-overwrite", "--title=" + title, "--filename=" + start,
            "--file-filter=Orvex | *.orv"};
  } else if (auto kdialog = platform::find_program("kdialog")) {
    argv = {*kdialog, "--title", title, "--getsavefilename", start, "Orvex (*.orv)"};
  } else {
    if (missing_tool) *missing_tool = true;
    return std::nullopt;
  }
  platform::ProcessOptions options;
  auto outcome = platform::run_process(argv, options);
  // 0 is a choice; 1 a cancel; anything else a failure, which ends the same way.
  if (!outcome || outcome->exit_code != 0) return std::nullopt;
  std::string path = outcome->stdout_text;
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  if (path.empty()) return std::nullopt;
  return path;
}

std::optional<std::string> run_item_add(const WindowAdd& add, const WindowRunner& window) {
  if (window && platform::display_available()) {
    Status shown = window(add);
    if (!shown) return shown.error().text();
    return std::nullopt;
  }
  // Without a display (a remote shell, a test run) the same add runs on the
  // console, quietly, so the menu entry still does its work.
  CommandOptions options = item_add_options(add.items, add.output, add.replace_existing);
  auto result = run_add_command_and_drop(std::move(options));
  if (auto* e = std::get_if<CommandError>(&result)) return e->message;
  return std::nullopt;
}

std::optional<std::string> run_shell_add(bool add_here, const std::vector<std::string>& items,
                                         const WindowRunner& window) {
  auto gathered = shell::gather_shell_instances(add_here ? "add-here" : "add", items);
  if (!gathered) return std::nullopt;
  std::vector<std::string> present;
  for (auto& item : *gathered) {
    auto st = platform::lstat_path(item);
    if (st && st->type != platform::FileType::None) present.push_back(std::move(item));
  }
  if (present.empty()) return std::nullopt;
  shell::choose_interface_language();

  std::string folder = shell::parent_folder(present.front());
  if (folder.empty()) folder = shell::default_destination();
  const std::string base = shell::archive_base_name(present);
  auto suggestion = shell::unique_archive_path(folder, base);
  if (!suggestion)
    return fmt::format("There is no free name for a new archive '{}' in '{}' (up to \"{} (9999).orv\" all exist).",
                       base + ".orv", folder, base);

  std::string output = *suggestion;
  if (!add_here) {
    bool missing_tool = false;
    auto chosen = ask_save_path(translate("Save the archive as"), folder, shell::last_component(*suggestion),
                                &missing_tool);
    if (!chosen) {
      if (missing_tool)
        (void)platform::write_stderr(
            "WARNING: Cannot show the save dialog: neither zenity nor kdialog is installed. Nothing was written.\n");
      return std::nullopt;
    }
    output = with_orv_extension(*chosen);
  }
  // Only a file the user chose in the dialog may be replaced.
  bool replace = !add_here && platform::path_exists(output);
  return run_item_add(WindowAdd{std::move(present), output, replace}, window);
}

}  // namespace orvex
