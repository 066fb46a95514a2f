/*
 * Writes through both stdio and iostreams, so std::cout and stdout are each flushed before the
 * message goes out.
 */
#include "run/run_error.h"

#include <cstdio>
#include <iostream>

#include "run/command_line.h"

void Run_exit::report() const {
  std::cout.flush();
  std::fflush(stdout);
  if (stream == Out_stream::standard_output) {
    std::fwrite(message.data(), 1, message.size(), stdout);
    std::fflush(stdout);
  } else {
    std::cerr << message << std::flush;
  }
  if (help_after) help();
}
