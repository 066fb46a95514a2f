/*
 * Flattens the inputs of a permutation run into one byte string, sends it to the other ranks, and
 * merges the rows they compute. The sending rank packs count, thresholds, setup, network and lists
 * behind a tag byte and broadcasts them; a follower unpacks them in that same order. Both then go
 * through run_share, where each rank computes its part and joins the gather. Each unpack function
 * moves the shared cursor `at` past what it read, so a change to a pack function needs the same
 * change in its counterpart.
 */
#include "statistics/shared_permutations.h"

#include <stdexcept>


// Writes the rows end to end without separators; row_length goes first because it alone tells the
// reader where each row ends.
void pack_gene_lists(const Gene_lists& lists, std::string& out) {
  append_bytes(out, &lists.threshold, 1);
  pack_vector(lists.thresholds, out);
  pack_vector(lists.row_length, out);
  const bool levels = !lists.row_level.empty();
  // The flag tells the reader whether level rows follow the column rows.
  const std::uint8_t has_levels = levels ? 1 : 0;
  append_bytes(out, &has_levels, 1);
  for (std::size_t i = 0; i < lists.row_length.size(); ++i) append_bytes(out, lists.row_column[i], lists.row_length[i]);
  if (levels)
    for (std::size_t i = 0; i < lists.row_length.size(); ++i) append_bytes(out, lists.row_level[i], lists.row_length[i]);
}

bool unpack_gene_lists(std::string_view bytes, std::size_t& at, Gene_lists& lists) {
  lists = Gene_lists{};
  std::uint8_t has_levels = 0;
  if (!take_bytes(bytes, at, &lists.threshold, 1) || !unpack_vector(bytes, at, lists.thresholds) ||
      !unpack_vector(bytes, at, lists.row_length) || !take_bytes(bytes, at, &has_levels, 1))
    return false;
  const std::size_t n = lists.row_length.size();
  std::size_t entries = 0;
  for (auto length : lists.row_length) entries += length;
  // Checked before allocating, so a corrupt length cannot ask for more entries than the remaining
  // bytes could hold. Dividing the bytes left avoids an overflow from multiplying entries.
  if (entries > (bytes.size() - at) / sizeof(std::uint32_t)) return false;
  std::vector<std::uint32_t> column(entries);
  if (!take_bytes(bytes, at, column.data(), entries)) return false;
  std::vector<std::uint8_t> level;
  if (has_levels) {
    level.resize(entries);
    if (!take_bytes(bytes, at, level.data(), entries)) return false;
  }
  // Rows of length 0 keep a null pointer.
  lists.row_column.assign(n, nullptr);
  if (has_levels) lists.row_level.assign(n, nullptr);
  // Row lengths 2, 0, 3 put row 0 at offset 0, leave row 1 null and put row 2 at offset 2.
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (lists.row_length[i] > 0) {
      lists.row_column[i] = column.data() + start;
      if (has_levels) lists.row_level[i] = level.data() + start;
    }
    start += lists.row_length[i];
  }
  // The pointers stay valid: moving a vector keeps its storage.
  lists.blocks.push_back(std::move(column));
  if (has_levels) lists.level_blocks.push_back(std::move(level));
  return true;
}

void pack_network(const PPI& network, std::string& out) {
  pack_vector(network.adjacency.offsets, out);
  pack_vector(network.adjacency.neighbours, out);
  pack_vector(network.co_express, out);
  const std::uint64_t genes = network.genes.size();
  append_bytes(out, &genes, 1);
  for (const auto& name : network.genes) {
    // Names carry their length in front, so they may contain any byte.
    const std::uint64_t length = name.size();
    append_bytes(out, &length, 1);
    out += name;
  }
}

bool unpack_network(std::string_view bytes, std::size_t& at, PPI& network) {
  network = PPI{};
  std::uint64_t genes = 0;
  // Each name takes at least its length field, so a gene count above the bytes left is refused
  // before the resize.
  if (!unpack_vector(bytes, at, network.adjacency.offsets) || !unpack_vector(bytes, at, network.adjacency.neighbours) ||
      !unpack_vector(bytes, at, network.co_express) || !take_bytes(bytes, at, &genes, 1) ||
      genes > bytes.size() - at)
    return false;
  network.genes.resize(static_cast<std::size_t>(genes));
  for (auto& name : network.genes) {
    std::uint64_t length = 0;
    if (!take_bytes(bytes, at, &length, 1) || length > bytes.size() - at) return false;
    name.assign(bytes.data() + at, static_cast<std::size_t>(length));
    at += static_cast<std::size_t>(length);
  }
  // The size test comes first: it guarantees at least one offset, which back() needs.
  return network.adjacency.offsets.size() == network.genes.size() + 1 &&
         network.adjacency.offsets.back() == network.adjacency.neighbours.size() &&
         network.co_express.size() == network.adjacency.neighbours.size();
}

void pack_setup(const Permutation_setup& setup, std::string& out) {
  pack_vector(setup.weights, out);
  pack_vector(setup.seed, out);
  pack_vector(setup.bin, out);
  append_bytes(out, &setup.restart_prob, 1);
  append_bytes(out, &setup.threshold, 1);
  append_bytes(out, &setup.size, 1);
  append_bytes(out, &setup.random_seed, 1);
}

bool unpack_setup(std::string_view bytes, std::size_t& at, Permutation_setup& setup) {
  return unpack_vector(bytes, at, setup.weights) && unpack_vector(bytes, at, setup.seed) &&
         unpack_vector(bytes, at, setup.bin) && take_bytes(bytes, at, &setup.restart_prob, 1) &&
         take_bytes(bytes, at, &setup.threshold, 1) && take_bytes(bytes, at, &setup.size, 1) &&
         take_bytes(bytes, at, &setup.random_seed, 1);
}

// With 5 permutations and 2 shares, share 0 supplies rows 0, 2, 4 and share 1 rows 1, 3. Needs at
// least one share when count is above 0, as the share is picked by k % parts.
std::vector<double> interleave_shares(const std::vector<std::string>& shares, std::size_t width, std::uint64_t count) {
  const std::uint64_t parts = shares.size();
  std::vector<double> all(static_cast<std::size_t>(count) * width);
  // One read position per share, since each share's rows are taken in turn.
  std::vector<std::size_t> at(shares.size(), 0);
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::size_t r = static_cast<std::size_t>(k % parts);
    if (!take_bytes(shares[r], at[r], all.data() + k * width, width)) return {};
  }
  // Bytes left over mean that a share held more rows than its part of count.
  for (std::size_t r = 0; r < shares.size(); ++r)
    if (at[r] != shares[r].size()) return {};
  return all;
}

namespace {

// Runs this rank's share and gathers every rank's.
std::vector<double> run_share(Ranks& ranks, const Gene_lists& lists, const PPI& network, const Permutation_setup& setup,
                              const std::vector<double>& thresholds, std::uint64_t count,
                              const std::function<void(double)>& done) {
  // Rank and size serve as part and parts: with count 5 on 2 ranks, rank 1 computes (5 - 1 + 1) /
  // 2 = 2 rows.
  const std::vector<double> mine =
      permutation_log_p_all_at(lists, network, setup, thresholds, count, done, static_cast<std::uint64_t>(ranks.rank()),
                               static_cast<std::uint64_t>(ranks.size()));
  std::string bytes;
  append_bytes(bytes, mine.data(), mine.size());
  std::vector<double> all = interleave_shares(ranks.all_gather(bytes), thresholds.size(), count);
  // A failed merge comes back empty, which this size test catches whenever rows were expected.
  if (all.size() != count * thresholds.size()) throw std::runtime_error("the ranks' permutations did not add up");
  return all;
}

}  // namespace

std::vector<double> permutations_on_ranks(Ranks& ranks, const Gene_lists& lists, const PPI& network,
                                          const Permutation_setup& setup, const std::vector<double>& thresholds,
                                          std::uint64_t count, const std::function<void(double)>& done) {
  // Nothing is packed or exchanged here; the default part and parts cover all permutations.
  if (ranks.size() == 1) return permutation_log_p_all_at(lists, network, setup, thresholds, count, done);
  std::string task(1, static_cast<char>(Rank_task::permutations));
  append_bytes(task, &count, 1);
  pack_vector(thresholds, task);
  pack_setup(setup, task);
  pack_network(network, task);
  pack_gene_lists(lists, task);
  // Must precede run_share: followers need the task before they can compute and join the gather.
  ranks.broadcast(task);
  // done reports the progress of this rank's own share, not of all ranks.
  return run_share(ranks, lists, network, setup, thresholds, count, done);
}

void serve_permutations(Ranks& ranks, std::string_view task) {
  std::size_t at = 0;
  std::uint64_t count = 0;
  std::vector<double> thresholds;
  Permutation_setup setup;
  PPI network;
  Gene_lists lists;
  // Reads in the order the sender packed. Requiring the cursor to end exactly at the task's end
  // also rejects trailing bytes.
  if (!take_bytes(task, at, &count, 1) || !unpack_vector(task, at, thresholds) || !unpack_setup(task, at, setup) ||
      !unpack_network(task, at, network) || !unpack_gene_lists(task, at, lists) || at != task.size())
    throw std::runtime_error("a rank received a permutation task it cannot read");
  // The merged rows are dropped here; the call matters for this rank's part in the gather. The
  // empty done function means no progress is reported.
  run_share(ranks, lists, network, setup, thresholds, count, {});
}
