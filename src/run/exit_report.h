#pragma once
#include <functional>

#include "core/run_error.h"

// Writes what a stopped run owes the user: the message on its stream (standard output is
// flushed first, so the two streams keep the order in which things happened), then the help
// text when asked for.
void report_exit(const Run_exit& stop);

// Installs the handlers of SIGINT, SIGTERM and SIGHUP: a first signal asks the long steps to
// end (they look at the request often, remove the files they had not finished and unwind), a
// second of the same kind, from a user who will not wait for a step that cannot look (the
// eigensolver), ends the process at once; what it was writing then stays under a temporary
// name, which the next run removes. With ignore, the signals are ignored instead (a process
// that leaves stopping to another). A signal ignored on entry (nohup, a background job) stays
// ignored.
void handle_stop_signals(bool ignore = false);

// Runs run and turns every way it can end into the program's status, having printed the
// message that goes with it: a stop request or signal (128 + the signal), a Run_exit (its
// status), no memory or any other exception (255). A failure that meets a stop request is
// reported, and the run then ends as stopped.
int run_reporting_exit(const std::function<int()>& run);

// Ends the process with status after a run that failed or was stopped, once everything it
// printed is flushed, without the libraries' teardown at exit: OpenBLAS joins its threads
// then, and one still retrying an allocation that cannot succeed (a memory limit) would keep
// the process from ever ending. Nothing of the run is left to undo: its files are closed and
// its lock is released by then.
[[noreturn]] void end_failed_run(int status);
