// A stand-in for a chooser program in the Windows tests, as a script named
// zenity is on Linux: writes its arguments, one a line, to the file
// ORVEX_STANDIN_LOG and answers ORVEX_STANDIN_ANSWER on its standard output;
// no answer is a cancel (exit code 1).
#include <cstdio>
#include <string>

#include "platform/command_line.h"
#include "platform/system.h"

using namespace orvex;

int main(int argc, char** argv) {
  if (auto log = platform::env_get("ORVEX_STANDIN_LOG")) {
    std::u16string wlog = platform::utf8_to_utf16(*log);
    if (FILE* f = _wfopen(reinterpret_cast<const wchar_t*>(wlog.c_str()), L"wb")) {
      for (const auto& a : platform::process_arguments(argc, argv)) std::fprintf(f, "%s\n", a.c_str());
      std::fclose(f);
    }
  }
  const std::string answer = platform::env_get("ORVEX_STANDIN_ANSWER").value_or("");
  if (answer.empty()) return 1;
  std::fwrite(answer.data(), 1, answer.size(), stdout);
  return 0;
}
