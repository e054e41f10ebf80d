/*
 * Turns paths into file URIs and back without losing a byte, and checks that anything but a
 * well-formed local file URI gives no path.
 */
#include "util/file_uri.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

TEST(FileUri, PathsGoThereAndBackByteForByte) {
  const std::string paths[] = {"/w/a report \"final\" 100%.txt", "/w/#notes café.txt", "/w/latin\xE9", "/",
                               "/w/a?b&c=d;e"};
  for (const std::string& p : paths) {
    const std::string uri = file_uri(p);
    EXPECT_EQ(uri.find_first_of(" \"#?&;", 7), std::string::npos) << uri;  // all encoded
    EXPECT_EQ(path_of_file_uri(uri), p) << uri;
  }
  EXPECT_EQ(file_uri("/w/a b"), "file:///w/a%20b");
}

TEST(FileUri, OnlyLocalWellFormedUrisArePaths) {
  // Scheme, host and hex digits are accepted in either letter case.
  EXPECT_EQ(path_of_file_uri("FILE://LocalHost/w/caf%c3%a9"), "/w/caf\xC3\xA9");
  for (const char* bad : {"sftp://host/w/x", "file://otherhost/w/x", "file:/w/x", "file://", "file:///w/bad%2",
                          "file:///w/bad%zz", "file:///w/nul%00/etc/passwd", "/w/plain"})
    EXPECT_EQ(path_of_file_uri(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace orvex
