// tavenor: finds modules of related genes in a gene interaction network.
#include <csignal>
#include <exception>
#include <iostream>
#include <new>

#include "run/exit_report.h"
#include "run/pipeline.h"

int main(int argc, char** argv) {
  // Past a file size limit (ulimit -f) a write should fail like a full disk, which the writers
  // report, instead of killing the process and leaving the file cut short.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return run_pipeline(argc, argv);
  } catch (const Run_exit& stop) {
    report_exit(stop);
    return stop.status;
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << "Tavenor ran out of memory.\n";
    return 255;
  } catch (const std::exception& error) {
    // Anything else the system refused (a thread that cannot start, say) ends the run as a
    // failure with its reason, never as an abort or a success.
    std::cout.flush();
    std::cerr << "Tavenor stopped: " << error.what() << "\n";
    return 255;
  }
}
