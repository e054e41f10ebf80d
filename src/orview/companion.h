// Inside the browser: what no program it starts may inherit, and the archiver
// that lives beside it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::orview {

// The password variables, removed from every child's environment.
extern const std::vector<std::string> SECRET_VARIABLES;

// The program of that name in this program's own folder, when it is a file.
std::optional<std::string> find_companion_exe(std::string_view name);

}  // namespace orvex::orview
