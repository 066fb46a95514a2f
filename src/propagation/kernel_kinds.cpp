/*
 * Sends each kernel request to the code for the kind in its description. Whole matrix, plan, rows
 * and scratch size each have their own switch, so a new kind needs a case in all of them.
 * PPI::diff_kern_calc takes the whole-matrix path and turns a false result into an exception.
 */
#include "propagation/kernel_kinds.h"

#include <iostream>

#include "core/parameter.h"
#include "core/progress.h"
#include "input/network.h"
#include "propagation/chebyshev_kernel.h"

bool compute_kernel(const PPI& network, const Kernel_description& described, Kernel_matrix& kernel,
                    Kernel_method method) {
  switch (described.kind) {
    case Kernel_kind::diffusion:
      return compute_diffusion_kernel(network, described.parameter, kernel, method);
  }
  // Reached only by a kind without a case; diff_kern_calc then throws just as when the computation
  // itself returns false.
  return false;
}

Kernel_plan plan_kernel(const PPI& network, const Kernel_description& described, Kernel_method requested,
                        bool kernel_held) {
  switch (described.kind) {
    case Kernel_kind::diffusion:
      return plan_diffusion_kernel(network, described.parameter, requested, kernel_held);
  }
  return {};
}

std::unique_ptr<Kernel_row_computer> kernel_rows(const PPI& network, const Kernel_description& described) {
  switch (described.kind) {
    case Kernel_kind::diffusion:
      return diffusion_kernel_rows(network, described.parameter);
  }
  return nullptr;
}

bool kernel_rows_usable(const PPI& network, const Kernel_description& described) {
  switch (described.kind) {
    case Kernel_kind::diffusion:
      // Makes only the plan, no rows: a plan of 0 terms answers false, 1 or more true.
      return plan_chebyshev_kernel(graph_of(network), described.parameter).terms > 0;
  }
  return false;
}

std::uint64_t kernel_rows_scratch_bytes(const Kernel_description& described, std::size_t n) {
  switch (described.kind) {
    case Kernel_kind::diffusion:
      return Chebyshev_rows::scratch_bytes(n);
  }
  return 0;
}

void PPI::diff_kern_calc(Kernel_matrix& kernel, Gene_list&, const Parameter& parameters, Kernel_method method) {
  say_kernel_step_starts();
  bool computed = false;
  {
    // Scoped so that the display is destroyed before "done!" is printed or the exception thrown.
    Progress progress("diffusion kernel");
    computed = compute_kernel(*this, parameters.kernel(), kernel, method);
  }
  if (!computed) throw kernel_not_computed();
  std::cout << "done!\n";
  std::cout.flush();
}
