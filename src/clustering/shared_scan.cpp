/*
 * Splits a scan's thresholds over the ranks and puts the resulting blocks of text back in
 * threshold order. scan_on_ranks packs the whole task into one string and broadcasts it; a
 * follower unpacks it in serve_scan, and both sides then meet in run_share, which scans the local
 * thresholds and passes the blocks to rank 0. The pack and unpack functions come in pairs that
 * must agree on field order and element types, since the bytes carry no field names.
 */
#include "clustering/shared_scan.h"

#include <cstdint>
#include <stdexcept>


void pack_candidate_lists(const Candidate_lists& lists, std::string& out) {
  pack_vector(lists.thresholds, out);
  const std::uint64_t rows = lists.rows;
  append_bytes(out, &rows, 1);
  // Offsets are running totals of the row counts, with one entry more than there are rows: rows of
  // 3, 0 and 2 entries give 0, 3, 3, 5.
  std::vector<std::uint64_t> offsets{0};
  bool levels = false;
  for (std::size_t i = 0; i < lists.rows; ++i) {
    const auto row = lists.row(i);
    offsets.push_back(offsets.back() + row.count);
    levels = levels || row.level != nullptr;
  }
  pack_vector(offsets, out);
  for (std::size_t i = 0; i < lists.rows; ++i) {
    const auto row = lists.row(i);
    append_bytes(out, row.position, row.count);
  }
  const std::uint8_t has_levels = levels ? 1 : 0;
  append_bytes(out, &has_levels, 1);
  if (levels)
    for (std::size_t i = 0; i < lists.rows; ++i) {
      const auto row = lists.row(i);
      // The reader expects either no levels or one per entry, so a mixture cannot be written; an
      // empty row may lack its level pointer because it adds no bytes.
      if (row.count && !row.level) throw std::logic_error("candidate lists with levels on some rows only");
      append_bytes(out, row.level, row.count);
    }
}

// Advances at past what it reads. On false, lists may be partly filled and at may have moved, so
// the caller must give up on both.
bool unpack_candidate_lists(std::string_view bytes, std::size_t& at, Candidate_lists& lists) {
  lists = Candidate_lists{};
  std::uint64_t rows = 0;
  std::vector<std::uint64_t> offsets;
  std::uint8_t has_levels = 0;
  if (!unpack_vector(bytes, at, lists.thresholds) || !take_bytes(bytes, at, &rows, 1) ||
      !unpack_vector(bytes, at, offsets) || offsets.size() != rows + 1 || offsets.front() != 0)
    return false;
  for (std::size_t i = 0; i < rows; ++i)
    if (offsets[i + 1] < offsets[i]) return false;
  const std::uint64_t entries = offsets.back();
  // Checked before the resize, so a damaged count cannot ask for a huge allocation; dividing the
  // remaining bytes avoids the overflow that multiplying entries could cause.
  if (entries > (bytes.size() - at) / sizeof(std::uint32_t)) return false;
  lists.rows = static_cast<std::size_t>(rows);
  lists.offsets.assign(offsets.begin(), offsets.end());
  lists.position.resize(static_cast<std::size_t>(entries));
  if (!take_bytes(bytes, at, lists.position.data(), lists.position.size()) || !take_bytes(bytes, at, &has_levels, 1))
    return false;
  if (has_levels) {
    lists.level.resize(static_cast<std::size_t>(entries));
    if (!take_bytes(bytes, at, lists.level.data(), lists.level.size())) return false;
  }
  return true;
}

namespace {

void pack_layout(const Merge_layout& layout, std::string& out) {
  pack_vector(layout.gene, out);
  const std::uint64_t names = layout.names.size();
  append_bytes(out, &names, 1);
  for (const auto& name : layout.names) {
    const std::uint64_t length = name.size();
    append_bytes(out, &length, 1);
    out += name;
  }
}

bool unpack_layout(std::string_view bytes, std::size_t& at, Merge_layout& layout) {
  std::uint64_t names = 0;
  // Each name needs at least its length field, so more names than remaining bytes cannot be right;
  // this bounds the resize below.
  if (!unpack_vector(bytes, at, layout.gene) || !take_bytes(bytes, at, &names, 1) || names > bytes.size() - at)
    return false;
  layout.names.resize(static_cast<std::size_t>(names));
  for (auto& name : layout.names) {
    std::uint64_t length = 0;
    if (!take_bytes(bytes, at, &length, 1) || length > bytes.size() - at) return false;
    name.assign(bytes.data() + at, static_cast<std::size_t>(length));
    at += static_cast<std::size_t>(length);
  }
  return true;
}

// Runs this rank's thresholds; rank 0 gets every rank's blocks, by rank (the others nothing).
std::vector<std::string> run_share(Ranks& ranks, const Merge_layout& layout, const Candidate_lists& candidates,
                                   const std::vector<char>& is_seed, const std::vector<double>& thresholds) {
  const auto me = static_cast<std::size_t>(ranks.rank()), parts = static_cast<std::size_t>(ranks.size());
  std::vector<double> mine;
  // With 5 thresholds on 2 ranks, rank 0 takes indices 0, 2, 4 and rank 1 takes 1, 3.
  // blocks_in_threshold_order relies on this same dealing.
  for (std::size_t t = me; t < thresholds.size(); t += parts) mine.push_back(thresholds[t]);
  std::string blocks;
  scan_all(candidates, layout, is_seed, mine, [&blocks](std::string_view block) {
    const std::uint64_t length = block.size();
    append_bytes(blocks, &length, 1);
    blocks.append(block);
  });
  // Only rank 0 writes them: each rank hands its blocks to rank 0 alone, which halves what
  // moves against gathering them everywhere (tens of MB at 10,000 genes).
  std::vector<std::string> shares(parts);
  // Every rank makes the same calls in the same order; the buffer is the receiving slot on rank 0
  // and the rank's own blocks elsewhere.
  for (std::size_t r = 1; r < parts; ++r) ranks.pass(static_cast<int>(r), 0, me == 0 ? shares[r] : blocks);
  if (me == 0) shares[0] = std::move(blocks);
  return shares;
}

}  // namespace

// The views point into shares, which must therefore outlive blocks and stay unchanged. shares must
// not be empty when count is above zero.
bool blocks_in_threshold_order(const std::vector<std::string>& shares, std::size_t count,
                               std::vector<std::string_view>& blocks) {
  blocks.clear();
  std::vector<std::size_t> at(shares.size(), 0);
  for (std::size_t t = 0; t < count; ++t) {
    const std::size_t r = t % shares.size();
    std::uint64_t length = 0;
    if (!take_bytes(shares[r], at[r], &length, 1) || length > shares[r].size() - at[r]) return false;
    blocks.emplace_back(shares[r].data() + at[r], static_cast<std::size_t>(length));
    at[r] += static_cast<std::size_t>(length);
  }
  // Bytes left over mean that a rank produced more than one block per threshold dealt to it.
  for (std::size_t r = 0; r < shares.size(); ++r)
    if (at[r] != shares[r].size()) return false;
  return true;
}

void scan_on_ranks(Ranks& ranks, const Merge_layout& layout, const Candidate_lists& candidates,
                   const std::vector<char>& is_seed, const std::vector<double>& thresholds, const Block_writer& write) {
  if (ranks.size() == 1) {
    scan_all(candidates, layout, is_seed, thresholds, write);
    return;
  }
  std::string task(1, static_cast<char>(Rank_task::scan));
  // serve_scan reads these fields in exactly this order, after the tag byte; a change here needs
  // the same change there.
  pack_vector(thresholds, task);
  pack_vector(is_seed, task);
  pack_layout(layout, task);
  pack_candidate_lists(candidates, task);
  ranks.broadcast(task);
  const std::vector<std::string> shares = run_share(ranks, layout, candidates, is_seed, thresholds);
  std::vector<std::string_view> blocks;
  if (!blocks_in_threshold_order(shares, thresholds.size(), blocks))
    throw std::runtime_error("the ranks' scan blocks did not add up");
  for (const auto block : blocks) write(block);
}

void serve_scan(Ranks& ranks, std::string_view task) {
  std::size_t at = 0;
  std::vector<double> thresholds;
  std::vector<char> is_seed;
  Merge_layout layout;
  Candidate_lists candidates;
  // The position must end exactly at the task's end, so trailing bytes are refused as well as
  // missing ones.
  if (!unpack_vector(task, at, thresholds) || !unpack_vector(task, at, is_seed) || !unpack_layout(task, at, layout) ||
      !unpack_candidate_lists(task, at, candidates) || at != task.size())
    throw std::runtime_error("a rank received a scan task it cannot read");
  run_share(ranks, layout, candidates, is_seed, thresholds);
}
