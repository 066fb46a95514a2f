#pragma once
// How a stage ends the run. The stage throws a Run_exit holding exactly what the user must
// see; main() writes it and turns it into the exit status. Keeping this out of the stages
// lets tests check a failure without forking a process.
#include <string>

enum class Out_stream { standard_output, standard_error };

struct Run_exit {
  std::string message;                            // written as is, may be empty
  Out_stream stream = Out_stream::standard_error;  // where the message goes
  bool help_after = false;                         // the help text follows on standard output
  int status = 255;                                // exit(-1) as a shell sees it

  // Writes the message (flushing standard output first so that the two streams keep the
  // order in which things happened) and the help text when asked for.
  void report() const;
};

// Shorthands for the two common shapes.
inline Run_exit fail_stderr(std::string message, bool help_after = false) {
  return Run_exit{std::move(message), Out_stream::standard_error, help_after, 255};
}
inline Run_exit fail_stdout(std::string message, bool help_after = false) {
  return Run_exit{std::move(message), Out_stream::standard_output, help_after, 255};
}
