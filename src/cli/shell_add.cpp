#include "cli/shell_add.h"

#include <fmt/format.h>

#include "cli/options.h"
#include "cli/commands.h"
#include "i18n/i18n.h"
#include "ops/ops.h"
#include "platform/chooser.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "shell/shell.h"
#include "util/ascii.h"

namespace orvex {
namespace {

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
  platform::ChooserRequest request;
  request.mode = platform::ChooserMode::Save;
  request.title = title;
  request.start = folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
  request.filter_name = "Orvex";
  request.patterns = {"*.orv"};
  request.confirm_overwrite = true;
  auto chosen = platform::run_file_chooser(request);
  if (!chosen) {
    if (missing_tool) *missing_tool = true;
    return std::nullopt;
  }
  // A cancel and a failed chooser end the same way.
  if (!*chosen) return std::nullopt;
  return (**chosen).front();
}

std::optional<std::string> run_item_add(const WindowAdd& add, const WindowRunner& window) {
  if (window && platform::display_available()) {
    Status shown = window(add);
    if (!shown) return shown.error().text();
    return std::nullopt;
  }
  // Without a display (a remote shell, a test run) the same add runs on the
  // console, quietly, so the menu entry still does its work.
  CommandOptions options;
  static_cast<AddOptions&>(options) = item_add_options(add.items, add.output, add.replace_existing);
  options.quiet = true;
  options.command = CommandKind::Add;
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
  bool replace = false;
  if (!add_here) {
    // The dialog confirms replacing the name the user typed; when ".orv" is
    // added to it, the archive of that name was never confirmed: the dialog
    // asks again with the full name, and after a third such answer the
    // next free name is taken. Only a file confirmed in the dialog is replaced.
    std::string folder_shown = folder, name_shown = shell::last_component(*suggestion);
    for (int round = 0;; ++round) {
      bool missing_tool = false;
      auto chosen = ask_save_path(translate("Save the archive as"), folder_shown, name_shown, &missing_tool);
      if (!chosen) {
        if (missing_tool)
          (void)platform::write_stderr(
              "WARNING: Cannot show the save dialog: neither zenity nor kdialog is installed. Nothing was written.\n");
        return std::nullopt;
      }
      output = with_orv_extension(*chosen);
      if (!platform::path_exists(output)) break;
      if (output == *chosen) {
        replace = true;
        break;
      }
      folder_shown = shell::parent_folder(output);
      name_shown = shell::last_component(output);
      if (round == 2) {
        auto free = shell::unique_archive_path(folder_shown, shell::last_component(*chosen));
        if (!free) return std::nullopt;
        output = *free;
        break;
      }
    }
  }
  return run_item_add(WindowAdd{std::move(present), output, replace}, window);
}

}  // namespace orvex
