#include "statistics/gene_set_enrichment.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "statistics/enrichment.h"
#include "core/parallel.h"
#include "core/stop.h"
#include "core/test_hook.h"
#include "files/number.h"

namespace {

constexpr std::uint32_t outside = ~std::uint32_t{0};
// Sizes below 2^21 pack three to a 64-bit key.
constexpr std::uint64_t key_limit = std::uint64_t{1} << 21;

// One enumerated test: a module (by position) and a kept set that share at least one gene.
struct Overlap {
  std::uint32_t module = 0;  // position in the modules given
  std::uint32_t set = 0;     // index into the sets given
  std::uint32_t overlap = 0;
  double p = 1;
};

}  // namespace

Gene_set_enrichment gene_set_enrichment(const std::vector<Module_members>& modules, const std::vector<Gene_set>& sets,
                                        const std::vector<std::string>& network_genes, std::uint64_t min_size,
                                        std::uint64_t max_size, double max_q) {
  // A set without network genes can never overlap a module; kept, it would only dilute q.
  if (min_size == 0 || min_size > max_size)
    throw std::invalid_argument("gene_set_enrichment: set sizes must satisfy 1 <= min_size <= max_size");
  test_signal_point("gene-set enrichment");
  Gene_set_enrichment result;
  result.sets = sets.size();

  std::unordered_map<std::string_view, std::uint32_t> index;
  index.reserve(network_genes.size());
  for (std::size_t g = 0; g < network_genes.size(); ++g)
    index.emplace(network_genes[g], static_cast<std::uint32_t>(g));
  const auto index_of = [&](std::string_view name) {
    const auto found = index.find(name);
    return found == index.end() ? outside : found->second;
  };

  // Each set's network genes, in ascending index order for the membership tests below; the
  // universe is every network gene some set holds.
  std::vector<std::vector<std::uint32_t>> members(sets.size());
  std::vector<std::uint8_t> in_universe(network_genes.size(), 0);
  std::unordered_set<std::string_view> outside_names;  // the genes named that the network lacks
  for (std::size_t s = 0; s < sets.size(); ++s) {
    if (s % 4096 == 0) throw_if_stop_requested();
    for (const auto& gene : sets[s].genes) {
      const std::uint32_t g = index_of(gene);
      if (g == outside) {
        outside_names.insert(gene);
        continue;
      }
      members[s].push_back(g);
      in_universe[g] = 1;
    }
    std::sort(members[s].begin(), members[s].end());
    // A set given with a gene twice (not through the reader) still counts it once.
    members[s].erase(std::unique(members[s].begin(), members[s].end()), members[s].end());
    result.sets_without_network_genes += members[s].empty();
  }
  for (auto flag : in_universe) result.universe += flag;
  result.set_genes_outside_network = outside_names.size();
  result.set_genes = result.universe + outside_names.size();

  // The kept sets of each gene, gene by gene in one array (compressed rows).
  std::vector<std::size_t> start(network_genes.size() + 1, 0);
  std::vector<std::uint8_t> kept(sets.size(), 0);
  for (std::size_t s = 0; s < sets.size(); ++s) {
    kept[s] = members[s].size() >= min_size && members[s].size() <= max_size;
    result.sets_kept += kept[s];
    if (kept[s])
      for (auto g : members[s]) ++start[g + 1];
  }
  for (std::size_t g = 0; g < network_genes.size(); ++g) start[g + 1] += start[g];
  std::vector<std::uint32_t> sets_of(start.back());
  {
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (std::size_t s = 0; s < sets.size(); ++s)
      if (kept[s])
        for (auto g : members[s]) sets_of[fill[g]++] = static_cast<std::uint32_t>(s);
  }

  // Each module's genes in the universe, in its own order.
  std::vector<std::vector<std::uint32_t>> module_genes(modules.size());
  std::vector<std::size_t> last_module(network_genes.size(), modules.size());  // a gene named twice counts once
  for (std::size_t m = 0; m < modules.size(); ++m) {
    for (const auto& gene : modules[m].genes) {
      const std::uint32_t g = index_of(gene);
      if (g == outside || !in_universe[g] || last_module[g] == m) continue;
      last_module[g] = m;
      module_genes[m].push_back(g);
    }
    result.modules_tested += !module_genes[m].empty();
  }
  result.tests = result.modules_tested * result.sets_kept;

  // The overlaps that exist, module by module. A module's list does not depend on the thread
  // that built it, and the lists join in module order, so nothing depends on the thread count.
  std::vector<std::vector<Overlap>> found(modules.size());
  const auto module_count = static_cast<long long>(modules.size());
  // The first exception comes out after the region. The other modules' work goes on, and is
  // dropped with the results.
  Exception_capture capture;
#pragma omp parallel
  {
    std::vector<std::uint32_t> count;
    std::vector<std::uint32_t> touched;
    // Most tests share their (set size, module size, overlap) with others, and the exact tail
    // walks the whole support: each triple is computed once per thread, to the same value.
    std::unordered_map<std::uint64_t, double> p_of;
    capture.run([&] { count.assign(sets.size(), 0); });
#pragma omp for schedule(dynamic, 16)
    for (long long mm = 0; mm < module_count; ++mm) {
      if (count.size() != sets.size() || stop_requested()) continue;
      const auto m = static_cast<std::size_t>(mm);
      const auto& genes = module_genes[m];
      touched.clear();
      capture.run([&] {
        for (auto g : genes)
          for (std::size_t e = start[g]; e < start[g + 1]; ++e)
            if (count[sets_of[e]]++ == 0) touched.push_back(sets_of[e]);
        auto& list = found[m];
        list.reserve(touched.size());
        for (auto s : touched) {
          const std::uint64_t K = members[s].size(), drawn = genes.size(), x = count[s];
          double p = 0;
          if (K < key_limit && drawn < key_limit && x < key_limit) {
            const auto [at, fresh] = p_of.try_emplace((K << 42) | (drawn << 21) | x, 0.0);
            if (fresh) at->second = hypergeometric_upper_tail(result.universe, K, drawn, x);
            p = at->second;
          } else {
            p = hypergeometric_upper_tail(result.universe, K, drawn, x);
          }
          list.push_back({static_cast<std::uint32_t>(m), s, count[s], p});
        }
      });
      for (auto s : touched) count[s] = 0;
    }
  }
  capture.rethrow();
  throw_if_stop_requested();

  std::vector<Overlap> overlaps;
  for (auto& list : found) overlaps.insert(overlaps.end(), list.begin(), list.end());
  found.clear();
  std::vector<double> p(overlaps.size());
  for (std::size_t i = 0; i < overlaps.size(); ++i) p[i] = overlaps[i].p;
  const std::vector<double> q = benjamini_hochberg(p, result.tests);

  for (std::size_t i = 0; i < overlaps.size(); ++i) {
    if (!(q[i] <= max_q)) continue;
    const Overlap& o = overlaps[i];
    Gene_set_hit hit;
    hit.module = modules[o.module].module;
    hit.set = o.set;
    hit.module_genes = module_genes[o.module].size();
    hit.set_genes = members[o.set].size();
    hit.overlap = o.overlap;
    hit.expected_overlap = expected_seeds(result.universe, hit.set_genes, hit.module_genes);
    hit.fold_enrichment = static_cast<double>(hit.overlap) / hit.expected_overlap;
    hit.p = o.p;
    hit.q = q[i];
    // The module's universe genes are in its own order; overlapping genes are among them.
    const auto& set_members = members[o.set];
    for (auto g : module_genes[o.module])
      if (std::binary_search(set_members.begin(), set_members.end(), g)) hit.overlap_genes.push_back(network_genes[g]);
    result.hits.push_back(std::move(hit));
  }

  // Module order as given, then p, then set name: never the order of the sets in the file.
  // p below the double range is 0 for several sets; their logs still rank them.
  std::vector<std::size_t> position;
  {
    std::unordered_map<int, std::size_t> module_position;
    for (std::size_t m = 0; m < modules.size(); ++m) module_position.emplace(modules[m].module, m);
    for (const auto& hit : result.hits) position.push_back(module_position.at(hit.module));
  }
  std::vector<double> log_p(result.hits.size(), 0);
  for (std::size_t h = 0; h < result.hits.size(); ++h) {
    if (h % 4096 == 0) throw_if_stop_requested();
    const auto& hit = result.hits[h];
    if (hit.p == 0)
      log_p[h] = log_hypergeometric_upper_tail(result.universe, hit.set_genes, hit.module_genes, hit.overlap);
  }
  std::vector<std::size_t> order(result.hits.size());
  for (std::size_t h = 0; h < order.size(); ++h) order[h] = h;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const auto& x = result.hits[a];
    const auto& y = result.hits[b];
    if (position[a] != position[b]) return position[a] < position[b];
    if (x.p != y.p) return x.p < y.p;
    if (log_p[a] != log_p[b]) return log_p[a] < log_p[b];
    return sets[x.set].name < sets[y.set].name;
  });
  std::vector<Gene_set_hit> sorted;
  sorted.reserve(order.size());
  for (auto h : order) sorted.push_back(std::move(result.hits[h]));
  result.hits = std::move(sorted);
  return result;
}

