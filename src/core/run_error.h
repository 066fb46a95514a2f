#pragma once
// How a stage ends the run. The stage throws a Run_exit holding exactly what the user must
// see; the driver's caller writes it (run/exit_report.h) and turns it into the exit status.
// Keeping this out of the stages lets tests check a failure without forking a process.
#include <string>
#include <utility>

enum class Out_stream { standard_output, standard_error };

struct Run_exit {
  std::string message;                            // written as is, may be empty
  Out_stream stream = Out_stream::standard_error;  // where the message goes
  bool help_after = false;                         // the help text follows on standard output
  int status = 255;                                // exit(-1) as a shell sees it
  // Lines beginning "note: " that follow the message on standard error: the file, the line
  // and what to do. Empty for most stops.
  std::string notes;
};

// Shorthands for the two common shapes.
inline Run_exit fail_stderr(std::string message, bool help_after = false) {
  return Run_exit{std::move(message), Out_stream::standard_error, help_after, 255, {}};
}
inline Run_exit fail_stdout(std::string message, bool help_after = false) {
  return Run_exit{std::move(message), Out_stream::standard_output, help_after, 255, {}};
}
