// Shared pieces of the fuzz targets: a scratch archive file per process, the
// reading commands run over hostile bytes with the outcome checked, and the
// fixed key under which the encrypted seeds are sealed.
//
// The targets are libFuzzer entry points (LLVMFuzzerTestOneInput). Built with
// clang and -fsanitize=fuzzer they fuzz; built with g++ and replay_main.cpp
// they replay a corpus under CTest. A finding aborts (std::abort or a
// sanitizer report); an internal fault escapes as an exception, which both
// drivers report as a crash.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "archive/archive.h"
#include "util/stream.h"

namespace orvex::fuzz {

// The encrypted seeds and the decryption target use this password with the
// cheapest key-derivation parameters the reader accepts, so a fuzzed archive
// can be opened end to end without a 64 MiB Argon2id run per input.
inline constexpr const char* FUZZ_PASSWORD = "fuzz-password";
inline constexpr std::uint32_t FUZZ_KDF_MEMORY_KIB = 8;
inline constexpr std::uint32_t FUZZ_KDF_TIME_COST = 1;
inline constexpr std::uint32_t FUZZ_KDF_LANES = 1;
KdfParams fuzz_kdf_params();  // the cheap parameters, fixed salt and nonce prefix
const Key& fuzz_key();        // FUZZ_PASSWORD under fuzz_kdf_params(), derived once

// Writes data to this process's scratch file and returns its path.
const std::string& write_scratch(ByteSpan data);

// The thread count an input's job runs with: 1 for seven inputs in eight, 2
// for the rest (chosen by a hash of the bytes, so a replay takes the same
// path). Starting the read-ahead, the block decoders and the Deflate rebuild
// pool costs more than reading a small input; the two-thread inputs keep
// them in play.
unsigned fuzz_threads(ByteSpan input);

// Writes archive to the scratch file and runs `t` and `l` (quiet,
// FUZZ_PASSWORD given, fuzz_threads(archive)) over it. A command may succeed
// or fail with Damaged, WrongPassword or Fatal; any other class, or an empty
// message, aborts.
void run_reading_commands(ByteSpan archive);

// header (12 bytes for the method, unencrypted) + stream, through the commands.
void run_stream_as_archive(CompressionMethod method, ByteSpan stream);

// Aborts with a message on stderr.
[[noreturn]] void finding(const std::string& what);

}  // namespace orvex::fuzz
