// Times reading a network file in a format the program reads by --network_format, opened as
// the program opens it (a gzip file inflated beside the reader), or with FORMAT "scan" only
// inflating and splitting the text into lines: the floor any reader of the file stands on.
// Usage: bench_read_formats NETWORK_FILE FORMAT [REPEATS]
// Prints the best wall time over the repeats and the counts. bench/read_string.sh runs it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/input_options.h"
#include "files/line_reader.h"
#include "input/input_file.h"
#include "input/network.h"
#include "input/notes.h"
#include "run/exit_report.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s NETWORK_FILE FORMAT|scan [REPEATS]\n", argv[0]);
    return 2;
  }
  const std::string format = argv[2];
  const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  Input_options options;
  if (format != "scan" && !network_format_named(format, options.network_format)) {
    std::fprintf(stderr, "unknown format %s\n", argv[2]);
    return 2;
  }
  double best = 1e300;
  std::size_t genes = 0, entries = 0;
  try {
    for (int r = 0; r < repeats; ++r) {
      const auto start = std::chrono::steady_clock::now();
      if (format == "scan") {
        const auto in = open_input(argv[1], Input_file::network);
        Line_reader reader(*in);
        std::string_view line;
        std::size_t bytes = 0;
        while (reader.next(line)) bytes += line.size();
        genes = reader.line_number();
        entries = bytes;
      } else {
        Input_report report;
        PPI network(*open_input(argv[1], Input_file::network), options, argv[1], report);
        genes = network.size();
        entries = network.edge_entries() / 2;
      }
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      best = std::min(best, took.count());
    }
  } catch (const Run_exit& stop) {
    report_exit(stop);
    return stop.status;
  }
  std::printf("%s %zu\n%s %zu\nseconds %.4f\n", format == "scan" ? "lines" : "genes", genes,
              format == "scan" ? "bytes" : "edges", entries, best);
  return 0;
}
