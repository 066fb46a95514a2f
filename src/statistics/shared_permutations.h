#pragma once
// The permutations of --permutations dealt out to the ranks: permutation k to rank k % R,
// each drawing from its own (seed, k) stream as one process does, so no result depends on R.
// Rank 0 sends what they need (the lists by gene, the network's edges, the shuffle's setup),
// every rank runs its share, and the rows come back to every rank in permutation order.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "clustering/candidates.h"
#include "statistics/significance.h"
#include "core/ranks.h"
#include "input/network.h"

// The bytes of the lists, the network and the rest, and back; unpack_* return false for bytes
// that are not such a packing.
void pack_gene_lists(const Gene_lists& lists, std::string& out);
bool unpack_gene_lists(std::string_view bytes, std::size_t& at, Gene_lists& lists);
void pack_network(const PPI& network, std::string& out);
bool unpack_network(std::string_view bytes, std::size_t& at, PPI& network);
void pack_setup(const Permutation_setup& setup, std::string& out);
bool unpack_setup(std::string_view bytes, std::size_t& at, Permutation_setup& setup);

// Every rank's rows (rank r's rows are its permutations r, r + R, ...) interleaved into all
// count permutations' rows of width values, in permutation order. Empty when the sizes do not
// match.
std::vector<double> interleave_shares(const std::vector<std::string>& shares, std::size_t width, std::uint64_t count);

// Rank 0: permutation_log_p_all_at from lists by gene, the permutations dealt out to the
// ranks; the same rows as one process gives. On one rank permutation_log_p_all_at itself.
std::vector<double> permutations_on_ranks(Ranks& ranks, const Gene_lists& lists, const PPI& network,
                                          const Permutation_setup& setup, const std::vector<double>& thresholds,
                                          std::uint64_t count, const std::function<void(double)>& done);

// A follower, given the task's bytes after the tag: runs its share and joins the exchange.
void serve_permutations(Ranks& ranks, std::string_view task);
