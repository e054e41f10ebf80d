// Signals, WAV reading and fixture tools shared by the OAC tests.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "oac/oac.h"
#include "wav_file.h"

namespace orvex::oac_test {

enum class Signal { Sine, Noise, Silence, Square, Extremes, Wasted, Correlated, Walk, Impulses };
const char* signal_name(Signal s);
inline void PrintTo(Signal s, std::ostream* os) { *os << signal_name(s); }

// n frames of `channels` channels, every sample inside the signed range of `bits`.
OacSamples make_signal(Signal s, unsigned channels, unsigned bits, std::size_t n, std::uint32_t seed);

std::int64_t min_sample(unsigned bits);
std::int64_t max_sample(unsigned bits);

// Encodes and decodes every block of at most OAC_BLOCK_FRAMES frames; returns
// the total block bytes, or fails the calling test.
std::size_t round_trip(const OacSamples& samples, unsigned bits, unsigned effort);

// Whether a program is on PATH.
bool have_tool(const std::string& name);
// Runs a shell command line (fixture tools only); true when it exits with 0.
bool run_command(const std::string& command);
// A fresh scratch folder for this test process.
std::string scratch_dir();

}  // namespace orvex::oac_test
