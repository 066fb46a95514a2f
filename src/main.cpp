// tavenor: finds modules of related genes in a gene interaction network.
#include <exception>
#include <iostream>
#include <new>

#include "run/exit_report.h"
#include "run/pipeline.h"

int main(int argc, char** argv) {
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
