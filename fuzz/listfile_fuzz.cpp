// Fuzz target: the @listfile reader. The input is the list file's content.
#include <cstddef>
#include <cstdint>

#include "cli/parser.h"
#include "fuzz/fuzz_support.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader takes a path, not bytes, so the input must be on disk first.
  const std::string& path = orvex::fuzz::write_scratch(orvex::ByteSpan(data, size));
  auto r = orvex::read_list_file(path);
  // Any result other than a name list passes; names that do come back must be non-empty, valid
  // UTF-8.
  if (auto* names = std::get_if<std::vector<std::string>>(&r)) {
    for (const auto& n : *names) {
      if (n.empty()) orvex::fuzz::finding("an empty name from a list file");
      if (!orvex::is_valid_utf8(n)) orvex::fuzz::finding("a list-file name that is not UTF-8");
    }
  }
  return 0;
}
