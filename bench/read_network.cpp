// Times reading and filtering a network file with the library (PPI constructor + ppi_filter),
// opened as the program opens it (a gzip-compressed file is inflated beside the reader).
// Usage: bench_read_network NETWORK_FILE [REPEATS]
// Prints the best wall time over the repeats, the counts, and the process's peak resident
// memory. bench/read_network.sh runs it beside pandas.read_csv on the same file.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "input/input_file.h"
#include "input/network.h"
#include "run/exit_report.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s NETWORK_FILE [REPEATS]\n", argv[0]);
    return 2;
  }
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  double best = 1e300;
  std::size_t genes = 0, entries = 0;
  try {
    for (int r = 0; r < repeats; ++r) {
      const auto start = std::chrono::steady_clock::now();
      PPI network(*open_input(argv[1], Input_file::network));
      network.ppi_filter();
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      best = std::min(best, took.count());
      genes = network.size();
      entries = network.edge_entries();
    }
  } catch (const Run_exit& stop) {
    report_exit(stop);
    return stop.status;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("genes %zu\nedges %zu\nseconds %.4f\npeak_rss_mib %.1f\n", genes, entries / 2, best,
              usage.ru_maxrss / 1024.0);
  return 0;
}
