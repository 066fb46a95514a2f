#pragma once
// The -P thresholds dealt out to the ranks: threshold t to rank t % R. Rank 0 sends the
// candidate lists, the merge order and the seed flags; every rank runs its thresholds and
// the blocks of lines come back to rank 0, which writes them in threshold order, as one
// process does.
#include <string>
#include <string_view>
#include <vector>

#include "clustering/candidates.h"
#include "clustering/merge_order.h"
#include "clustering/scan.h"
#include "core/ranks.h"

void pack_candidate_lists(const Candidate_lists& lists, std::string& out);
bool unpack_candidate_lists(std::string_view bytes, std::size_t& at, Candidate_lists& lists);

// Every rank's blocks (rank r's are those of thresholds r, r + R, ..., each as its length and
// its bytes) in threshold order; false when they do not add up to count blocks.
bool blocks_in_threshold_order(const std::vector<std::string>& shares, std::size_t count,
                               std::vector<std::string_view>& blocks);

// Rank 0: scan_all over candidate lists (the kernel never held whole), its thresholds dealt
// out to the ranks; the same blocks, in the same order, as one process writes. On one rank
// scan_all itself.
void scan_on_ranks(Ranks& ranks, const Merge_layout& layout, const Candidate_lists& candidates,
                   const std::vector<char>& is_seed, const std::vector<double>& thresholds, const Block_writer& write);

// A follower, given the task's bytes after the tag: runs its thresholds and joins the exchange.
void serve_scan(Ranks& ranks, std::string_view task);
