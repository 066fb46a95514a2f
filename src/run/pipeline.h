#pragma once
// One complete job: parse, read the inputs, then the selected steps in their fixed order.
// Returns the exit status of a successful run; a failing stage throws Run_exit.
int run_pipeline(int argc, char** argv);

class Ranks;
// The same with the work shared between ranks (tavenor-mpi); called on rank 0, whose
// followers run follow_rank_zero (run/ranked_run.h).
int run_pipeline(int argc, char** argv, Ranks& ranks);
