// Inside the browser: what no program it starts may inherit.
#pragma once

#include <string>
#include <vector>

namespace orvex::orview {

}  // namespace orvex::orview
