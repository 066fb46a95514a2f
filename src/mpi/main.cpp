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

#include "core/memory.h"
#include "core/stop.h"
#include "mpi/mpi_ranks.h"
#include "run/exit_report.h"
#include "run/pipeline.h"
#include "run/ranked_run.h"

namespace {

int run_rank_zero(Ranks& ranks, int argc, char** argv) {
  return run_reporting_exit([&] { return run_pipeline(argc, argv, ranks); });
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
    follower_failed(ranks, kept_stderr, out_of_memory_message);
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
    // The followers leave stopping to rank 0, which ends the whole job.
    handle_stop_signals(ranks.rank() != 0);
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
