#pragma once
// The kernel of a description (core/kernel_description.h): every kind is dispatched here, once, and
// everything above takes the description whole. A new kind adds its case to each function.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/kernel_matrix.h"
#include "core/kernel_description.h"
#include "core/settings.h"
#include "propagation/diffusion_kernel.h"
#include "propagation/kernel_blocks.h"

class PPI;

// The kernel held whole (resized to n x n), by method where the kind has a choice of them
// (compute_diffusion_kernel). Returns false when it cannot be computed.
bool compute_kernel(const PPI& network, const Kernel_description& described, Kernel_matrix& kernel,
                    Kernel_method method = Kernel_method::automatic);

// What computing it held whole will do (plan_diffusion_kernel), without computing it.
Kernel_plan plan_kernel(const PPI& network, const Kernel_description& described, Kernel_method requested,
                        bool kernel_held);

// Its rows a block at a time, for the streamed path and the ranks; network's storage must
// outlive them.
std::unique_ptr<Kernel_row_computer> kernel_rows(const PPI& network, const Kernel_description& described);

// Whether kernel_rows can compute it (the diffusion kernel: when the expansion has terms).
bool kernel_rows_usable(const PPI& network, const Kernel_description& described);

// Bytes each thread's scratch takes while kernel_rows computes rows for n genes.
std::uint64_t kernel_rows_scratch_bytes(const Kernel_description& described, std::size_t n);
