// tavenor: finds modules of related genes in a gene interaction network.
#include <csignal>
#include <cstdlib>

#include "run/exit_report.h"
#include "run/pipeline.h"

namespace {

// Whether main itself is ending the process. A library that ends it through exit (the OpenMP
// runtime when it cannot start a thread) would otherwise wait in OpenBLAS's teardown for a
// thread that cannot finish; such an ending is an error like any other.
bool ended_by_main = false;

extern "C" void end_at_foreign_exit() {
  if (!ended_by_main) end_failed_run(255);
}

}  // namespace

int main(int argc, char** argv) {
  std::atexit(end_at_foreign_exit);
  // Past a file size limit (ulimit -f) a write should fail like a full disk, which the writers
  // report, instead of killing the process and leaving the file cut short.
  std::signal(SIGXFSZ, SIG_IGN);
  handle_stop_signals();
  const int status = run_reporting_exit([&] { return run_pipeline(argc, argv); });
  if (status != 0) end_failed_run(status);
  ended_by_main = true;
  return status;
}
