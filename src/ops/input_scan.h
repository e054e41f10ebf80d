// The add command's input scan: turns the name arguments into the ordered list
// of files and folders to store. Wildcards are expanded, stored names follow
// the path mode, folders are walked depth first in byte order of their names,
// excluded names and the archive being written (and its temporary file) are
// dropped silently, and every other input that cannot be stored is a warning
// that counts as skipped. Reads metadata and folder listings only.
// Runs on the calling thread; advances the job's files_found and stops
// walking when its cancel flag is set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/progress.h"
#include "ops/ops.h"
#include "util/scan_entry.h"

namespace orvex {

struct AddInputs {
  std::vector<ScanEntry> entries;  // in scan order
  std::uint32_t skipped = 0;       // warnings given
};

inline constexpr std::size_t MAX_STORED_NAME_BYTES = 4096;

// Reads options.archive, names, exclusions and path_mode. Never fails; an empty
// list is the caller's to report. Each warning goes to warn (none: dropped).
AddInputs collect_add_inputs(const AddOptions& options, const WarningSink& warn = {},
                             ProgressState& progress = PROGRESS);

}  // namespace orvex
