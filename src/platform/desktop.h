// Desktop services of the window programs: the local time offset, new
// private folders for temporary copies, removing a tree without following
// links, and regular files opened without ever waiting; the file manager, the
// text editor and the desktop's opener, and starting the running program's
// own file again. The per-user base folder and the process id are
// platform/session.h's; programs are started through platform/child.h, with
// an argument vector and without the password variables.
//
// Threads: show_in_file_manager and open_in_text_editor wait for child
// programs (D-Bus, xdg-mime) or the Windows shell, so a window runs them on a
// background task and hands them its cancel flag; the others only start a
// program (or, on Windows, a thread that asks the shell) and return.
//
// Windows: the shell starts what it opens with this process's own
// environment, so these calls first take the password variables out of it
// (env_take_secret); the window programs, which call them, never read them.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "util/io_error.h"

namespace orvex::platform {

// Seconds to add to a Unix time to get local wall-clock time at that moment
// (the C library's rules, so TZ decides).
std::int64_t local_utc_offset(std::int64_t unix_secs);

// Seconds since 1970 now, from the real-time clock.
std::int64_t unix_now();

// Creates one new folder with mode 0700; AlreadyExists when anything is there.
Status make_private_dir(const std::string& path);

// Removes a folder and everything below it without following any link (a link
// is removed itself). Failures inside are skipped; the last one is returned.
Status remove_tree(const std::string& path);


// "Show in folder": the file manager's own "show this item" over D-Bus, which
// selects the file; without one, the folder opens. Windows: the item selected
// in an Explorer window of its folder (the shell's own call, else Explorer's
// /select switch).
void show_in_file_manager(const std::string& path, const std::atomic<bool>* cancel = nullptr);

// The default text/plain application, else whatever xdg-open picks; a
// launcher file (.desktop) never reaches xdg-open. Windows: the program
// registered for .txt files, whatever the file is named, else Notepad.
void open_in_text_editor(const std::string& path, const std::atomic<bool>* cancel = nullptr);

// A file, folder or web address in the desktop's handler, without waiting;
// failures are ignored. Windows: the shell's default for it; a file of a
// kind no program is registered for gets the shell's "Open with" dialog.
void open_with_desktop(const std::string& target);

// Starts the running program's own file (whatever it is named) again with
// these arguments, without waiting.
Status restart_program(const std::vector<std::string>& args = {});

}  // namespace orvex::platform
