#pragma once
// The settings a run takes from its environment rather than its command line. The program
// reads them once, where the run starts (run/environment.h), and hands them down in the run
// context; the Python and R packages read none and give their own values or the defaults.
// docs/reference/environment.md lists every variable.
#include <cstdint>
#include <optional>

#include "core/memory.h"

// How the -D step computes the kernel (propagation/diffusion_kernel.h): as the plan chooses,
// or by the Chebyshev expansion or the dense eigendecomposition.
enum class Kernel_method { automatic, expansion, dense };

struct Run_settings {
  Kernel_method kernel_method = Kernel_method::automatic;  // TAVENOR_KERNEL_METHOD
  Kernel_memory kernel_memory = Kernel_memory::automatic;  // TAVENOR_KERNEL_MEMORY
  std::optional<std::uint64_t> list_memory;                // TAVENOR_LIST_MEMORY
};
