// The gene-set enrichment step (-C --gene_sets) on its own: 2,000 modules of a 20,000-gene
// network against 10,000 gene sets of median 50 genes.
//
// Inputs from a seeded generator: the network's gene names (read from --network FILE, or
// G00000.. when none is given); modules of 2 + Geometric(0.125) genes (2 to 60, mean about 9)
// cut from the shuffled genes; sets of lognormal size (median 50, sigma 0.8, clipped to 5 ..
// 2,000) drawn at random from the genes, 1% of their names outside the network. The sets are
// written as a GMT file (to --gmt PATH, kept, or a temporary file) and read back as the
// program reads them.
//
// Measured, best of three, wall seconds: reading the GMT file; the enrichment (overlaps,
// p-values, BH over modules x sets, the lines with q <= 0.25); the file text. On 1 and on 2
// OpenMP threads. The figure that counts is read + enrichment + text on 2 threads, against 2 s,
// and against the whole run that bench/gene_set_enrichment.py measures beside it.
//
// The sets are random, so this is also a null: the share of all module x set tests with p at
// most 0.001, 0.01 and 0.05 (at most that much for a calibrated p) and the number of lines
// that pass q <= 0.25 are printed.
//
// Usage: bench_gene_set_enrichment [--network FILE] [--gmt PATH] [--modules 2000] [--sets 10000] [--genes 20000]
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <unistd.h>
#include <string>
#include <vector>

#include "statistics/gene_set_enrichment.h"
#include "input/gene_sets.h"
#include "input/input_file.h"
#include "input/network.h"
#include "results/gene_set_file.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Timing {
  double read = 1e300, enrich = 1e300, text = 1e300;
};

}  // namespace

int main(int argc, char** argv) {
  std::string network_path, gmt_path;
  std::size_t module_count = 2000, set_count = 10000, gene_count = 20000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--network") network_path = argv[i + 1];
    else if (option == "--gmt") gmt_path = argv[i + 1];
    else if (option == "--modules") module_count = std::strtoull(argv[i + 1], nullptr, 10);
    else if (option == "--sets") set_count = std::strtoull(argv[i + 1], nullptr, 10);
    else if (option == "--genes") gene_count = std::strtoull(argv[i + 1], nullptr, 10);
    else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }

  std::vector<std::string> genes;
  if (!network_path.empty()) {
    PPI network(*open_input(network_path, Input_file::network));
    genes = network.genes;
  } else {
    for (std::size_t g = 0; g < gene_count; ++g) {
      std::string name = std::to_string(g);
      genes.push_back("G" + std::string(name.size() < 5 ? 5 - name.size() : 0, '0') + name);
    }
  }

  std::mt19937_64 random(20261214);
  std::vector<std::string> shuffled = genes;
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  std::vector<Module_members> modules;
  std::geometric_distribution<int> extra(0.125);
  for (std::size_t at = 0; modules.size() < module_count;) {
    const std::size_t size = 2 + static_cast<std::size_t>(std::min(extra(random), 58));
    Module_members module{static_cast<int>(modules.size()) + 1, {}};
    for (std::size_t i = 0; i < size; ++i) module.genes.push_back(shuffled[at++ % shuffled.size()]);
    std::sort(module.genes.begin(), module.genes.end());
    module.genes.erase(std::unique(module.genes.begin(), module.genes.end()), module.genes.end());
    modules.push_back(module);
  }
  std::size_t module_genes = 0;
  for (const auto& m : modules) module_genes += m.genes.size();

  const bool temporary = gmt_path.empty();
  if (temporary) gmt_path = "/tmp/bench_gene_sets_" + std::to_string(::getpid()) + ".gmt";
  {
    std::lognormal_distribution<double> size_of(std::log(50.0), 0.8);
    std::uniform_int_distribution<std::size_t> pick(0, genes.size() - 1);
    std::ofstream out(gmt_path, std::ios::binary);
    std::string line;
    for (std::size_t s = 0; s < set_count; ++s) {
      const auto size = static_cast<std::size_t>(std::clamp(size_of(random), 5.0, 2000.0));
      line = "SET" + std::to_string(s) + "\tgenerated set " + std::to_string(s);
      for (std::size_t i = 0; i < size; ++i) {
        line += '\t';
        line += random() % 100 == 0 ? "OUTSIDE" + std::to_string(random() % 100000) : genes[pick(random)];
      }
      line += '\n';
      out << line;
    }
  }

  Gene_set_enrichment result;
  std::string text;
  Gene_set_file sets;
  Timing best[2];
  for (int threads = 1; threads <= 2; ++threads) {
    omp_set_num_threads(threads);
    for (int repeat = 0; repeat < 3; ++repeat) {
      auto start = std::chrono::steady_clock::now();
      sets = read_gene_set_file(gmt_path);
      best[threads - 1].read = std::min(best[threads - 1].read, seconds_since(start));
      start = std::chrono::steady_clock::now();
      result = gene_set_enrichment(modules, sets.sets, genes);
      best[threads - 1].enrich = std::min(best[threads - 1].enrich, seconds_since(start));
      start = std::chrono::steady_clock::now();
      text = gene_set_enrichment_text(result, sets.sets);
      best[threads - 1].text = std::min(best[threads - 1].text, seconds_since(start));
    }
  }
  const Gene_set_enrichment all = gene_set_enrichment(modules, sets.sets, genes, 5, 500, 1.0);
  if (temporary) std::remove(gmt_path.c_str());

  std::size_t overlaps = all.hits.size();
  std::printf("genes %zu, modules %zu (%zu genes), sets %zu (%llu kept, 5 to 500 network genes), universe %llu\n",
              genes.size(), modules.size(), module_genes, sets.sets.size(),
              static_cast<unsigned long long>(result.sets_kept), static_cast<unsigned long long>(result.universe));
  std::printf("tests (modules x kept sets) %llu, pairs sharing a gene %zu, lines with q <= 0.25: %zu\n",
              static_cast<unsigned long long>(result.tests), overlaps, result.hits.size());
  for (double alpha : {0.001, 0.01, 0.05}) {
    const auto at_most = std::count_if(all.hits.begin(), all.hits.end(), [&](const auto& h) { return h.p <= alpha; });
    std::printf("null: share of tests with p <= %g: %.3g (%.2f x alpha)\n", alpha,
                static_cast<double>(at_most) / static_cast<double>(all.tests),
                static_cast<double>(at_most) / static_cast<double>(all.tests) / alpha);
  }
  std::printf("%-8s %10s %12s %10s %10s\n", "threads", "read s", "enrich s", "text s", "total s");
  for (int t = 0; t < 2; ++t)
    std::printf("%-8d %10.3f %12.3f %10.3f %10.3f\n", t + 1, best[t].read, best[t].enrich, best[t].text,
                best[t].read + best[t].enrich + best[t].text);
  std::printf("step on 2 threads: %.3f s (good: <= 2 s)\n", best[1].read + best[1].enrich + best[1].text);
  return text.empty() ? 1 : 0;
}
