/*
 * Runs fuzz inputs through the real test and list commands and aborts on an outcome they must not
 * have. A bare stream first gets a header, then the archive goes to a scratch file that both
 * commands open by path. The scratch path and the derived key are made on first use and kept for
 * the process, while the file's content is replaced with each input.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "cli/cmd_common.h"
#include "cli/commands.h"
#include "platform/platform.h"

namespace orvex::fuzz {

// Callers rely on this not returning: after a failed check they go on to use the result as if it
// had succeeded.
void finding(const std::string& what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
  std::abort();
}

// The salt runs upward from 0xA0 and the nonce prefix from 0x10. Changing a byte of the salt
// changes the derived key, and chunks sealed under the old one no longer authenticate.
KdfParams fuzz_kdf_params() {
  KdfParams p;
  p.memory_kib = FUZZ_KDF_MEMORY_KIB;
  p.time_cost = FUZZ_KDF_TIME_COST;
  p.lanes = FUZZ_KDF_LANES;
  for (std::size_t i = 0; i < p.salt.size(); ++i) p.salt[i] = std::uint8_t(0xA0 + i);
  for (std::size_t i = 0; i < p.nonce_prefix.size(); ++i) p.nonce_prefix[i] = std::uint8_t(0x10 + i);
  return p;
}

const Key& fuzz_key() {
  // The key is allocated once and deliberately not freed, so the reference stays valid even while
  // other statics are destroyed at exit.
  static const Key* key = [] {
    auto* k = new Key();
    const KdfParams p = fuzz_kdf_params();
    const std::string pw = FUZZ_PASSWORD;
    auto st = derive_key(std::span(reinterpret_cast<const std::uint8_t*>(pw.data()), pw.size()), p.salt,
                         p.memory_kib, p.time_cost, p.lanes, *k);
    if (!st) finding("cannot derive the fuzz key: " + st.error().text());
    return k;
  }();
  return *key;
}

const std::string& write_scratch(ByteSpan data) {
  // The file goes when the process ends (an exit handler registered while the
  // name was made would run after the name itself was destroyed).
  static const struct Scratch {
    std::string path;
    ~Scratch() { (void)platform::remove_file(path); }
  } scratch{[] {
    // Eight random bytes become 16 hex digits in the name, which keeps fuzz processes running side
    // by side off each other's file.
    std::array<std::uint8_t, 8> r{};
    if (!platform::random_bytes(r)) finding("no random bytes");
    std::string name = platform::temp_dir() + "/orvex-fuzz-";
    for (auto b : r) name += fmt::format("{:02x}", b);
    return name + ".orv";
  }()};
  const std::string& path = scratch.path;
  // Each call overwrites the previous input under the same path, so reading one archive must
  // finish before the next is written.
  auto file = platform::create_truncate_nofollow(path);
  if (!file) finding("cannot create the scratch file: " + file.error().text());
  if (auto st = file->write_all(data); !st) finding("cannot write the scratch file: " + st.error().text());
  return path;
}

unsigned fuzz_threads(ByteSpan input) {
  // The whole input is hashed: an archive's last bytes are mostly the same.
  const auto hash = std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(input.data()), input.size()));
  return hash % 8 == 0 ? 2 : 1;
}

void run_reading_commands(ByteSpan archive) {
  const std::string& path = write_scratch(archive);
  const unsigned threads = fuzz_threads(archive);
  for (CommandKind kind : {CommandKind::Test, CommandKind::ListVerbose}) {
    CommandOptions options;
    options.archive = path;
    options.quiet = true;
    options.command = kind;
    options.threads = threads;
    options.password.kind = PasswordChoice::Kind::Given;
    options.password.text = FUZZ_PASSWORD;
    // Each command starts as a process of its own would: a failed write to
    // standard output stops the command it happened in, not every later one.
    forget_stdout_failure();
    PROGRESS.reset();
    auto r = kind == CommandKind::Test ? run_test_command(options) : run_list_command(options);
    if (auto* e = std::get_if<CommandError>(&r)) {
      if (e->message.empty()) finding("a command error without a message");
      // The options are fixed apart from the path and thread count, so a failure should stem from
      // the archive's bytes. WrongPassword is allowed because an input may be sealed under another
      // password.
      if (e->error_class != ErrorClass::Damaged && e->error_class != ErrorClass::WrongPassword &&
          e->error_class != ErrorClass::Fatal)
        finding(fmt::format("unexpected error class {}: {}", int(e->error_class), e->message));
    }
  }
}

void run_stream_as_archive(CompressionMethod method, ByteSpan stream) {
  // Supplying a valid header here means that the fuzzer's changes all land in the stream and none
  // are spent on the header check.
  const auto header = encode_archive_header(false, method);
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), stream.begin(), stream.end());
  run_reading_commands(bytes);
}

}  // namespace orvex::fuzz
