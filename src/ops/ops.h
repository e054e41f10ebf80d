// orvex_ops: the archive operations under both programs. The console
// commands and the window jobs call the same functions: list, test, read one
// entry, print, extract, delete and add.
//
// Every operation returns its data and an outcome (a report, or the
// CommandError that ended it) and never prints or reads a terminal: what the
// console shows comes back through the callbacks of the request, the
// warnings go to the caller's WarningSink, and every question (a password, an
// existing file) is a callback of the caller's.
//
// Threads: an operation runs on the caller's thread (the console's main
// thread or a window's job worker) and starts its own helpers inside. It
// shares only the caller's ProgressState (atomics) and calls the callbacks on
// the caller's thread. Internal faults of helper threads end the operation as
// Fatal "internal error: ...", never as a damaged archive; one on the
// caller's own thread is thrown (InternalFault) for its worker entry to catch.
//
// Progress: every operation calls ProgressState::begin when it starts (the
// cancel flag is left to the owner, see archive/progress.h for the meaning
// of each counter), polls the cancel flag between entries and at least every
// CANCEL_POLL_BYTES inside an entry, and ends with Fatal "Cancelled." when it
// is set. A cancelled or failed extraction removes the file it was writing;
// a cancelled or failed add or delete removes its temporary archive.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "archive/errors.h"
#include "archive/password.h"
#include "archive/progress.h"
#include "archive/selection.h"
#include "crypto/secret.h"
#include "engine/engine.h"
#include "media/media.h"
#include "util/stream.h"

namespace orvex {

// ---- what the caller gives every operation ---------------------------------

// What becomes of an output file that exists already.
enum class OverwriteMode : std::uint8_t { Ask = 0, Overwrite = 1, Skip = 2, Rename = 3 };
// How added items are named in the archive.
enum class PathMode : std::uint8_t { Full = 0, NamesOnly = 1, NoBaseFolder = 2 };

// Receives one warning text (without "WARNING: " and without a line end).
using WarningSink = std::function<void(const std::string&)>;

// The password of an archive being read: PasswordProvider and
// known_password (archive/password.h).

struct JobContext {
  ProgressState* progress = &PROGRESS;
  WarningSink warn;            // null: warnings are dropped
  PasswordProvider password;   // null: an encrypted archive fails with the
                               // "a password is required" message
  // Threads of the reading operations' Deflate rebuild and of delete's
  // compression (0: one per processor; 1: everything on the caller's thread,
  // nothing read ahead, no block decoded ahead and blocks compressed in turn).
  std::uint64_t threads = 0;
};

// Warnings collected for a window: thread-safe, at most WARNING_LIMIT texts
// (later ones are dropped).
inline constexpr std::size_t WARNING_LIMIT = 1000;
class WarningCollector {
 public:
  void add(const std::string& text);
  std::vector<std::string> take();
  void clear();
  // A sink that adds to this collector (which must outlive it).
  WarningSink sink();

 private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

// The answer to "the file exists, replace it?".
enum class OverwriteAnswer : std::uint8_t { Yes, No, All, SkipAll };
// Asked for OverwriteMode::Ask only, with the English question (for example
// "'out/a.txt' already exists. Overwrite?"); the console asks it on the
// terminal. All and SkipAll hold for the rest of the run.
using OverwriteQuestion = std::function<OverwriteAnswer(const std::string& question)>;

// ---- list --------------------------------------------------------------------

struct ListedEntry {
  std::string name;          // as stored, without trailing '/'
  std::string filter_label;  // empty without a filter; "OAC", "MED", ... or "?"
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
  std::uint32_t mode = 0;
  std::uint32_t crc = 0;     // stored CRC-32 of a file; 0 for folders
  bool is_folder = false;
  bool crc_mismatch = false; // a plain file whose data do not match crc
};

struct ArchiveListing {
  std::vector<ListedEntry> entries;    // the selected entries, in stream order
  // The engine of each block in which a record was met, in stream order
  // (block-engine archives only); each front end names them its own way.
  std::vector<EngineSpec> block_engines;
  std::uint64_t archive_size = 0;
  bool encrypted = false;
  std::uint8_t method = 0;
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint64_t file_bytes = 0;        // sum of the selected files' sizes
};

struct ListRequest {
  std::string archive;
  EntrySelection selection;
  // false (console): a CRC mismatch of a plain file is a warning
  // "CRC mismatch for '{}'" and the listing goes on; true (browser): it ends
  // the listing with Damaged "CRC mismatch in '{}': the archive is damaged.".
  bool crc_mismatch_fails = false;
  bool keep_entries = true;  // false: entries only go to on_entry
  // Called once the archive is open (encrypted or not), before any record.
  std::function<void(bool encrypted)> on_open;
  // Called for every selected entry as it is read, with its name exactly as
  // stored.
  std::function<void(const ListedEntry&, const std::string& stored_name)> on_entry;
};

// A selection that chose nothing is not a failure here: the console prints
// its footer and then reports NothingMatched itself.
CommandResult<ArchiveListing> list_archive(const ListRequest& request, const JobContext& context);

// The label of a filter (id, method) as the browser shows it.
std::string filter_label(std::uint8_t filter_id, std::uint8_t method);

// ---- test ----------------------------------------------------------------------

struct TestReport {
  std::uint64_t records = 0;
  bool encrypted = false;
};

struct TestRequest {
  std::string archive;
  // Every file as it is checked (name as stored, whether its CRC matched).
  std::function<void(const std::string& name, bool ok)> on_file;
};

// Decodes every entry and compares its CRC; a mismatch is counted and the
// test goes on. Fails with Damaged "Entry count mismatch: the archive is
// damaged." or "{} file(s) failed the CRC check." after the whole archive.
CommandResult<TestReport> test_archive(const TestRequest& request, const JobContext& context);

// ---- read one entry (the viewer) -------------------------------------------------

inline constexpr std::uint64_t VIEW_LIMIT = 16777216;  // 16 MiB

struct ViewData {
  std::vector<std::uint8_t> bytes;  // the first bytes of the entry, at most the limit
  bool truncated = false;           // some bytes were dropped
  std::uint64_t size = 0;           // the entry's whole size
};

struct ViewRequest {
  std::string archive;
  std::string name;  // exact stored name (trailing '/' of the record ignored)
  std::uint64_t limit = VIEW_LIMIT;
  // The entry's position in the stream (0 for the first record), as a listing
  // gives it: of two entries of one name, the one at this position. None: the
  // first of the name.
  std::optional<std::uint64_t> position;
};

// Reads the entry into memory (decoded, CRC checked over the whole entry) and
// stops right after it. NothingMatched "'{}' is not in the archive.".
CommandResult<ViewData> read_entry(const ViewRequest& request, const JobContext& context);

// ---- print ---------------------------------------------------------------------

struct PrintRequest {
  std::string archive;
  EntrySelection selection;
};

// The selected files' bytes into out, back to back; out is finished at the
// end and a failed write or finish is Fatal "Write error: {}". Returns the
// number of files printed; NothingMatched when none.
CommandResult<std::uint64_t> print_entries(const PrintRequest& request, ByteSink& out, const JobContext& context);

// ---- extract -------------------------------------------------------------------

struct ExtractReport {
  std::uint64_t files_extracted = 0;
  std::uint64_t bytes_extracted = 0;
  std::uint64_t chosen = 0;    // chosen entries dealt with (written, skipped or refused)
  std::uint64_t skipped = 0;   // warnings given: an exit code of 1 on the console
  std::uint64_t refused = 0;   // chosen entries refused for an unsafe name
};

struct ExtractRequest {
  std::string archive;
  EntrySelection selection;  // exact selections: their prefix is cut off names
  std::string destination = ".";
  bool flat = false;  // last name component only, no folders
  OverwriteMode overwrite = OverwriteMode::Rename;
  OverwriteQuestion ask;  // OverwriteMode::Ask only; null: never replace
  // Positions in the stream (0 for the first record, as a listing counts
  // them): when given, only the selected entries at these positions are
  // chosen, every one of them, also several of one name. Sorted or not.
  std::vector<std::uint64_t> positions;
  // With positions: stop reading once every chosen entry was dealt with.
  bool stop_when_done = true;
  // Each file written (the output path as the console shows it).
  std::function<void(const std::string& output)> on_extracted;
};

// Fails Fatal "Destination '{}' is not a folder." when the destination is a
// file; per-entry problems are warnings and the run goes on.
CommandResult<ExtractReport> extract_entries(const ExtractRequest& request, const JobContext& context);

// ---- delete --------------------------------------------------------------------

struct DeleteReport {
  std::uint64_t deleted = 0;
  std::uint64_t kept = 0;
  std::uint64_t archive_size = 0;  // the rewritten archive's size
};

struct DeleteRequest {
  std::string archive;
  EntrySelection selection;
  // Positions in the stream (0 for the first record, as a listing counts
  // them): when given, only the selected entries at these positions are
  // removed, so one of two entries of a name can go and the other stay.
  std::vector<std::uint64_t> positions;
  // Each entry removed (name as stored).
  std::function<void(const std::string& name, bool is_folder)> on_deleted;
};

// Rewrites the archive without the selected entries. NothingMatched "No
// entries in the archive match the given names; nothing was deleted." when
// none was selected; the old archive is untouched on every failure.
CommandResult<DeleteReport> delete_entries(const DeleteRequest& request, const JobContext& context);

// ---- add -----------------------------------------------------------------------

// The password of a new archive, settled after the scan and before anything
// is created. nullopt: no encryption.
struct NewPassword {
  std::optional<Password> password;
  bool generated = false;  // made at random: the caller must show it
};
using NewPasswordProvider = std::function<std::variant<NewPassword, CommandError>()>;

struct AddReport {
  std::uint64_t entries = 0;
  std::uint64_t input_bytes = 0;
  std::uint64_t archive_size = 0;
  std::uint64_t media_files = 0;
  std::uint64_t recompressed_files = 0;
  std::uint32_t skipped = 0;  // inputs left out with a warning
  bool encrypted = false;
  // A password generated for the archive (NewPassword::generated), handed
  // back so that a window can show it.
  std::optional<Password> generated_password;
};

// The new archive and what goes into it.
struct AddOptions {
  std::string archive;
  std::vector<std::string> names;       // files, folders and wildcards
  std::vector<std::string> exclusions;  // wildcards
  std::uint32_t method = 2;             // the method byte: 0 store, 1 Zstandard, 2 the block engine
  std::optional<std::int32_t> level;
  std::uint64_t threads = 0;  // 0: all cores
  PathMode path_mode = PathMode::Full;
  FilterMode filter_mode = FilterMode::Auto;
  // Overwrite replaces an existing archive, Ask asks through the request's
  // ask, anything else refuses it.
  OverwriteMode overwrite = OverwriteMode::Ask;
};

struct AddRequest {
  AddOptions options;
  OverwriteQuestion ask;
  NewPasswordProvider new_password;  // null: no encryption
  // Lines of the console, each with its line end: the block planner's block
  // lines ("Binary block: ..."); a failed write ends the add in an orderly
  // way with Fatal "Write error: {}".
  std::function<Status(const std::string& line)> block_line;
  // "Adding    {}..." for each entry written.
  std::function<void(const std::string& line)> entry_line;
  // Just before the key is derived (the console's notice).
  std::function<void()> before_key_derivation;
};

CommandResult<AddReport> add_archive(const AddRequest& request, const JobContext& context);

// The add of whole items that the archiver window runs, and the right-click
// add where no window opens: the block engine on all cores, each item under
// its own name, media filters by trial, quiet. An existing file at `output` is
// replaced only with `replace_existing`; a name that was free when it was
// chosen and is taken now makes the add fail instead.
AddOptions item_add_options(std::vector<std::string> items, const std::string& output, bool replace_existing);

}  // namespace orvex
