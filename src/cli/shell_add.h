// The right-click menu's add verbs: gather the selection, name the archive
// (beside the first item, or through a save dialog) and compress it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/entry.h"

namespace orvex {

// Runs "--add" (add_here false) or "--add-here" for the collected items. None
// on success, including a cancelled dialog and a process whose items another
// process took over; otherwise the failure text.
std::optional<std::string> run_shell_add(bool add_here, const std::vector<std::string>& items,
                                         const WindowRunner& window);

// Compresses the items into `output` the way the archiver window does (block
// engine, all cores, each item under its own name): in the window where there
// is one and a display, else quietly on the console. An existing file at
// `output` is replaced only when `replace_existing` is set (the user chose it
// in the save dialog). None on success, else the failure text.
std::optional<std::string> run_item_add(const WindowAdd& add, const WindowRunner& window);

// The native save dialog (zenity, else kdialog) started in `folder` with
// `name` filled in. None when no dialog program is there, it fails or the user
// cancels; `missing_tool` tells the first case apart.
std::optional<std::string> ask_save_path(const std::string& title, const std::string& folder, const std::string& name,
                                         bool* missing_tool);

}  // namespace orvex
