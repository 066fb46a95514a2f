#pragma once
// What a run hands down to each step that may be shared between processes: its parameters,
// as parsed, and the ranks the work is shared between (one rank in the plain program, see
// One_process_ranks). Passed as an argument, never kept at namespace scope.
class Parameter;
class Ranks;

struct Run_context {
  const Parameter& parameters;
  Ranks& ranks;
};
