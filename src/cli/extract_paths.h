// The console's side of extraction warnings: each is printed and kept in the
// process-wide WARNING_LIST (at most WARNING_LIST_LIMIT texts), which a
// window may take after a run. The output-path rules are the operations'.
#pragma once

#include <string>
#include <vector>

#include "ops/ops.h"
#include "ops/output_paths.h"

namespace orvex {

inline constexpr std::size_t WARNING_LIST_LIMIT = WARNING_LIMIT;

extern WarningCollector WARNING_LIST;

// Prints "WARNING: {text}" on standard error (also when quiet) and keeps the
// text in WARNING_LIST while it holds fewer than WARNING_LIST_LIMIT texts.
void report_warning(std::string text);
// Takes every kept warning out of WARNING_LIST.
std::vector<std::string> take_warnings();

}  // namespace orvex
