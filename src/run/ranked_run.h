#pragma once
// How the ranks of tavenor-mpi go through a run. Rank 0 runs the pipeline as the plain
// program does: it alone reads the inputs, prints and writes the small files. Once it knows
// the network and the path the run takes, it tells the other ranks (the followers) what to
// do: join the -D step of the streamed path (with the network's text), or wait. At the end
// it tells them the run's status; a failure ends the job instead (Ranks::abort).
#include <cstddef>
#include <string>

#include "core/parameter.h"
#include "core/ranks.h"

struct Rank_plan {
  bool join_kernel = false;  // the followers compute and write their blocks of the kernel
  Kernel_description kernel;
  std::size_t block_rows = 0;
  Kernel_file_format kernel_format = Kernel_file_format::text;
  std::string kernel_path;
};

// Rank 0: sends the plan (and with join_kernel the network file's text). Once per run.
void send_rank_plan(Ranks& ranks, const Rank_plan& plan, const std::string& network_text);

// Rank 0, when the run has ended with status 0: lets the followers end too.
void finish_ranks(Ranks& ranks);

// A follower's whole run; returns its exit status.
int follow_rank_zero(Ranks& ranks);
