#pragma once
#include "core/run_error.h"

// Writes what a stopped run owes the user: the message on its stream (standard output is
// flushed first, so the two streams keep the order in which things happened), then the help
// text when asked for.
void report_exit(const Run_exit& stop);
