// tavenor: finds modules of related genes in a gene interaction network.
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <string>

#include "core/stop.h"
#include "run/exit_report.h"
#include "run/pipeline.h"

namespace {

// Asks the long steps to end (they look at the request often, remove the files they had not
// finished and unwind to main). A second signal of the same kind, from a user who will not
// wait for a step that cannot look (the eigensolver), ends the process at once; what it was
// writing then stays under a temporary name, which the next run removes.
extern "C" void on_stop_signal(int signal) {
  if (stop_signal() == signal) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  request_stop(signal);
}

void handle_stop_signals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    // A signal ignored on entry (nohup, a background job) stays ignored.
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
  }
}

const char* signal_name(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal";
  }
}

int report_stop(int signal) {
  std::cout.flush();
  std::fflush(stdout);
  std::cerr << "Tavenor stopped by signal " << signal << " (" << signal_name(signal)
            << "); files not written whole were removed\n"
            << std::flush;
  return 128 + signal;
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file size limit (ulimit -f) a write should fail like a full disk, which the writers
  // report, instead of killing the process and leaving the file cut short.
  std::signal(SIGXFSZ, SIG_IGN);
  handle_stop_signals();
  // A failure that meets a stop request is reported, and the run then ends as stopped.
  try {
    const int status = run_pipeline(argc, argv);
    return stop_requested() ? report_stop(stop_signal()) : status;
  } catch (const Stop_requested& stop) {
    return report_stop(stop.signal_number);
  } catch (const Run_exit& stop) {
    report_exit(stop);
    return stop_requested() ? report_stop(stop_signal()) : stop.status;
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << "Tavenor ran out of memory.\n";
    return stop_requested() ? report_stop(stop_signal()) : 255;
  } catch (const std::exception& error) {
    // Anything else the system refused (a thread that cannot start, say) ends the run as a
    // failure with its reason, never as an abort or a success.
    std::cout.flush();
    std::cerr << "Tavenor stopped: " << error.what() << "\n";
    return stop_requested() ? report_stop(stop_signal()) : 255;
  }
}
