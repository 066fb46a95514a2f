#pragma once
// What a run hands down to each step that may be shared between processes or that depends on
// how the kernel is held: its parameters, as parsed, the ranks the work is shared between (one
// rank in the plain program, see One_process_ranks), its memory plan and the settings read
// from its environment. Passed as an argument, never kept at namespace scope.
#include "core/memory.h"
#include "core/settings.h"

class Parameter;
class Ranks;

// Decided once, before the long steps, from the steps asked, the network and the memory
// available then. The candidate lists' room is not part of it: it is read afresh at each
// decision (list_room_bytes, capped by settings.list_memory), as the memory left changes during the run.
struct Memory_plan {
  Kernel_memory kernel = Kernel_memory::matrix;  // matrix or stream, never automatic
  double peak_bytes = 0;                         // the run's estimated peak
};

struct Run_context {
  const Parameter& parameters;
  Ranks& ranks;
  Memory_plan memory;
  Run_settings settings;
};
