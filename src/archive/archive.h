// orvex_archive: the .orv container and its solid entry stream, the writer
// chain and the reader, the walk over the entries and the choice of entries,
// command errors and a job's progress.
// Ownership: each stream layer owns the one below; ArchiveWriter and
// ArchiveReader own whole chains. Threads: a writer or reader belongs to one
// thread; only a job's ProgressState is shared (atomics). Errors: IoError values inside the
// layers; CommandError (with its ErrorClass) from the functions that commands
// call directly.
#pragma once

#include "archive/archive_writer.h"
#include "archive/container.h"
#include "archive/entries.h"
#include "archive/entry_record.h"
#include "archive/errors.h"
#include "archive/password.h"
#include "archive/progress.h"
#include "archive/reader.h"
#include "archive/selection.h"
#include "archive/writer_chain.h"
#include "archive/zstd_stream.h"
