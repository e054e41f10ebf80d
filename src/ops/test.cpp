// Testing: every entry decoded as extraction would and its CRC compared,
// nothing written; a CRC mismatch is counted and the test goes on.
#include <fmt/format.h>

#include "ops/job_archive.h"

namespace orvex {

// A decoding error ends the walk at once, while a CRC mismatch only raises the failed count and
// still reaches on_file. The entry count is judged before that tally, so an archive with both
// faults reports the count mismatch.
CommandResult<TestReport> test_archive(const TestRequest& request, const JobContext& context) {
  auto opened = start_archive_job(request.archive, context, JobPhase::Reading);
  if (auto* e = std::get_if<CommandError>(&opened)) return std::move(*e);
  ArchiveReader reader = std::move(std::get<ArchiveReader>(opened));

  const DecodeWording wording{EndCheckReport::UnderContext, "Unexpected end of archive (file truncated?)."};
  std::uint64_t failed = 0;
  auto visit = [&](const EntryRecord& entry, EntryBody& body) -> CommandResult<VisitStep> {
    if (entry.is_dir) return VisitStep::Next;
    DiscardSink discard;
    auto check = body.decode(discard, wording);
    if (auto* e = std::get_if<CommandError>(&check)) return std::move(*e);
    // decode succeeds even when the CRC differs. Its result has to be asked with matches(), or a
    // damaged file would pass as good.
    const bool ok = std::get<BodyCheck>(check).matches();
    if (!ok) ++failed;
    if (request.on_file) request.on_file(entry.name, ok);
    return VisitStep::Next;
  };
  // The predicate accepts every record because visit skips none of the files.
  const FilteredBodyDecoder decoder = start_decoding_ahead(reader, context, [](const EntryRecord&) { return true; });
  auto walked = visit_entries(reader, decoder, visit);
  if (auto* e = std::get_if<CommandError>(&walked)) return std::move(*e);
  TestReport report;
  // Read before close_archive, which takes the reader by move.
  report.encrypted = reader.encrypted();
  close_archive(std::move(reader));

  const VisitOutcome& outcome = std::get<VisitOutcome>(walked);
  if (auto e = outcome.count_error()) return std::move(*e);
  if (failed != 0) return command_error(ErrorClass::Damaged, fmt::format("{} file(s) failed the CRC check.", failed));
  report.records = outcome.records;
  return report;
}

}  // namespace orvex
