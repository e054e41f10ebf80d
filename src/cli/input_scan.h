// (stand-in until the input scan lands)
#pragma once
#include <cstdint>
#include <vector>
#include "archive/options.h"
#include "util/scan_entry.h"
namespace orvex {
struct AddInputs {
  std::vector<ScanEntry> entries;
  std::uint32_t skipped = 0;
};
AddInputs collect_add_inputs(const CommandOptions& options);
}  // namespace orvex
