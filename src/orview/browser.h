// orview, the archive browser: its model, its jobs and its program, without
// any drawing. The window's screens read and edit these records each frame and
// queue BrowserAction records; everything an action or a finished job does is
// here, so it can be tested without a display.
//
// Ownership: one BrowserApp per window owns the open ArchiveView, the job slot
// and the modal. Threads: everything runs on the window thread except the job
// operations, which run on one worker thread per job; the worker shares only
// its result cell, the job's ProgressState (atomics) and the warning
// collector (locked) with the window. Errors travel as values: a job's
// failure is a CommandError in its outcome, a start-up failure an error text.
//
// Names: where two descriptions of the browser spell one thing differently,
// this header settles it: `run_view_job` (read_entry_for_view),
// `visible_cursor` (cursor_row_visible), `pending_view_row`
// (pending_viewer_row), `opening` (pending_open), `open_queue`
// (archive_queue), `start_error` (open_error), `started_at` (start_time).
#pragma once

#include "orview/app.h"
#include "orview/entry.h"
#include "orview/jobs.h"
#include "orview/modal.h"
#include "orview/view.h"
