/*
 * Runs the orvex program as a child process and judges how it ended, and builds, reads, lists and
 * removes the files that the tests feed it. run_orvex gathers exit code, output and peak memory
 * into an OrvexRun, which abnormal() then sorts into orderly or not. files_under and paths_under
 * share one recursive walk and give paths relative to the root, so listings taken before and after
 * a command can be compared. The helpers that assert are void: a failed assert marks the test as
 * failed but returns from the helper alone, and the caller carries on.
 */
#include "robust_support.h"

#include <algorithm>

#include "util/bytes.h"
#include "util/crc32.h"

namespace orvex::robustness {

// The password goes into the environment of each run, encrypted or not. If the process cannot be
// started, the test is marked as failed and a default OrvexRun comes back.
OrvexRun run_orvex(std::vector<std::string> args, std::uint32_t deadline_ms, const std::string& stdin_text) {
  args.insert(args.begin(), ORVEX_BINARY);
  platform::ProcessOptions o;
  o.env_unset = {"DISPLAY", "WAYLAND_DISPLAY"};
  o.env_set = {{"ORVEX_PASSWORD", TEST_PASSWORD}};
  o.kill_after_ms = deadline_ms;
  o.stdin_text = stdin_text;
  auto r = platform::run_process(args, o);
  if (!r) {
    ADD_FAILURE() << "cannot run orvex: " << r.error().text();
    return {};
  }
  return {r->exit_code, r->stdout_text, r->stderr_text, r->killed_by_deadline, r->peak_rss_kib};
}

// The first match wins, so a run killed at the deadline is reported as a hang whatever its code.
// Codes from 128 up are read as signals: 139 gives signal 11. Fault and sanitizer reports count
// even with exit 0, while 0 and 1 need no ERROR line. what is left untouched when the result is
// false.
bool abnormal(const OrvexRun& r, std::string& what) {
  if (r.hung) what = "hang (killed at the deadline)";
  else if (r.code >= 128) what = "killed by signal " + std::to_string(r.code - 128);
  else if (r.err.find("internal fault") != std::string::npos) what = "internal fault report";
  else if (r.err.find("Sanitizer") != std::string::npos || r.err.find("runtime error:") != std::string::npos)
    what = "sanitizer report";
  else if (r.code != 0 && r.code != 1 && r.err.find("ERROR: ") == std::string::npos)
    what = "failure without an ERROR line";
  else return false;
  return true;
}

// A file that cannot be opened gives the same empty string as an empty file, and a read error
// returns the bytes read so far. Callers that depend on the content must check it.
std::string read_file(const std::string& path) {
  auto f = platform::open_read(path);
  if (!f) return {};
  std::string out;
  std::uint8_t buf[65536];
  for (;;) {
    auto r = f->read(buf);
    if (!r || *r == 0) break;
    out.append(reinterpret_cast<const char*>(buf), *r);
  }
  return out;
}

void write_file(const std::string& path, const std::string& data) {
  auto f = platform::create_truncate_nofollow(path);
  ASSERT_TRUE(f) << path;
  ASSERT_TRUE(f->write_all({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}));
}

namespace {
// Lists a directory before its children. Entries that are neither directories nor regular files
// are listed but not entered or read, and a directory that cannot be listed adds nothing. With
// files null no content is read, which keeps paths_under cheap.
void walk(const std::string& root, const std::string& rel, std::vector<std::string>& paths,
          std::map<std::string, std::string>* files) {
  auto list = platform::list_dir(rel.empty() ? root : root + "/" + rel);
  if (!list) return;
  for (const auto& e : *list) {
    const std::string r = rel.empty() ? e.name : rel + "/" + e.name;
    paths.push_back(r);
    if (e.type == platform::FileType::Directory) walk(root, r, paths, files);
    else if (e.type == platform::FileType::Regular && files) (*files)[r] = read_file(root + "/" + r);
  }
}
}  // namespace

std::map<std::string, std::string> files_under(const std::string& root) {
  std::vector<std::string> paths;
  std::map<std::string, std::string> files;
  walk(root, "", paths, &files);
  return files;
}

std::vector<std::string> paths_under(const std::string& root) {
  std::vector<std::string> paths;
  walk(root, "", paths, nullptr);
  // Directory order is not fixed, so unsorted listings of the same tree could compare unequal.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Slashes fall at index 200, 401 and so on, keeping the parts near 200 characters, under the usual
// 255-byte limit for one name. A final slash, as with n = 201, becomes 'z' so that the name does
// not end like a folder. n must be at least 1, because back() needs a character.
std::string long_name(std::size_t n) {
  std::string name;
  while (name.size() < n) name += (name.size() % 201 == 200) ? '/' : char('a' + name.size() % 26);
  if (name.back() == '/') name.back() = 'z';
  return name;
}

// Writes the format byte by byte with names unchecked, so tests can store names that no real file
// could have. A record is type 1, a 2-byte name length, the name, 20 bytes of time, mode and size,
// the data and its CRC. One file "a" holding "bc" takes 3 + 1 + 20 + 2 + 4 = 30 bytes, or 51 with
// the 12-byte header and 9-byte end.
std::string stored_archive(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string a;
  auto put = [&](const void* p, std::size_t n) { a.append(static_cast<const char*>(p), n); };
  const std::uint8_t head[12] = {0x89, 'O', 'R', 'V', 0x0D, 0x0A, 0x1A, 0x0A, 3, 0, 0, 0};
  put(head, 12);
  for (const auto& [name, data] : files) {
    std::uint8_t rec[3];
    rec[0] = 1;
    // The length field has 16 bits, so names must stay within 65535 bytes.
    store_le16(rec + 1, std::uint16_t(name.size()));
    put(rec, 3);
    a += name;
    std::uint8_t fields[20];
    store_le64(fields, 1700000000);
    store_le32(fields + 8, 0644);
    store_le64(fields + 12, data.size());
    put(fields, 20);
    a += data;
    std::uint8_t crc[4];
    store_le32(crc, crc32_update(0, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}));
    put(crc, 4);
  }
  // The first byte stays 0, the type that ends the records; the file count follows it.
  std::uint8_t end[9] = {0};
  store_le64(end + 1, files.size());
  put(end, 9);
  return a;
}

// lstat looks at a link itself, so a link is removed and its target is left alone. A directory is
// made writable first, since an extracted mode could block emptying it, and its children go before
// it. Failures are ignored, and a missing path is no error.
void remove_tree(const std::string& p) {
  auto st = platform::lstat_path(p);
  if (!st) return;
  if (st->type == platform::FileType::Directory) {
    (void)platform::set_mode(p, 0755);
    if (auto list = platform::list_dir(p))
      for (const auto& e : *list) remove_tree(p + "/" + e.name);
    (void)platform::remove_empty_dir(p);
  } else if (st->type != platform::FileType::None) {
    (void)platform::remove_file(p);
  }
}

void make_input_tree(const std::string& root) {
  ASSERT_TRUE(platform::make_dirs(root + "/docs/empty"));
  ASSERT_TRUE(platform::make_dirs(root + "/bin"));
  const std::string gpl = read_file("/usr/share/common-licenses/GPL-3");
  // read_file gives an empty string on failure, so this stops a run on a system without that
  // licence file.
  ASSERT_FALSE(gpl.empty());
  write_file(root + "/docs/gpl.txt", gpl.substr(0, 20000));
  write_file(root + "/docs/short.txt", "a short note\n");
  write_file(root + "/docs/zero", "");
  write_file(root + "/bin/ls.part", read_file("/usr/bin/ls").substr(0, 30000));
  // Filtered entries from Debian's tools, when they are installed.
  platform::ProcessOptions quiet;
  // The tool-made files are optional and their results ignored, so the tree can differ between
  // machines; tests should compare against files_under rather than a fixed list.
  if (platform::path_exists("/usr/bin/sox"))
    (void)platform::run_process({"/usr/bin/sox", "-n", "-r", "8000", "-c", "2", "-b", "16", root + "/tone.wav",
                                 "synth", "1", "sine", "440", "sine", "660", "vol", "0.5"},
                                quiet);
  for (const char* convert : {"/usr/bin/convert", "/usr/local/bin/convert"}) {
    if (!platform::path_exists(convert)) continue;
    (void)platform::run_process(
        {convert, "-size", "96x64", "gradient:red-blue", "-type", "TrueColor", "BMP3:" + root + "/grad.bmp"}, quiet);
    // One picture is enough: the second path is tried only when the first does not exist.
    break;
  }
}

}  // namespace orvex::robustness
