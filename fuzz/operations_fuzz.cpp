// Fuzz target: the writing operations over a hostile archive. The input is a
// whole archive file (unencrypted, or sealed with cheap key-derivation
// parameters under the fuzz password). It is extracted whole and by exact
// name into a scratch folder, then an entry of it is deleted. Each operation
// may succeed or fail with Damaged, WrongPassword or Fatal (or, where it
// looks for names, NothingMatched); beyond that:
//   extraction never leaves a partial file and never writes outside its
//   destination; a failed delete leaves the archive byte for byte as it was
//   and no temporary file; a delete that succeeded leaves an archive that
//   lists.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "fuzz/fuzz_support.h"
#include "ops/ops.h"
#include "platform/platform.h"

using namespace orvex;

namespace {

void remove_tree(const std::string& path) {
  auto st = platform::lstat_path(path);
  if (!st || st->type == platform::FileType::None) return;
  if (st->type == platform::FileType::Directory) {
    (void)platform::set_mode(path, 0755);
    if (auto list = platform::list_dir(path))
      for (const auto& e : *list) remove_tree(path + "/" + e.name);
    (void)platform::remove_empty_dir(path);
    return;
  }
  (void)platform::remove_file(path);
}

// Every path below root, relative, folders included.
void walk(const std::string& root, const std::string& rel, std::vector<std::string>& out) {
  auto list = platform::list_dir(rel.empty() ? root : root + "/" + rel);
  if (!list) return;
  for (const auto& e : *list) {
    std::string r = rel.empty() ? e.name : rel + "/" + e.name;
    out.push_back(r);
    if (e.type == platform::FileType::Directory) walk(root, r, out);
  }
}

const std::string& scratch_root() {
  // The folder goes when the process ends (an exit handler registered while the
  // name was made would run after the name itself was destroyed).
  static const struct Scratch {
    std::string root;
    ~Scratch() { remove_tree(root); }
  } scratch{[] {
    std::array<std::uint8_t, 8> r{};
    if (!platform::random_bytes(r)) fuzz::finding("no random bytes");
    std::string name = platform::temp_dir() + "/orvex-fuzz-ops-";
    for (auto b : r) name += fmt::format("{:02x}", b);
    return name;
  }()};
  return scratch.root;
}

// may_match_nothing: the operation looks for names, which may not be there.
template <class T>
void check_outcome(const CommandResult<T>& r, const char* what, bool may_match_nothing = false) {
  auto* e = std::get_if<CommandError>(&r);
  if (!e) return;
  if (e->message.empty()) fuzz::finding(fmt::format("{}: an error without a message", what));
  if (may_match_nothing && e->error_class == ErrorClass::NothingMatched) return;
  if (e->error_class != ErrorClass::Damaged && e->error_class != ErrorClass::WrongPassword &&
      e->error_class != ErrorClass::Fatal)
    fuzz::finding(fmt::format("{}: unexpected error class {}: {}", what, int(e->error_class), e->message));
  if (e->message.starts_with("internal error")) fuzz::finding(fmt::format("{}: {}", what, e->message));
}

std::string file_bytes(const std::string& path) {
  std::string out;
  auto f = platform::open_read(path);
  if (!f) return out;
  std::uint8_t buf[65536];
  for (;;) {
    auto got = f->read(buf);
    if (!got || *got == 0) break;
    out.append(reinterpret_cast<const char*>(buf), *got);
  }
  return out;
}

// The name extraction gives a file while it writes it, ".<name>.<12 hex
// digits>.orvex-part"; an entry may be named "a.orvex-part" itself.
bool is_partial_file_name(const std::string& path) {
  const std::string_view suffix = ".orvex-part";
  const std::size_t slash = path.rfind('/');
  const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.size() < 1 + 1 + 12 + suffix.size() || name.front() != '.' || !name.ends_with(suffix)) return false;
  const std::string_view tag = name.substr(name.size() - suffix.size() - 12, 12);
  if (name[name.size() - suffix.size() - 13] != '.') return false;
  return tag.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

void extract_and_check(const std::string& archive, const std::string& root, EntrySelection selection,
                       const JobContext& job) {
  const std::string destination = root + "/dest";
  ExtractRequest x;
  x.archive = archive;
  x.destination = destination;
  x.selection = std::move(selection);
  x.overwrite = OverwriteMode::Rename;
  check_outcome(extract_entries(x, job), "extract");
  std::vector<std::string> below_root;
  walk(root, "", below_root);
  for (const auto& p : below_root) {
    if (p != "arc.orv" && p != "dest" && !p.starts_with("dest/"))
      fuzz::finding("extraction wrote outside its destination: " + p);
    if (is_partial_file_name(p)) fuzz::finding("extraction left a partial file: " + p);
  }
  remove_tree(destination);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < ARCHIVE_HEADER_LEN) return 0;
  if (size >= HEADER_AD_LEN && (data[9] & 1) != 0) {
    // Argon2id at the writers' parameters would make every input slow.
    auto kdf = check_archive_kdf_params(
        std::span<const std::uint8_t, KDF_PARAMS_LEN>(data + ARCHIVE_HEADER_LEN, KDF_PARAMS_LEN));
    auto* p = std::get_if<KdfParams>(&kdf);
    if (!p || p->memory_kib > 64 || p->time_cost > 2) return 0;
  }
  const std::string& root = scratch_root();
  remove_tree(root);
  if (!platform::make_dirs(root)) fuzz::finding("cannot make the scratch folder");
  const std::string archive = root + "/arc.orv";
  {
    auto f = platform::create_truncate_nofollow(archive);
    if (!f || !f->write_all(ByteSpan(data, size))) fuzz::finding("cannot write the scratch archive");
  }

  ProgressState progress;
  JobContext job;
  job.progress = &progress;
  job.threads = fuzz::fuzz_threads(ByteSpan(data, size));
  job.password = known_password(fuzz::FUZZ_PASSWORD);
  WarningCollector warnings;
  job.warn = warnings.sink();

  extract_and_check(archive, root, EntrySelection(), job);

  // The names the listing finds (when it gets that far) choose what follows.
  ListRequest list;
  list.archive = archive;
  auto listed = list_archive(list, job);
  check_outcome(listed, "list");
  EntryNameSet names;
  if (auto* l = std::get_if<ArchiveListing>(&listed)) {
    for (const auto& e : l->entries) {
      names.names.insert(e.name);
      if (names.names.size() == 2) break;
    }
    if (!l->entries.empty()) {
      const std::string& first = l->entries.front().name;
      auto slash = first.find('/');
      if (slash != std::string::npos) names.prefix = first.substr(0, slash + 1);
    }
  } else {
    names.names.insert("a.txt");
  }
  extract_and_check(archive, root, EntrySelection::exact(names, false), job);

  ViewRequest view;
  view.archive = archive;
  view.name = names.names.empty() ? std::string("a.txt") : *names.names.begin();
  view.limit = 4096;
  check_outcome(read_entry(view, job), "read one entry", true);

  const std::string before = file_bytes(archive);
  DeleteRequest del;
  del.archive = archive;
  del.selection = EntrySelection::exact(names, true);
  auto deleted = delete_entries(del, job);
  check_outcome(deleted, "delete", true);
  if (platform::path_exists(archive + ".tmp")) fuzz::finding("delete left its temporary archive");
  if (std::holds_alternative<CommandError>(deleted)) {
    if (file_bytes(archive) != before) fuzz::finding("a failed delete changed the archive");
  } else {
    auto again = list_archive(list, job);
    if (auto* e = std::get_if<CommandError>(&again))
      fuzz::finding("the archive a delete wrote does not list: " + e->message);
  }
  return 0;
}
