/*
 * Carries rank 0's decisions to the other ranks as broadcast byte strings. Rank 0 sends a plan,
 * and the network text after it when the kernel is to be joined; each follower decodes the plan,
 * does its share of the kernel if asked, then loops on further tasks until one says done. Both
 * sides must make the same broadcasts in the same order, since a follower interprets a message
 * only by its place in that sequence and its first byte.
 */
#include "run/ranked_run.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "input/network.h"
#include "propagation/kernel_blocks.h"
#include "propagation/kernel_kinds.h"
#include "kernel_paths/shared_kernel.h"
#include "statistics/shared_permutations.h"
#include "kernel_paths/shared_rows.h"
#include "clustering/shared_scan.h"

namespace {

// The step goes first so that a follower can also read this message as a task, whose first byte
// selects the work. The field order must match the reads in follow_rank_zero.
std::string encode(Rank_task step, const Rank_plan& plan) {
  std::string bytes;
  append_bytes(bytes, &step, 1);
  const auto kind = static_cast<std::uint8_t>(plan.kernel.kind);
  append_bytes(bytes, &kind, 1);
  append_bytes(bytes, &plan.kernel.parameter, 1);
  const std::uint64_t block_rows = plan.block_rows;
  append_bytes(bytes, &block_rows, 1);
  const auto format = static_cast<std::uint8_t>(plan.kernel_format);
  append_bytes(bytes, &format, 1);
  // The path goes last without a length: the reader takes whatever bytes remain.
  bytes += plan.kernel_path;
  return bytes;
}

}  // namespace

void send_rank_plan(Ranks& ranks, const Rank_plan& plan, const std::string& network_text) {
  if (ranks.size() == 1) return;
  std::string bytes = encode(plan.join_kernel ? Rank_task::join_kernel : Rank_task::wait, plan);
  ranks.broadcast(bytes);
  if (!plan.join_kernel) return;
  // A copy, because broadcast takes a string it may fill, as it does on the followers.
  std::string text = network_text;
  ranks.broadcast(text);
}

void finish_ranks(Ranks& ranks) {
  if (ranks.size() == 1) return;
  // Read as the plan by followers that never got one, as the next task by the others.
  std::string bytes = encode(Rank_task::done, {});
  ranks.broadcast(bytes);
}

// With a wait plan, rows stays null and kept empty, yet the follower still serves tasks: a plan of
// wait and then done takes two broadcasts, while done in place of the plan takes one.
int follow_rank_zero(Ranks& ranks) {
  std::string bytes;
  ranks.broadcast(bytes);
  std::size_t at = 0;
  Rank_task step = Rank_task::done;
  Rank_plan plan;
  std::uint64_t block_rows = 0;
  take_bytes(bytes, at, &step, 1);
  std::uint8_t kind = 0;
  take_bytes(bytes, at, &kind, 1);
  plan.kernel.kind = static_cast<Kernel_kind>(kind);
  take_bytes(bytes, at, &plan.kernel.parameter, 1);
  take_bytes(bytes, at, &block_rows, 1);
  std::uint8_t format = 0;
  take_bytes(bytes, at, &format, 1);
  plan.kernel_format = static_cast<Kernel_file_format>(format);
  plan.block_rows = static_cast<std::size_t>(block_rows);
  plan.kernel_path = bytes.substr(std::min(at, bytes.size()));
  if (step == Rank_task::done) return 0;
  // Kept for the tasks that compute the rows again (the expansion reads the network's storage).
  PPI network;
  // Declared after network, so it is destroyed before the storage it reads.
  std::unique_ptr<Kernel_row_computer> rows;
  std::optional<Kept_rows> kept;  // this rank's blocks, when rank 0 keeps the rows
  if (step == Rank_task::join_kernel) {
    std::string text;
    ranks.broadcast(text);
    {
      std::istringstream in(std::move(text));
      network = PPI(in);
    }
    network.ppi_filter();
    rows = kernel_rows(network, plan.kernel);
    compute_kernel_shared(ranks, *rows, network, plan.kernel_path, plan.block_rows, {}, plan.kernel_format, &kept);
  }
  // Rank 0 goes on, handing out tasks; a failure there ends the job, success says done.
  for (;;) {
    std::string task;
    ranks.broadcast(task);
    // An empty message counts as done, which also keeps task[0] and substr(1) within bounds.
    const auto next = task.empty() ? Rank_task::done : static_cast<Rank_task>(task[0]);
    if (next == Rank_task::done) return 0;
    if (next == Rank_task::permutations)
      serve_permutations(ranks, std::string_view(task).substr(1));
    else if (next == Rank_task::scan)
      serve_scan(ranks, std::string_view(task).substr(1));
    else if (next == Rank_task::rows)
      serve_rows(ranks, std::string_view(task).substr(1), rows.get(), kept ? &*kept : nullptr);
    else
      throw std::runtime_error("a rank received a task it does not know");
  }
}
