#pragma once
// The module bookkeeping of one clustering pass, shared by the clustering step and the scan
// runs. Genes are named by their merge position. Modules live in slots: a merge pours the
// smaller hit modules into the slot of the largest one, which then takes the new module
// number, so a gene moves O(log n) times at most. Module numbers are the caller's to give.
//
// A pass on one object runs on one thread; separate objects are independent.
#include <cstdint>
#include <map>
#include <set>
#include <vector>

class Module_slots {
 public:
  // n: the genes of the pass. track_sizes keeps modules indexed by size, which
  // second_largest_below needs (the scan); the clustering step does without.
  Module_slots(std::size_t n, bool track_sizes);

  // Replaces hits with the distinct slots of the placed genes p < i whose entry row[p]
  // reaches x, in the order of their first hit. row holds gene i's entries K(gene i, gene p)
  // for p = 0 .. i-1 in merge order; a NaN entry never reaches x.
  void collect_hits(const double* row, std::uint32_t i, double x, std::vector<std::uint32_t>& hits);

  // The same from gene i's candidate entries (positions p ascending), every one a hit.
  void collect_hits(const std::uint32_t* position, std::size_t count, std::uint32_t i,
                    std::vector<std::uint32_t>& hits);

  // The same where an entry is a hit when its level exceeds rank (see Candidate_lists).
  void collect_hits(const std::uint32_t* position, const std::uint8_t* level, std::size_t count, std::uint32_t i,
                    std::size_t rank, std::vector<std::uint32_t>& hits);

  // Gene p founds a module numbered `number`; returns its slot.
  std::uint32_t found(std::uint32_t p, int number, bool seed);

  // Gene p joins the module in slot.
  void join(std::uint32_t slot, std::uint32_t p, bool seed);

  // Gene p merges the modules of the hit slots (two or more) into one numbered `number`;
  // returns the slot that holds it.
  std::uint32_t merge(const std::vector<std::uint32_t>& hits, std::uint32_t p, int number, bool seed);

  int size(std::uint32_t slot) const { return size_[slot]; }
  int seeds(std::uint32_t slot) const { return seeds_[slot]; }
  int number(std::uint32_t slot) const { return number_[slot]; }
  // Whether a module of this number exists now (not absorbed by a merge).
  bool exists(int number) const;
  // Module number of gene p, 0 when p has not been placed.
  int module_of(std::uint32_t p) const { return slot_of_[p] == unplaced ? 0 : number_[slot_of_[p]]; }

  // The module of greatest size strictly below limit, the lowest number among equal sizes;
  // false when every module has at least limit genes. Needs track_sizes.
  bool second_largest_below(int limit, int& number, int& size, int& seeds) const;

 private:
  static constexpr std::uint32_t unplaced = 0xffffffffu;

  void note_hit(std::uint32_t p, std::uint32_t i, std::vector<std::uint32_t>& hits) {
    const std::uint32_t slot = slot_of_[p];
    if (mark_[slot] != i) {
      mark_[slot] = i;
      hits.push_back(slot);
    }
  }
  void index_size(std::uint32_t slot);
  void unindex_size(std::uint32_t slot);

  bool track_sizes_;
  std::vector<std::uint32_t> slot_of_;  // merge position -> slot
  std::vector<std::uint32_t> mark_;     // slot -> the last gene whose hits included it
  std::vector<int> size_, seeds_, number_;
  std::vector<std::vector<std::uint32_t>> members_;
  std::vector<std::uint32_t> slot_of_number_;  // module number -> slot, while it exists
  std::map<int, std::set<int>> by_size_;       // size -> numbers of the modules of that size
  std::uint32_t slots_ = 0;
};
