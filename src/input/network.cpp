// Reading, filtering and reporting the gene network. The kernel operations of PPI live in
// src/propagation/.
#include "input/network.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <string_view>

#include "files/line_reader.h"
#include "files/fields.h"
#include "core/run_error.h"
#include "core/stop.h"
#include "input/input_file.h"
#include "files/number.h"

namespace {

const char* const format_message = "Wrong format of network file!\n";

// Hash of a gene name, eight bytes at a time; names are short, so this beats std::hash.
std::uint64_t hash_name(std::string_view name) {
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ name.size();
  const char* p = name.data();
  std::size_t left = name.size();
  auto mix = [&h](std::uint64_t word) {
    h = (h ^ word) * 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 31;
  };
  for (; left >= 8; p += 8, left -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    mix(word);
  }
  if (left > 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, left);
    mix(word);
  }
  h *= 0x94d049bb133111ebULL;
  return h ^ (h >> 32);
}

// Gene names seen so far, numbered in order of first appearance. Nearly every lookup is of
// a name already seen, so the table is laid out for that: an open-addressing array of small
// slots kept at most half full, and the names back to back in one arena, each behind its
// length. A hit touches one slot and one arena entry. Names come in as views into the read
// buffer and are copied once, when first seen.
class Name_table {
 public:
  Name_table() : slots_(1024) {}

  std::uint32_t id(std::string_view name) {
    const std::uint64_t hash = hash_name(name);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot slot = slots_[i];
      if (slot.id == empty) return add(name, i);
      if (stored(slot.at) == name) return slot.id;
    }
  }

  std::size_t size() const { return count_; }

  // The names in id order.
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    result.reserve(count_);
    for (std::size_t at = 0; at < arena_.size(); at += sizeof(std::uint32_t) + result.back().size())
      result.emplace_back(stored(at));
    return result;
  }

 private:
  static constexpr std::uint32_t empty = std::numeric_limits<std::uint32_t>::max();
  struct Slot {
    std::uint32_t id = empty;
    std::uint32_t at = 0;  // arena offset of the name's length
  };

  std::string_view stored(std::size_t at) const {
    std::uint32_t length;
    std::memcpy(&length, arena_.data() + at, sizeof length);
    return {arena_.data() + at + sizeof length, length};
  }

  std::uint32_t add(std::string_view name, std::size_t i) {
    const std::size_t at = arena_.size();
    if (count_ >= empty - 1 || name.size() >= empty || at + sizeof(std::uint32_t) + name.size() >= empty)
      throw fail_stderr("The network names more genes than Tavenor can hold.\n");
    const auto length = static_cast<std::uint32_t>(name.size());
    arena_.append(reinterpret_cast<const char*>(&length), sizeof length);
    arena_.append(name);
    const auto id = static_cast<std::uint32_t>(count_++);
    slots_[i] = {id, static_cast<std::uint32_t>(at)};
    if (2 * count_ > slots_.size()) grow();
    return id;
  }

  void grow() {
    std::vector<Slot> old(2 * slots_.size());
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.id == empty) continue;
      std::size_t i = hash_name(stored(slot.at)) & mask;
      while (slots_[i].id != empty) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;  // size a power of two
  std::string arena_;
  std::size_t count_ = 0;
};

struct Edge {
  std::uint32_t a, b;  // a < b once put in gene order
  double weight;
};

// What the file says, before any ordering: gene names numbered by first appearance, and the
// edges between those numbers in file order.
struct Read_network {
  std::vector<std::string> names;
  std::vector<Edge> edges;
};

Read_network read_edges(std::istream& in) {
  if (!in) throw cannot_read(Input_file::network);

  Line_reader reader(in);
  std::string_view line;
  // A file that opened but cannot be read (a directory) gives an empty header, as getline
  // would: the format message names the problem well enough.
  if (!reader.next(line)) line = {};
  const std::size_t columns = count_fields(line, '\t');
  if (columns != 2 && columns != 3) throw fail_stderr(format_message);

  Name_table table;
  Read_network read;
  std::vector<std::string_view> fields;
  while (reader.next(line)) {
    if (reader.line_number() % stop_poll_lines == 0) poll_stop("reading the network");
    // A line too short for the layout (a blank line most often) names no pair: skip it.
    split_fields(line, '\t', fields, columns);
    if (fields.size() < columns) continue;
    if (fields[0] == fields[1]) continue;  // a self-loop adds neither gene
    const std::uint32_t a = table.id(fields[0]);
    const std::uint32_t b = table.id(fields[1]);
    const double weight = columns == 3 ? std::fabs(parse_double(fields[2]).value) : 1.0;
    read.edges.push_back({a, b, weight});
  }
  // A read error after the header would silently cut the network short: stop instead.
  if (in.bad()) throw cannot_read(Input_file::network);
  read.names = table.names();
  return read;
}

// Moves the names into genes in gene order (ascending bytewise: std::string compares as
// unsigned char) and returns each first-appearance number's place in that order.
std::vector<std::uint32_t> number_in_gene_order(std::vector<std::string>& names, std::vector<std::string>& genes) {
  const std::size_t n = names.size();
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t x, std::uint32_t y) { return names[x] < names[y]; });
  std::vector<std::uint32_t> rank(n);
  genes.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    rank[order[i]] = static_cast<std::uint32_t>(i);
    genes[i] = std::move(names[order[i]]);
  }
  return rank;
}

// Renumbers both ends of every edge by rank, the smaller end first.
void put_in_gene_order(std::vector<Edge>& edges, const std::vector<std::uint32_t>& rank) {
  for (Edge& e : edges) {
    const std::uint32_t a = rank[e.a], b = rank[e.b];
    e.a = std::min(a, b);
    e.b = std::max(a, b);
  }
}

// Stable counting sort of edges by key(edge) in [0, buckets).
template <class Key>
void counting_sort(std::vector<Edge>& edges, std::vector<Edge>& scratch, std::size_t buckets, Key key) {
  std::vector<std::size_t> start(buckets + 1, 0);
  for (const Edge& e : edges) ++start[key(e) + 1];
  for (std::size_t i = 1; i <= buckets; ++i) start[i] += start[i - 1];
  scratch.resize(edges.size());
  for (const Edge& e : edges) scratch[start[key(e)]++] = e;
  edges.swap(scratch);
}

// Sorts the edges (ends in gene order, n genes) by (a, b) and keeps one edge a pair. The sort
// keeps file order within a pair, so the first line naming a pair, in either order, is the
// one that fixes its weight.
void drop_repeated_pairs(std::vector<Edge>& edges, std::size_t n) {
  {
    std::vector<Edge> scratch;
    counting_sort(edges, scratch, n, [](const Edge& e) { return e.b; });
    counting_sort(edges, scratch, n, [](const Edge& e) { return e.a; });
  }
  edges.erase(std::unique(edges.begin(), edges.end(),
                          [](const Edge& x, const Edge& y) { return x.a == y.a && x.b == y.b; }),
              edges.end());
}

// Both directions of every edge into the compressed rows. Pairs come in (a, b) order, so row
// r receives its smaller neighbours (pairs (x, r), x ascending) before its larger ones (pairs
// (r, y), y ascending): every row ends up ascending without a further sort.
void build_rows(const std::vector<Edge>& edges, std::size_t n, PPI::Adjacency& adjacency,
                std::vector<double>& co_express) {
  adjacency.offsets.assign(n + 1, 0);
  for (const Edge& e : edges) {
    ++adjacency.offsets[e.a + 1];
    ++adjacency.offsets[e.b + 1];
  }
  for (std::size_t i = 1; i <= n; ++i) adjacency.offsets[i] += adjacency.offsets[i - 1];
  adjacency.neighbours.resize(2 * edges.size());
  co_express.resize(2 * edges.size());
  std::vector<std::size_t> next(adjacency.offsets.begin(), adjacency.offsets.end() - 1);
  for (const Edge& e : edges) {
    std::size_t at = next[e.a]++;
    adjacency.neighbours[at] = e.b;
    co_express[at] = e.weight;
    at = next[e.b]++;
    adjacency.neighbours[at] = e.a;
    co_express[at] = e.weight;
  }
}

}  // namespace

PPI::PPI(std::istream& in) {
  Read_network read = read_edges(in);
  throw_if_stop_requested();
  const std::vector<std::uint32_t> rank = number_in_gene_order(read.names, genes);
  put_in_gene_order(read.edges, rank);
  throw_if_stop_requested();
  drop_repeated_pairs(read.edges, genes.size());
  throw_if_stop_requested();
  build_rows(read.edges, genes.size(), adjacency, co_express);
}

// The reader never yields a gene without neighbours (a self-loop line adds neither gene).
void PPI::ppi_filter() {}

std::ptrdiff_t PPI::index_of(std::string_view name) const {
  const auto it = std::lower_bound(genes.begin(), genes.end(), name,
                                   [](const std::string& gene, std::string_view key) { return gene < key; });
  if (it == genes.end() || *it != name) return -1;
  return it - genes.begin();
}

void PPI::info() const {
  // The edge count is accumulated in 64 bits: a 32-bit sum of neighbour-set sizes would wrap
  // for networks past about a billion adjacency entries and print a wrong count.
  const std::size_t edges = adjacency.neighbours.size() / 2;
  std::cout << "There are " << genes.size() << " genes in the network.\n";
  std::cout << "There are " << edges << " edges in the network!\n";
}
