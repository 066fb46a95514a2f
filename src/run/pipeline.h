#pragma once
// One complete job: parse, read the inputs, then the selected steps in their fixed order.
// Returns the exit status of a successful run; a failing stage throws Run_exit.
int run_pipeline(int argc, char** argv);
