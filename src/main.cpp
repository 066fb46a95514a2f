// tavenor: finds modules of related genes in a gene interaction network.
#include <cstdio>
#include <iostream>
#include <new>

#include "run/pipeline.h"
#include "run/exit_report.h"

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
  }
}
