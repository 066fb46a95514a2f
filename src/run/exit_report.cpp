/*
 * Settles how a run ends: a signal becomes a stop request, and the run's return value or exception
 * becomes a message and an exit status. handle_stop_signals has to come before run_reporting_exit
 * for a signal during the run to count as a request. The latter looks for a pending request even
 * after a normal return or another failure.
 */
#include "run/exit_report.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define TAVENOR_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVENOR_LEAK_CHECK 1
#endif
#endif
#if TAVENOR_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

#include "core/memory.h"
#include "core/stop.h"
#include "run/command_line.h"

namespace {

extern "C" void on_stop_signal(int signal) {
  if (stop_signal() == signal) {
    // The signal stays blocked while its own handler runs, so the raised one is delivered on
    // return, when the default action put back here ends the process. Without the reset it would
    // only enter this handler again.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  request_stop(signal);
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

void report_exit(const Run_exit& stop) {
  std::cout.flush();
  std::fflush(stdout);
  if (stop.stream == Out_stream::standard_output) {
    std::fwrite(stop.message.data(), 1, stop.message.size(), stdout);
    std::fflush(stdout);
  } else {
    std::cerr << stop.message << std::flush;
  }
  if (!stop.notes.empty()) std::cerr << stop.notes << std::flush;
  if (stop.help_after) help();
}

void handle_stop_signals(bool ignore) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = ignore ? SIG_IGN : on_stop_signal;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted resume after the handler, so a stop request does not show
    // up as a failed read or write.
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
  }
}

int run_reporting_exit(const std::function<int()>& run) {
  try {
    const int status = run();
    // A run that returned normally after a stop request still counts as stopped: SIGINT, number 2,
    // gives status 130, not 0.
    return stop_requested() ? report_stop(stop_signal()) : status;
  } catch (const Stop_requested& stop) {
    return report_stop(stop.signal_number);
  } catch (const Run_exit& stop) {
    report_exit(stop);
    return stop_requested() ? report_stop(stop_signal()) : stop.status;
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << out_of_memory_message;
    return stop_requested() ? report_stop(stop_signal()) : 255;
  } catch (const std::exception& error) {
    // Anything else the system refused (a thread that cannot start, say) ends the run as a
    // failure with its reason, never as an abort or a success.
    std::cout.flush();
    std::cerr << "Tavenor stopped: " << error.what() << "\n";
    return stop_requested() ? report_stop(stop_signal()) : 255;
  }
}

void end_failed_run(int status) {
#if TAVENOR_LEAK_CHECK
  // The leak check the sanitizer would have run at exit.
  __lsan_do_leak_check();
#endif
  // _Exit need not flush buffers and runs no destructors or atexit handlers, so what is still
  // buffered is written out first.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}
