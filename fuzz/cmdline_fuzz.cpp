// Fuzz target: the command-line parser. The input is the argument list, the
// arguments separated by NUL bytes. Arguments that name list files are
// dropped: the list-file reader has its own target, and a fuzzed path must not
// make the parser read the machine's files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/parser.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string cur;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0) {
      if (!cur.starts_with("@")) args.push_back(cur);
      cur.clear();
      if (args.size() > 64) break;
    } else {
      cur.push_back(char(data[i]));
    }
  }
  auto r = orvex::parse_command_line(args);
  if (auto* e = std::get_if<orvex::CommandError>(&r)) {
    if (e->error_class != orvex::ErrorClass::Usage) orvex::fuzz::finding("a parser error that is not Usage: " + e->message);
    if (e->message.empty()) orvex::fuzz::finding("a parser error without a message");
  }
  return 0;
}
