// Positioned file access: reading at an offset without a shared file position,
// and moving the file position. Media detection and the filter trial read a
// file's headers and sample windows this way.
#pragma once

#include <cstdint>
#include <span>

#include "platform/files.h"
#include "util/io_error.h"

namespace orvex::platform {

// One read at an offset (0 at or past the end); the file position is unchanged.
// An interrupted read is repeated.
Result<std::size_t> read_at(File& file, std::uint64_t offset, std::span<std::uint8_t> buf);
// Moves the file position to an absolute offset.
Status seek_to(File& file, std::uint64_t offset);

}  // namespace orvex::platform
