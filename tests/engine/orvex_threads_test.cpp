// The built orvex at the default method on a real mixed folder: the archive
// bytes are the same at one and at eight threads, and it tests and extracts
// to the very same files.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/process.h"
#include "test_support.h"
#include "../windows_skip.h"

namespace orvex {
namespace {

using test::Bytes;

int run_orvex(std::vector<std::string> args) {
  args.insert(args.begin(), ORVEX_BINARY);
  auto r = platform::run_process(args);
  if (!r) {
    ADD_FAILURE() << "cannot run orvex: " << r.error().text();
    return -1;
  }
  if (r->exit_code != 0) ADD_FAILURE() << r->stdout_text << r->stderr_text;
  return r->exit_code;
}

TEST(OrvexThreads, DefaultMethodIsThreadIndependentAndExact) {
  ORVEX_SKIP_ON_WINDOWS("expects the stored names of Linux paths (Windows drops the drive, so the temporary folder's names show)");
  test::TempDir src;  // the folder to archive (files only, one level)
  std::vector<std::pair<std::string, Bytes>> files = {
      {"GPL-3", test::read_file("/usr/share/common-licenses/GPL-3")},
      {"Apache-2.0.txt", test::read_file("/usr/share/common-licenses/Apache-2.0")},
      {"libz.so.1", test::read_file("/usr/lib/x86_64-linux-gnu/libz.so.1")},
      {"noise.bin", test::random_bytes(200000, 5)},
      {"words.md", test::text_bytes(300000, 6)},
      {"empty.txt", Bytes{}},
  };
  for (const auto& [name, data] : files) src.write(name, data);
  test::TempDir work;
  const std::string a1 = work.path() + "/one.orv", a8 = work.path() + "/eight.orv";
  ASSERT_EQ(run_orvex({"a", "-q", "-mt1", a1, src.path()}), 0);
  ASSERT_EQ(run_orvex({"a", "-q", "-mt8", a8, src.path()}), 0);
  Bytes one = test::read_file(a1), eight = test::read_file(a8);
  EXPECT_EQ(one, eight);
  EXPECT_EQ(one[10], 2);  // the block engine
  ASSERT_EQ(run_orvex({"t", "-q", a8}), 0);
  const std::string out = work.path() + "/out";
  ASSERT_TRUE(platform::make_dirs(out));
  ASSERT_EQ(run_orvex({"x", "-q", a8, "-d", out}), 0);
  // A folder named by its full path is stored under that path without the root.
  std::string base = src.path().substr(1);
  for (const auto& [name, data] : files) {
    std::string p = out + "/" + base + "/" + name;
    EXPECT_EQ(test::read_file(p), data) << name;
    (void)platform::remove_file(p);
  }
  // Remove the extracted folders, innermost first.
  for (std::string d = out + "/" + base; d.size() >= out.size(); d = d.substr(0, d.rfind('/'))) {
    (void)platform::remove_empty_dir(d);
  }
  (void)platform::remove_file(a1);
  (void)platform::remove_file(a8);
}

}  // namespace
}  // namespace orvex
