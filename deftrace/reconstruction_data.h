// The reconstruction record stored after the plain text of every Deflate
// segment: the stream's parameters and its range-coded corrections, in a
// compact column layout without version byte, tags or overall length. The byte
// layout is part of the archive format (frozen); it is written by hand here.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "deftrace/deftrace_error.h"
#include "deftrace/deftrace_params.h"

namespace orvex::deftrace {

struct ReconstructionData {
  DeftraceParams params;
  std::vector<std::uint8_t> corrections;
  bool operator==(const ReconstructionData&) const = default;
};

std::vector<std::uint8_t> encode_reconstruction_data(const ReconstructionData& data);
// InvalidCompressedWrapper for anything that does not decode, including bytes
// left over after the corrections.
DtResult<ReconstructionData> decode_reconstruction_data(std::span<const std::uint8_t> bytes);

// The packed byte run of the corrections field, exposed for tests.
void write_packed_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes);

}  // namespace orvex::deftrace
