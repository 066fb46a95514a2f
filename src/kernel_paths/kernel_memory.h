#pragma once
// The kernel held whole or streamed in blocks of rows, and which of the two a run takes. A
// network of n genes needs 8 n^2 bytes for one n x n matrix: 27 GiB at 60,000 genes. Streamed,
// the kernel is computed (or read) a block of rows at a time, written to its file in order, and
// only what the later steps read is kept: the values on the network's edges and the candidate
// lists of the scan, the clustering and the permutations. Both ways write the same bytes to
// every file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/kernel_description.h"
#include "core/memory.h"
#include "core/settings.h"

class Parameter;
class PPI;

// Why the streamed path cannot be taken for this run; empty when it can: the kernel's rows
// must be computable a block at a time (for the diffusion kernel, the expansion must be
// usable (a weight too large for it leaves only the eigensolver, which needs its matrices),
// and a kernel file given with --diffusion_kernel must be a file that can be read twice.
std::string streamed_path_obstacle(const PPI& network, const Parameter& parameters);

// Bytes the streamed path holds besides the candidate lists and the network: the blocks of
// rows in flight, the text of the kernel file being written or read, each thread's scratch
// for the kernel's rows.
std::uint64_t streamed_working_bytes(std::size_t n, const Kernel_description& kernel);

// The steps of a run that bear on where its kernel is held.
struct Kernel_steps {
  bool compute = false;            // -D
  bool read_file = false;          // --diffusion_kernel
  bool scan = false;               // -P
  bool cluster = false;            // -C
  std::uint64_t permutations = 0;  // --permutations (with -C)
};

Kernel_steps kernel_steps_of(const Parameter& parameters);

// Everything the choice depends on, gathered so that it can be made (and tested) without a
// process, a network or a machine.
struct Kernel_memory_inputs {
  Kernel_steps steps;
  std::size_t genes = 0;
  // From the -D step's plan (plan_diffusion_kernel), unused without -D: whether it takes the
  // eigensolver (weights too large for the expansion, the eigensolver estimated faster, or
  // the settings' kernel method dense), and the n x n matrices it holds at its peak.
  bool eigensolver = false;
  double kernel_step_matrices = 1;
  std::optional<std::uint64_t> available;  // bytes the process may still take; empty: unknown
  Kernel_memory requested = Kernel_memory::automatic;
  std::string obstacle;  // streamed_path_obstacle's text; empty when the stream can be taken
};

// n x n matrices of doubles the matrix path holds at its peak for these steps: the kernel
// itself, what the -D step takes, and the scan's or the clustering's share.
double matrix_path_peak_matrices(const Kernel_memory_inputs& inputs);

// The path a run takes: the requested one when it is matrix or stream, otherwise the faster one
// for the steps asked when both can be taken (see kernel_memory.cpp), the matrix when the
// stream cannot be, the stream when the matrix does not fit. A run that needs no kernel holds
// none and is given matrix. Throws Run_exit (the message the user sees) for a requested stream
// that cannot be taken. Never returns automatic. Pure.
Kernel_memory choose_kernel_memory(const Kernel_memory_inputs& inputs);

// The inputs of this run: its steps, its network's plan (by the settings' kernel method), the
// memory available now and the settings' kernel memory.
Kernel_memory_inputs kernel_memory_inputs(const Parameter& parameters, const PPI& network,
                                          const Run_settings& settings);

// choose_kernel_memory for this run, as kernel_memory_inputs finds it.
Kernel_memory choose_kernel_memory(const Parameter& parameters, const PPI& network, const Run_settings& settings);
