// Process and machine services: environment, processor count, folders, random
// bytes, signals.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "util/io_error.h"

namespace orvex::platform {

std::optional<std::string> env_get(const std::string& name);
void env_set(const std::string& name, const std::string& value);
void env_unset(const std::string& name);
// A secret handed over in the environment: its value (the caller wipes its
// copy), after its bytes were overwritten in place in the environment block,
// so /proc/<pid>/environ no longer shows them, and the variable removed.
std::optional<std::string> env_take_secret(const std::string& name);

// The user's default locale name as the system names it ("fr-FR", "zh-CN";
// Windows' GetUserDefaultLocaleName, unpaired surrogates as U+FFFD); none
// where the system has no such setting apart from the environment (Linux)
// or reports none.
std::optional<std::string> user_locale_name();

// Available parallelism (affinity-aware); 0 when it cannot be found.
unsigned processor_count();

// The system's folder for temporary files ($TMPDIR or /tmp).
std::string temp_dir();
// The folder that holds the running executable; empty when unknown.
std::string exe_dir();

// Bytes from the system's cryptographic random source.
Status random_bytes(std::span<std::uint8_t> out);

// A broken pipe then fails the write with an error instead of killing the
// process, so `orvex p ... | head` ends in an orderly way and cleans up.
void ignore_sigpipe();

// Whether a display is there to open a window on.
bool display_available();

}  // namespace orvex::platform
