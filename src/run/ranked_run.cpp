#include "run/ranked_run.h"

#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "input/network.h"
#include "propagation/chebyshev_kernel.h"
#include "run/shared_kernel.h"
#include "run/shared_permutations.h"
#include "run/shared_rows.h"
#include "run/shared_scan.h"

namespace {

bool plan_sent = false;

// The first byte of every word rank 0 sends: the plan, then tasks, then done.
enum class Step : std::uint8_t { done, wait, join_kernel, permutations, scan, rows };

std::string encode(Step step, const Rank_plan& plan) {
  std::string bytes;
  append_bytes(bytes, &step, 1);
  append_bytes(bytes, &plan.beta, 1);
  const std::uint64_t block_rows = plan.block_rows;
  append_bytes(bytes, &block_rows, 1);
  bytes += plan.kernel_path;
  return bytes;
}

Sparse_graph_view graph_of(const PPI& network) {
  return {network.size(), network.adjacency.offsets.data(), network.adjacency.neighbours.data(),
          network.co_express.data()};
}

}  // namespace

void send_rank_plan(Ranks& ranks, const Rank_plan& plan, const std::string& network_text) {
  if (ranks.size() == 1 || plan_sent) return;
  plan_sent = true;
  share_permutations(ranks, static_cast<char>(Step::permutations));
  share_scan(ranks, static_cast<char>(Step::scan));
  share_rows(ranks, static_cast<char>(Step::rows));
  std::string bytes = encode(plan.join_kernel ? Step::join_kernel : Step::wait, plan);
  ranks.broadcast(bytes);
  if (!plan.join_kernel) return;
  std::string text = network_text;
  ranks.broadcast(text);
}

void finish_ranks(Ranks& ranks) {
  if (ranks.size() == 1) return;
  std::string bytes = encode(Step::done, {});
  if (!plan_sent) {
    plan_sent = true;
    ranks.broadcast(bytes);
    return;
  }
  ranks.broadcast(bytes);
}

int follow_rank_zero(Ranks& ranks) {
  std::string bytes;
  ranks.broadcast(bytes);
  std::size_t at = 0;
  Step step = Step::done;
  Rank_plan plan;
  std::uint64_t block_rows = 0;
  take_bytes(bytes, at, &step, 1);
  take_bytes(bytes, at, &plan.beta, 1);
  take_bytes(bytes, at, &block_rows, 1);
  plan.block_rows = static_cast<std::size_t>(block_rows);
  plan.kernel_path = bytes.substr(std::min(at, bytes.size()));
  if (step == Step::done) return 0;
  // Kept for the tasks that compute the rows again (the expansion reads the network's storage).
  PPI network;
  std::unique_ptr<Chebyshev_rows> rows;
  if (step == Step::join_kernel) {
    std::string text;
    ranks.broadcast(text);
    {
      std::istringstream in(std::move(text));
      network = PPI(in);
    }
    network.ppi_filter();
    rows = std::make_unique<Chebyshev_rows>(graph_of(network), plan.beta);
    compute_kernel_shared(ranks, *rows, network, plan.kernel_path, plan.block_rows, {});
  }
  // Rank 0 goes on, handing out tasks; a failure there ends the job, success says done.
  for (;;) {
    std::string task;
    ranks.broadcast(task);
    const auto next = task.empty() ? Step::done : static_cast<Step>(task[0]);
    if (next == Step::done) return 0;
    if (next == Step::permutations)
      serve_permutations(ranks, std::string_view(task).substr(1));
    else if (next == Step::scan)
      serve_scan(ranks, std::string_view(task).substr(1));
    else if (next == Step::rows)
      serve_rows(ranks, std::string_view(task).substr(1), rows.get());
    else
      throw std::runtime_error("a rank received a task it does not know");
  }
}
