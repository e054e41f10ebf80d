// A small reader of PCM WAV files for the OAC tests.
#pragma once

#include <optional>
#include <string>

#include "oac/oac.h"

namespace orvex::oac_test {

// A PCM WAV file (integer samples, little-endian) read whole.
struct Wav {
  unsigned channels = 0;
  unsigned bits = 0;          // container bits: 8, 16, 24 or 32
  OacSamples samples;         // per channel, 8-bit centred
};
std::optional<Wav> read_wav(const std::string& path);

}  // namespace orvex::oac_test
