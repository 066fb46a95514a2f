// tavenor: finds modules of related genes in a gene interaction network.
#include <csignal>

#include "run/exit_report.h"
#include "run/pipeline.h"

int main(int argc, char** argv) {
  // Past a file size limit (ulimit -f) a write should fail like a full disk, which the writers
  // report, instead of killing the process and leaving the file cut short.
  std::signal(SIGXFSZ, SIG_IGN);
  handle_stop_signals();
  return run_reporting_exit([&] { return run_pipeline(argc, argv); });
}
