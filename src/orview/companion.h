// Inside the browser: what no program it starts may inherit.
#pragma once

#include <string>
#include <vector>

namespace orvex::orview {

// The password variables, removed from every child's environment.
extern const std::vector<std::string> SECRET_VARIABLES;

}  // namespace orvex::orview
