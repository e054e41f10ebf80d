// The file-system name rules of the platform layer.
#include <gtest/gtest.h>

#include <string>

#include "platform/names.h"

using namespace orvex;

namespace {

// The two verdicts are kept apart because windows_accepts_name is checked on either system, while
// file_system_accepts_name is compared with the column of the system the tests run on.
struct NameCase {
  std::string part;
  bool linux_ok;
  bool windows_ok;
};

TEST(PlatformNames, EachSystemRefusesOnlyItsOwnNames) {
  // A reserved device name is refused in either letter case and with an extension behind it, so
  // nul.tar.gz and com1.txt fail while COM0, con2.txt and console pass. The last row gives its
  // length, 8, because a string built from the bare literal would end at the NUL and test plain
  // "nul", which Linux accepts.
  const NameCase cases[] = {
      {"a.txt", true, true},
      {"a:b.txt", true, false},
      {"what?.txt", true, false},
      {"2024-01-01 10:00.log", true, false},
      {"x<y>.md", true, false},
      {"a|b", true, false},
      {"say \"hi\"", true, false},
      {"star*", true, false},
      {"aux.c", true, false},
      {"con.h", true, false},
      {"CON", true, false},
      {"nul.tar.gz", true, false},
      {"LPT9", true, false},
      {"com1.txt", true, false},
      {"COM0", true, true},
      {"con2.txt", true, true},
      {"console", true, true},
      {".hidden", true, true},
      {"name.", true, false},
      {"name ", true, false},
      {"tab\there", true, false},
      {"esc\x1b[2J", true, false},
      {"c1\xc2\x85", true, false},
      {"caf\xc3\xa9", true, true},
      {"\xc2\xa0nbsp", true, true},
      {std::string("nul\0byte", 8), false, false},
  };
  for (const auto& c : cases) {
#ifdef _WIN32
    EXPECT_EQ(platform::file_system_accepts_name(c.part), c.windows_ok) << c.part;
#else
    EXPECT_EQ(platform::file_system_accepts_name(c.part), c.linux_ok) << c.part;
#endif
    EXPECT_EQ(platform::windows_accepts_name(c.part), c.windows_ok) << c.part;
  }
}

}  // namespace
