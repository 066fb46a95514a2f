// tavenor-mpi: tavenor with its work shared between the ranks of an MPI job
// (mpirun -np R tavenor-mpi ..., or srun). Rank 0 runs the job as tavenor does, prints and
// writes the small files; the others take their share (run/ranked_run.h) and stay silent
// unless a failure only they see ends the job. A failure anywhere ends every rank with
// status 255 after one message.
#include <fcntl.h>
#include <mpi.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <string>

#include "core/stop.h"
#include "mpi/mpi_ranks.h"
#include "run/exit_report.h"
#include "run/pipeline.h"
#include "run/ranked_run.h"

namespace {

// As in tavenor: a first signal asks the long steps to end, a second ends the process.
extern "C" void on_stop_signal(int signal) {
  if (stop_signal() == signal) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  request_stop(signal);
}

void handle_stop_signals(bool rank_zero) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    // The followers leave stopping to rank 0, which ends the whole job.
    action.sa_handler = rank_zero ? on_stop_signal : SIG_IGN;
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

int run_rank_zero(Ranks& ranks, int argc, char** argv) {
  try {
    const int status = run_pipeline(argc, argv, ranks);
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
    std::cout.flush();
    std::cerr << "Tavenor stopped: " << error.what() << "\n";
    return stop_requested() ? report_stop(stop_signal()) : 255;
  }
}

// A follower's console goes nowhere; its standard error is kept aside for a failure only it
// sees.
int silence_follower() {
  const int kept = ::dup(STDERR_FILENO);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
  return kept;
}

[[noreturn]] void follower_failed(Ranks& ranks, int kept_stderr, const std::string& message) {
  if (kept_stderr >= 0 && !message.empty()) {
    [[maybe_unused]] const ssize_t written = ::write(kept_stderr, message.data(), message.size());
  }
  ranks.abort(255);
  std::_Exit(255);
}

int run_follower(Ranks& ranks) {
  const int kept_stderr = silence_follower();
  try {
    return follow_rank_zero(ranks);
  } catch (const Run_exit& stop) {
    follower_failed(ranks, kept_stderr, stop.message);
  } catch (const std::bad_alloc&) {
    follower_failed(ranks, kept_stderr, "Tavenor ran out of memory.\n");
  } catch (const std::exception& error) {
    follower_failed(ranks, kept_stderr, std::string("Tavenor stopped: ") + error.what() + "\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGXFSZ, SIG_IGN);
  int provided = 0;
  // Only the main thread of each rank calls MPI; OpenMP threads work inside the steps.
  if (MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) {
    std::cerr << "Tavenor could not start MPI.\n";
    return 255;
  }
  int status = 0;
  {
    Mpi_ranks ranks;
    handle_stop_signals(ranks.rank() == 0);
    if (ranks.rank() != 0) {
      status = run_follower(ranks);
    } else {
      status = run_rank_zero(ranks, argc, argv);
      std::cout.flush();
      std::fflush(nullptr);
      // One message has been printed; the job ends on every rank at once.
      if (status != 0 && ranks.size() > 1) ranks.abort(status);
      finish_ranks(ranks);
    }
  }
  MPI_Finalize();
  return status;
}
