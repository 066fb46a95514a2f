#include "run/exit_report.h"

#include <cstdio>
#include <iostream>

#include "run/command_line.h"

void report_exit(const Run_exit& stop) {
  std::cout.flush();
  std::fflush(stdout);
  if (stop.stream == Out_stream::standard_output) {
    std::fwrite(stop.message.data(), 1, stop.message.size(), stdout);
    std::fflush(stdout);
  } else {
    std::cerr << stop.message << std::flush;
  }
  if (stop.help_after) help();
}
