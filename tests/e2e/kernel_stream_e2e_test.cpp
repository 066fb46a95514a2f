// The kernel held whole and the kernel streamed in blocks of rows write the same bytes to every
// file and the console, whatever the steps, the options and the thread count; a bad kernel
// file is refused the same way by both.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "propagation/kernel_file.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::job_files;
using test_support::read_file;
using test_support::run_tavenor;
using test_support::Run_result;
using test_support::Scratch_dir;

// A PPI-like network of about n genes: a chain through all of them (one component) plus
// random edges drawn towards low-numbered genes (hubs), weights 0.1 to 3.
std::string generated_network(int n, int extra_edges, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> weight(0.1, 3.0), unit(0.0, 1.0);
  std::uniform_int_distribution<int> any(0, n - 1);
  std::string text = "GeneA\tGeneB\tScore\n";
  auto name = [](int i) { return "g" + std::to_string(i); };
  auto edge = [&](int a, int b) { text += name(a) + "\t" + name(b) + "\t" + std::to_string(weight(random)) + "\n"; };
  for (int i = 1; i < n; ++i) edge(i - 1, i);
  for (int k = 0; k < extra_edges; ++k) {
    const int hub = static_cast<int>(n * unit(random) * unit(random));
    edge(hub, any(random));
  }
  return text;
}

// Every tenth gene a seed, with a weight of its own.
std::string generated_genes(int n) {
  std::string text = "Gene\tFC\n";
  for (int i = 0; i < n; i += 10) text += "g" + std::to_string(i) + "\t" + std::to_string(1 + (i * 7919) % 13) + "\n";
  return text;
}

// The neighborhood file with its blocks in threshold order: on two threads they come in the
// order the runs finish. A block starts at the line whose clustered gene count is 2.
std::string blocks_in_order(const std::string& text) {
  std::vector<std::string> blocks;
  std::size_t at = text.find('\n') + 1;
  const std::string header = text.substr(0, at);
  while (at < text.size()) {
    std::size_t end = text.find('\n', at) + 1;
    while (end < text.size()) {
      const std::size_t tab = text.find('\t', end);
      if (text.compare(tab, 3, "\t2\t") == 0) break;
      end = text.find('\n', end) + 1;
    }
    blocks.push_back(text.substr(at, end - at));
    at = end;
  }
  std::sort(blocks.begin(), blocks.end());
  std::string sorted = header;
  for (const auto& block : blocks) sorted += block;
  return sorted;
}

// The console with the job name taken out.
std::string without(std::string text, const std::string& job) {
  for (std::size_t at; (at = text.find(job)) != std::string::npos;) text.replace(at, job.size(), "JOB");
  return text;
}

struct Case {
  const char* name;
  std::vector<std::string> options;  // besides --network, --gene_list and -j
};

// How a run keeps its kernel: each writes the same bytes to every other file and the console.
struct Kernel_variant {
  const char* name;
  std::vector<std::string> options;
};
const Kernel_variant kernel_variants[] = {
    {"text", {}},
    {"npy", {"--kernel_file_format", "npy"}},
    {"none", {"--no_kernel_file"}},
};

bool is_kernel_file(const std::string& name) { return name.rfind("_diffusion_kernel_", 0) == 0; }

bool has(const std::vector<std::string>& options, const std::string& option) {
  return std::find(options.begin(), options.end(), option) != options.end();
}

// The options with -D replaced by the kernel file it wrote, given back.
std::vector<std::string> given_back(std::vector<std::string> options, const std::string& file) {
  const auto d = std::find(options.begin(), options.end(), "-D");
  *d = "--diffusion_kernel";
  options.insert(d + 1, file);
  return options;
}

// The kernel a file holds (text or .npy), read as the program reads it.
Kernel_matrix kernel_of(const fs::path& path, Eigen::Index n) {
  Kernel_matrix kernel(n, n);
  EXPECT_TRUE(read_kernel_file(path.string(), kernel)) << path;
  return kernel;
}

// Runs every case on the network in dir, held whole and streamed, on one thread and two, and
// expects the same files and console each time. A case with -D runs with each kernel variant
// too (the kernel's own files compared within a variant, and the .npy's values against the
// text's); one with -D and -P also given back each kernel file its first run wrote, which
// gives the same files but the kernel's (the scan and everything after it see the file's values
// either way).
void expect_same_outputs(const Scratch_dir& dir, const std::vector<Case>& cases, const std::string& network) {
  for (const Case& c : cases) {
    struct Run_kind {
      std::string name;
      std::vector<std::string> options;
      bool same_console;
    };
    std::vector<Run_kind> kinds;
    const bool computes = has(c.options, "-D");
    for (const Kernel_variant& variant : kernel_variants) {
      if (!computes && variant.options.size()) continue;
      std::vector<std::string> options = c.options;
      options.insert(options.end(), variant.options.begin(), variant.options.end());
      kinds.push_back({variant.name, options, true});
    }
    // A given text kernel file against the .npy of the same kernel, when there is one.
    if (const auto given = std::find(c.options.begin(), c.options.end(), "--diffusion_kernel");
        given != c.options.end()) {
      std::string npy = given[1];
      npy.replace(npy.size() - 4, 4, ".npy");
      if (fs::exists(dir / npy)) {
        std::vector<std::string> options = c.options;
        options[static_cast<std::size_t>(given - c.options.begin()) + 1] = npy;
        kinds.push_back({"npy_given", options, true});
      }
    }
    std::map<std::string, std::string> reference;
    std::map<std::string, std::map<std::string, std::string>> kernel_files;  // by variant
    Run_result reference_run;
    std::string reference_job;
    bool first = true;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      const Run_kind kind = kinds[k];
      for (const char* memory : {"matrix", "stream"}) {
        for (int threads : {1, 2}) {
          const std::string job = std::string(c.name) + "_" + kind.name + memory + std::to_string(threads);
          std::vector<std::string> args = kind.options;
          for (const std::string& more : {std::string("--network"), network, std::string("--gene_list"),
                                          std::string("genes.tsv"), std::string("-j"), job})
            args.push_back(more);
          const Run_result run =
              run_tavenor(dir.path(), args,
                          "OMP_NUM_THREADS=" + std::to_string(threads) +
                              " TAVENOR_KERNEL_METHOD=expansion TAVENOR_KERNEL_MEMORY=" + memory);
          const std::string where = std::string(c.name) + " " + kind.name + " " + memory + " " + std::to_string(threads);
          ASSERT_EQ(run.status, 0) << where << "\n" << run.err;
          auto all = job_files(dir.path(), job);
          ASSERT_FALSE(all.empty()) << where;
          std::map<std::string, std::string> files, kernels;
          for (auto& [name, text] : all) (is_kernel_file(name) ? kernels : files)[name] = std::move(text);
          if (files.count("_neighborhood.txt")) files["_neighborhood.txt"] = blocks_in_order(files["_neighborhood.txt"]);
          const Run_result run_as_any_job{run.status, without(run.out, job), without(run.err, job), run.notes};
          if (!kernel_files.count(kind.name)) {
            kernel_files[kind.name] = kernels;
            // The first runs of -D -P give each of their kernel files back to a later run.
            if (computes && kind.same_console && has(c.options, "-P"))
              for (const auto& [name, text] : kernels)
                if (name.find(".genes.") == std::string::npos)
                  kinds.push_back({std::string("back_") + kind.name, given_back(c.options, job + name), false});
          } else {
            EXPECT_TRUE(kernel_files[kind.name] == kernels) << where << ": the kernel's files differ";
          }
          if (first) {
            reference = std::move(files);
            reference_run = run_as_any_job;
            reference_job = job;
            first = false;
            continue;
          }
          std::set<std::string> names, reference_names;
          for (const auto& f : files) names.insert(f.first);
          for (const auto& f : reference) reference_names.insert(f.first);
          EXPECT_EQ(names, reference_names) << where;
          for (const auto& [name, text] : files)
            EXPECT_TRUE(reference[name] == text) << where << ": " << name << " differs";
          if (!kind.same_console) continue;
          EXPECT_EQ(run_as_any_job.out, reference_run.out) << where;
          EXPECT_EQ(run_as_any_job.err, reference_run.err) << where;
        }
      }
    }
    if (!computes) continue;
    // The .npy holds exactly what the text file reads back as; no kernel file without one.
    EXPECT_TRUE(kernel_files["none"].empty()) << c.name;
    std::string text_name, npy_name;
    for (const auto& entry : kernel_files["text"]) text_name = entry.first;
    for (const auto& entry : kernel_files["npy"])
      if (entry.first.find(".genes.") == std::string::npos) npy_name = entry.first;
    ASSERT_FALSE(text_name.empty()) << c.name;
    ASSERT_EQ(kernel_files["npy"].size(), 2u) << c.name;
    const std::string text_job = std::string(c.name) + "_textmatrix1", npy_job = std::string(c.name) + "_npymatrix1";
    const std::string& genes_text = kernel_files["npy"].begin()->second;
    const auto n = static_cast<Eigen::Index>(std::count(genes_text.begin(), genes_text.end(), '\n'));
    EXPECT_TRUE(kernel_of(dir / (text_job + text_name), n) == kernel_of(dir / (npy_job + npy_name), n)) << c.name;
  }
}

// Job k's kernel of net.tsv as text and as .npy (k_diffusion_kernel_0.01.txt and .npy).
void write_kernel_files(const Scratch_dir& dir) {
  for (const char* format : {"text", "npy"})
    ASSERT_EQ(run_tavenor(dir.path(),
                          {"-D", "-G", "--network", "net.tsv", "--gene_list", "genes.tsv", "-j", "k",
                           "--kernel_file_format", format},
                          "TAVENOR_KERNEL_METHOD=expansion")
                  .status,
              0);
}

const std::vector<Case> whole_run_cases = {
    {"p1", {"-D", "-G", "-P", "1", "-C", "-s", "20"}},
    {"p4", {"-D", "-G", "-P", "4", "-C", "-n", "0.3", "-s", "40"}},
    {"no_scan", {"-D", "-G", "-C", "-n", "0.05", "-s", "12"}},
    {"perm", {"-D", "-G", "-P", "2", "-C", "-s", "15", "--permutations", "12"}},
    {"scan_only", {"-D", "-G", "-P", "3"}},
    // The permutations also cluster at every scanned neighborhood.
    {"p1_perm", {"-D", "-G", "-P", "1", "-C", "-s", "20", "--permutations", "10"}},
};

TEST(KernelStreamEndToEnd, SameFilesAsTheMatrixOnAGeneratedNetwork) {
  const Scratch_dir dir;
  dir.file("net.tsv", generated_network(300, 900, 3));
  dir.file("genes.tsv", generated_genes(300));
  expect_same_outputs(dir, whole_run_cases, "net.tsv");

  // A kernel read from a file (text, and the same as .npy), with and without the permutations.
  write_kernel_files(dir);
  expect_same_outputs(dir,
                      {{"read", {"--diffusion_kernel", "k_diffusion_kernel_0.01.txt", "-G", "-P", "4", "-C", "-s", "30"}},
                       {"read_perm",
                        {"--diffusion_kernel", "k_diffusion_kernel_0.01.txt", "-G", "-C", "-n", "0.2", "-s", "25",
                         "--permutations", "8"}}},
                      "net.tsv");
}

TEST(KernelStreamEndToEnd, SameFilesAsTheMatrixOnTheExample) {
  const Scratch_dir dir;
  const fs::path examples = fs::path(TAVENOR_SOURCE_DIR) / "examples";
  fs::copy_file(examples / "gene_list.tsv", dir / "genes.tsv");
  const std::string sets = (examples / "gene_sets.gmt").string();
  expect_same_outputs(dir,
                      {whole_run_cases[1], whole_run_cases[3],
                       {"sets", {"-D", "-G", "-P", "1", "-C", "-s", "20", "--permutations", "5", "--gene_sets", sets}}},
                      (examples / "network.tsv").string());
}

TEST(KernelStreamEndToEnd, SameFilesAsTheMatrixOnThreeThousandGenes) {
  const Scratch_dir dir;
  dir.file("net.tsv", generated_network(3000, 12000, 11));
  dir.file("genes.tsv", generated_genes(3000));
  expect_same_outputs(dir, {whole_run_cases[1], whole_run_cases[2]}, "net.tsv");
}

// net.tsv: a chain through n genes named in gene order (g0000, g0001, ...) with a chord at every
// fourth, and the faint pairs as edges far looser than any other (weight 1e-4); genes.tsv: every
// tenth gene, with a weight of its own.
void write_faint_edge_inputs(const Scratch_dir& dir, int n, const std::vector<std::pair<int, int>>& faint) {
  auto name = [](int i) {
    const std::string digits = std::to_string(i);
    return "g" + std::string(4 - digits.size(), '0') + digits;
  };
  std::string network = "GeneA\tGeneB\tScore\n", genes = "Gene\tFC\n";
  auto edge = [&](int a, int b, double weight) {
    network += name(a) + "\t" + name(b) + "\t" + std::to_string(weight) + "\n";
  };
  for (int i = 1; i < n; ++i) edge(i - 1, i, 1.0 + 0.1 * (i % 7));
  for (int i = 0; i < n; i += 4) edge(i, (i * 37 + 11) % n, 0.5);
  for (const auto& [a, b] : faint) edge(a, b, 0.0001);
  for (int i = 0; i < n; i += 10) genes += name(i) + "\t" + std::to_string(1 + i % 13) + "\n";
  dir.file("net.tsv", network);
  dir.file("genes.tsv", genes);
}

// Before -D the streamed run samples four blocks of 16 rows to choose the floor from which it
// keeps the rows for the looks after -D. Here the loosest edges lie in rows the sample does not
// see (genes 0 to 19), far below every edge it does: the whole kernel's thresholds fall below
// what was kept, and the looks compute the rows again.
TEST(KernelStreamEndToEnd, ASampleThatMissesTheLoosestEdgesGivesTheSameFiles) {
  const Scratch_dir dir;
  write_faint_edge_inputs(dir, 300, {{0, 5}, {1, 7}, {2, 9}, {3, 11}, {4, 13}, {6, 15}, {8, 17}, {10, 19}});
  expect_same_outputs(dir, {{"missed", {"-D", "-G", "-P", "4", "-C", "-s", "20"}}}, "net.tsv");
}

// A --diffusion_kernel file is read a block at a time, and the floor from which the first
// read keeps the rows comes from its first block (about 170 rows here). The loosest edges lie
// far below it, in rows after that block: the looks read the file again.
TEST(KernelStreamEndToEnd, AKernelFileWhoseFirstRowsMisleadGivesTheSameFiles) {
  const Scratch_dir dir;
  std::vector<std::pair<int, int>> faint;
  for (int i = 2000; i < 2400; i += 2) faint.emplace_back(i, i + 7);
  write_faint_edge_inputs(dir, 3000, faint);
  write_kernel_files(dir);
  expect_same_outputs(
      dir, {{"misled", {"--diffusion_kernel", "k_diffusion_kernel_0.01.txt", "-G", "-P", "4", "-C", "-s", "20"}}},
      "net.tsv");
}

TEST(KernelStreamEndToEnd, BadKernelFilesAreRefusedAsByTheMatrixPath) {
  const Scratch_dir dir;
  dir.file("net.tsv", generated_network(40, 60, 7));
  dir.file("genes.tsv", generated_genes(40));
  ASSERT_EQ(run_tavenor(dir.path(), {"-D", "-G", "--network", "net.tsv", "--gene_list", "genes.tsv", "-j", "k"})
                .status,
            0);
  const std::string good = read_file(dir / "k_diffusion_kernel_0.01.txt");
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < good.size();) {
    const std::size_t end = good.find('\n', at);
    lines.push_back(good.substr(at, end + 1 - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 40u);
  auto joined = [&](std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < to; ++i) text += lines[i];
    return text;
  };
  const std::string middle = joined(0, 20);
  const struct {
    const char* name;
    std::string text;
  } files[] = {
      {"cut_short", joined(0, 39)},
      {"cut_mid_line", good.substr(0, good.size() - 30)},
      {"extra_field", middle + "1\t" + joined(20, 40)},
      {"not_a_number", middle + "x" + joined(20, 40).substr(1)},
      {"blank_line", middle + "\n" + joined(20, 40)},
      {"extra_line", good + lines[0]},
  };
  for (const auto& f : files) {
    dir.file(std::string(f.name) + ".txt", f.text);
    Run_result results[2];
    int k = 0;
    for (const char* memory : {"matrix", "stream"})
      results[k++] = run_tavenor(dir.path(),
                                 {"--diffusion_kernel", std::string(f.name) + ".txt", "-G", "-P", "1", "-C",
                                  "--network", "net.tsv", "--gene_list", "genes.tsv", "-j", f.name},
                                 std::string("TAVENOR_KERNEL_MEMORY=") + memory);
    EXPECT_EQ(results[0].status, 255) << f.name;
    EXPECT_EQ(results[1].status, results[0].status) << f.name;
    EXPECT_EQ(results[1].out, results[0].out) << f.name;
    EXPECT_EQ(results[1].err, results[0].err) << f.name;
    EXPECT_NE(results[1].err.find("Wrong with the diffusion kernel matrix file!"), std::string::npos) << f.name;
  }
}

TEST(KernelStreamEndToEnd, ListsThatDoNotFitAreGatheredInSeveralPasses) {
  const Scratch_dir dir;
  dir.file("net.tsv", generated_network(300, 900, 3));
  dir.file("genes.tsv", generated_genes(300));
  // A beta of 1 spreads the kernel, so that the loosest thresholds hold many more entries than
  // the strictest.
  const std::vector<std::string> options = {"-D", "-G", "-P", "4", "-C", "-s", "30", "-d", "1",
                                            "--network", "net.tsv", "--gene_list", "genes.tsv"};
  auto run = [&](const std::string& job, const std::string& env, bool permutations) {
    std::vector<std::string> args = options;
    if (permutations) args.insert(args.end(), {"--permutations", "6"});
    args.insert(args.end(), {"-j", job});
    return run_tavenor(dir.path(), args, "OMP_NUM_THREADS=1 TAVENOR_KERNEL_METHOD=expansion " + env);
  };
  for (bool permutations : {false, true}) {
    const std::string whole_job = permutations ? "whole_perm" : "whole";
    const Run_result whole = run(whole_job, "TAVENOR_KERNEL_MEMORY=matrix", permutations);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const auto reference = job_files(dir.path(), whole_job);
    // Room for the lists of a few thresholds at a time: the scan's runs go in groups, and on
    // one thread its blocks still come strictest first. The permutations, which also cluster
    // at every scanned neighborhood, need lists by gene (both sides of the diagonal) for
    // the loosest: with less room than all thresholds take together, they go in groups too,
    // on both paths (the matrix path gathers them from the kernel it holds). With no room at
    // all the matrix path's permutations read the kernel itself.
    const std::vector<std::pair<const char*, const char*>> rooms =
        permutations ? std::vector<std::pair<const char*, const char*>>{{"stream", "180000"},
                                                                        {"matrix", "180000"},
                                                                        {"matrix", "100"}}
                     : std::vector<std::pair<const char*, const char*>>{{"stream", "100000"}, {"stream", "90000"}};
    for (const auto& [memory, room] : rooms) {
      const std::string job = std::string(permutations ? "perm_room" : "room") + memory + room;
      const Run_result grouped =
          run(job, std::string("TAVENOR_KERNEL_MEMORY=") + memory + " TAVENOR_LIST_MEMORY=" + room, permutations);
      ASSERT_EQ(grouped.status, 0) << grouped.err;
      EXPECT_EQ(without(grouped.out, job), without(whole.out, whole_job));
      const auto files = job_files(dir.path(), job);
      ASSERT_EQ(files.size(), reference.size());
      for (const auto& [name, text] : reference)
        EXPECT_TRUE(files.at(name) == text) << name << " at " << memory << " " << room;
    }
  }
  // No room at all: a message naming the sizes, and the kernel file is whole.
  const Run_result none = run("none", "TAVENOR_KERNEL_MEMORY=stream TAVENOR_LIST_MEMORY=100", true);
  EXPECT_EQ(none.status, 255);
  EXPECT_NE(none.err.find("The candidate lists of the scan and the clustering need more than"), std::string::npos)
      << none.err;
  EXPECT_TRUE(read_file(dir / "none_diffusion_kernel_1.txt") == read_file(dir / "whole_diffusion_kernel_1.txt"));
}

// The lists of one threshold (a scan run's, or the clustering's) that do not fit are built and
// used a range of rows at a time, one look at the rows each, the pass's state kept in between:
// every file as a run whose lists fit, on one thread and two.
TEST(KernelStreamEndToEnd, OneThresholdsListsThatDoNotFitGoInRangesOfRows) {
  const struct Shape {
    int genes, extra_edges;
    unsigned seed;
    std::string room;  // bytes for the lists: a few rows' entries beyond the fixed part
    std::vector<Case> cases;
  } shapes[] = {
      // A beta of 1 spreads the kernel, so that every threshold's lists outgrow the room.
      {300,
       900,
       3,
       "8000",
       {{"p1", {"-D", "-G", "-d", "1", "-P", "1", "-C", "-s", "20"}},
        {"p2", {"-D", "-G", "-d", "1", "-P", "2", "-C", "-n", "0.3", "-s", "40"}},
        {"p3", {"-D", "-G", "-d", "1", "-P", "3", "-C", "-n", "0.05", "-s", "15"}},
        {"p4", {"-D", "-G", "-d", "1", "-P", "4"}},
        // Without -P the clustering recomputes its rows; a size never reached wants them all.
        {"c", {"-D", "-G", "-d", "1", "-C", "-n", "0.2", "-s", "1000"}},
        {"c_small", {"-D", "-G", "-d", "1", "-C", "-s", "8"}},
        {"read", {"--diffusion_kernel", "k_diffusion_kernel_1.txt", "-G", "-P", "2", "-C", "-n", "0.25", "-s", "30"}}}},
      {3000,
       12000,
       11,
       "40000",
       {{"big_p1", {"-D", "-G", "-P", "1", "-C", "-s", "50"}}, {"big_c", {"-D", "-G", "-C", "-n", "0.2", "-s", "30"}}}},
  };
  for (const Shape& shape : shapes) {
    const Scratch_dir dir;
    dir.file("net.tsv", generated_network(shape.genes, shape.extra_edges, shape.seed));
    dir.file("genes.tsv", generated_genes(shape.genes));
    for (const Case& c : shape.cases) {
      if (c.options[0] == "--diffusion_kernel" && !fs::exists(dir / c.options[1])) {
        ASSERT_EQ(run_tavenor(dir.path(),
                              {"-D", "-G", "-d", "1", "--network", "net.tsv", "--gene_list", "genes.tsv", "-j", "k"},
                              "TAVENOR_KERNEL_METHOD=expansion")
                      .status,
                  0);
      }
      auto run = [&](const std::string& job, const std::string& env) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--network", "net.tsv", "--gene_list", "genes.tsv", "-j", job});
        return run_tavenor(dir.path(), args, "TAVENOR_KERNEL_METHOD=expansion TAVENOR_KERNEL_MEMORY=stream " + env);
      };
      const std::string whole_job = std::string(c.name) + "_whole";
      const Run_result whole = run(whole_job, "OMP_NUM_THREADS=1");
      ASSERT_EQ(whole.status, 0) << c.name << "\n" << whole.err;
      auto reference = job_files(dir.path(), whole_job);
      for (int threads : {1, 2}) {
        const std::string job = std::string(c.name) + "_ranges" + std::to_string(threads);
        const Run_result ranged =
            run(job, "OMP_NUM_THREADS=" + std::to_string(threads) + " TAVENOR_LIST_MEMORY=" + shape.room);
        ASSERT_EQ(ranged.status, 0) << c.name << " " << threads << "\n" << ranged.err;
        EXPECT_EQ(without(ranged.out, job), without(whole.out, whole_job)) << c.name << " " << threads;
        auto files = job_files(dir.path(), job);
        ASSERT_EQ(files.size(), reference.size()) << c.name;
        for (const auto& [name, text] : reference) {
          const std::string& got = files.at(name);
          const bool same = name == "_neighborhood.txt" ? blocks_in_order(got) == blocks_in_order(text) : got == text;
          EXPECT_TRUE(same) << c.name << ": " << name << " differs, " << threads << " thread(s)";
        }
      }
    }
  }
}

// Before the long step a streamed run says what it will need, its candidate lists estimated
// from a few rows, when that does not fit; a run that fits prints nothing more.
TEST(KernelStreamEndToEnd, TheMemoryEstimateSpeaksBeforeTheLongStep) {
  const Scratch_dir dir;
  dir.file("net.tsv", generated_network(300, 900, 3));
  dir.file("genes.tsv", generated_genes(300));
  dir.file("net3000.tsv", generated_network(3000, 12000, 11));
  dir.file("genes3000.tsv", generated_genes(3000));
  const std::string lists_need = "Warning: the candidate lists of this run need about ";
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string env;
    int status;
    std::vector<std::string> said;  // in this order on standard error; nothing when empty
  } cases[] = {
      {"fits", {"-D", "-G", "-d", "1", "-P", "4", "-C", "--permutations", "6"}, "", 0, {}},
      {"passes", {"-D", "-G", "-d", "1", "-P", "4", "-C", "-s", "30"}, "TAVENOR_LIST_MEMORY=8000", 0,
       {lists_need, "they will be gathered in several passes over the kernel's rows"}},
      {"read", {"--diffusion_kernel", "fits_diffusion_kernel_1.txt", "-G", "-P", "2", "-C"},
       "TAVENOR_LIST_MEMORY=8000", 0, {lists_need, "in several passes"}},
      {"permutations", {"-D", "-G", "-d", "1", "-P", "4", "-C", "--permutations", "6"}, "TAVENOR_LIST_MEMORY=30000",
       255,
       {lists_need, "the run will end when it reaches the permutation test.\n",
        "The candidate lists of the scan and the clustering need more than"}},
      {"no_row", {"-D", "-G", "-d", "1", "-P", "1", "-C"}, "TAVENOR_LIST_MEMORY=100", 255,
       {lists_need, "even a row at a time", "the run will end when it reaches them.\n",
        "The candidate lists of the scan and the clustering need more than"}},
      // Room for the lists, but not for two blocks of 64 MiB of rows besides.
      {"memory", {"-D", "-G", "-P", "1", "-C"}, "TAVENOR_TEST_AVAILABLE_MEMORY=150000000", 0,
       {"Warning: a network of 3000 genes needs about ", " of memory in this run, but only 143.1 MiB is available; "
                                                         "the run may fail.\n"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    const bool big = std::string(c.name) == "memory";
    args.insert(args.end(), {"--network", big ? "net3000.tsv" : "net.tsv", "--gene_list",
                             big ? "genes3000.tsv" : "genes.tsv", "-j", c.name});
    const Run_result run =
        run_tavenor(dir.path(), args, "TAVENOR_KERNEL_METHOD=expansion TAVENOR_KERNEL_MEMORY=stream " + c.env);
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
    if (c.said.empty()) {
      EXPECT_EQ(run.err, "") << c.name;
    }
    std::size_t at = 0;
    for (const std::string& part : c.said) {
      const std::size_t found = run.err.find(part, at);
      ASSERT_NE(found, std::string::npos) << c.name << ": \"" << part << "\" not in\n" << run.err;
      at = found + part.size();
    }
    // One warning, on one line, before anything else.
    if (!c.said.empty()) {
      EXPECT_EQ(run.err.rfind("Warning:"), 0u) << c.name;
    }
  }
}

// A kernel file that cannot fit in the free space of its folder ends the run before anything is
// computed, naming both sizes; the smaller .npy, or no file, can run.
TEST(KernelStreamEndToEnd, AKernelFileThatCannotFitOnTheDiskEndsTheRunBeforeItStarts) {
  const Scratch_dir dir;
  dir.file("net.tsv", generated_network(300, 900, 3));
  dir.file("genes.tsv", generated_genes(300));
  const std::string text_too_big =
      "The diffusion kernel file text_diffusion_kernel_0.01.txt needs about 1.1 MB for 300 x 300 values, but its "
      "folder . has only 1.0 MB free! Write it as .npy with --kernel_file_format npy (721.5 kB), or write no kernel "
      "file with --no_kernel_file.\n";
  const struct {
    const char* job;
    std::vector<std::string> options;
    const char* free;
    int status;
    std::string err;
  } cases[] = {
      {"text", {}, "1000000", 255, text_too_big},
      {"text_fits", {}, "1100000", 0, ""},
      {"npy", {"--kernel_file_format", "npy"}, "1000000", 0, ""},
      {"npy_too_big", {"--kernel_file_format", "npy"}, "721000", 255,
       "The diffusion kernel file npy_too_big_diffusion_kernel_0.01.npy needs about 721.5 kB for 300 x 300 values, but "
       "its folder . has only 721.0 kB free! Write no kernel file with --no_kernel_file.\n"},
      {"none", {"--no_kernel_file"}, "0", 0, ""},
  };
  for (const auto& c : cases) {
    for (const char* memory : {"matrix", "stream"}) {
      const std::string job = std::string(c.job);
      std::vector<std::string> args = {"-D", "-G", "-P", "1", "-C", "--network", "net.tsv", "--gene_list", "genes.tsv",
                                       "-j", job};
      args.insert(args.end(), c.options.begin(), c.options.end());
      const Run_result run = run_tavenor(dir.path(), args,
                                         std::string("TAVENOR_TEST_AVAILABLE_DISK=") + c.free +
                                             " TAVENOR_KERNEL_MEMORY=" + memory);
      EXPECT_EQ(run.status, c.status) << c.job << " " << memory << "\n" << run.err;
      EXPECT_EQ(run.err, c.err) << c.job << " " << memory;
      if (c.status == 0) continue;
      // Nothing computed: neither the importance scores nor the kernel.
      EXPECT_EQ(run.out.find("Start to calculate"), std::string::npos) << c.job << "\n" << run.out;
      for (const auto& [name, text] : job_files(dir.path(), job))
        EXPECT_EQ(name, "_seed_genes_not_in_network.txt") << c.job << " " << memory;
    }
  }
}

#if defined(__SANITIZE_ADDRESS__)
#define TAVENOR_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVENOR_UNDER_ASAN 1
#endif
#endif

TEST(KernelStreamEndToEnd, ARunTooBigForTheMatrixStreamsUnderAMemoryLimit) {
#ifdef TAVENOR_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
  const Scratch_dir dir;
  // A chain of 12,000 genes: one kernel matrix alone takes 1.1 GiB, above the limit below.
  std::string chain = "A\tB\n";
  for (int i = 0; i < 11999; ++i) chain += "g" + std::to_string(i) + "\tg" + std::to_string(i + 1) + "\n";
  dir.file("net.tsv", chain);
  dir.file("genes.tsv", "Gene\ng1\ng7\ng4000\ng4003\n");
  auto args = [](const std::string& job) {
    return std::vector<std::string>{"-D", "-G", "-C", "-s", "5", "--network", "net.tsv",
                                    "--gene_list", "genes.tsv", "-j", job};
  };
  // OpenBLAS and the OpenMP runtime reserve address space for each of their threads and stop
  // the process when that fails, so on a machine with many cores the limit would be hit by
  // their threads' stacks, not by the kernel.
  const std::string limit = "ulimit -v 800000 && OPENBLAS_NUM_THREADS=2 OMP_NUM_THREADS=2 ";
  const Run_result matrix = run_tavenor(dir.path(), args("matrix"), limit + "TAVENOR_KERNEL_MEMORY=matrix");
  EXPECT_EQ(matrix.status, 255);
  EXPECT_NE(matrix.err.find("Tavenor ran out of memory"), std::string::npos) << matrix.err;
  // Left to itself the run sees that the matrix does not fit, streams, and says nothing of it.
  const Run_result streamed = run_tavenor(dir.path(), args("auto"), limit);
  ASSERT_EQ(streamed.status, 0) << streamed.err;
  EXPECT_EQ(streamed.err, "");
  const Run_result unlimited = run_tavenor(dir.path(), args("whole"), "TAVENOR_KERNEL_MEMORY=matrix");
  ASSERT_EQ(unlimited.status, 0) << unlimited.err;
  EXPECT_EQ(without(streamed.out, "auto"), without(unlimited.out, "whole"));
  const auto files = job_files(dir.path(), "auto");
  EXPECT_EQ(files.size(), job_files(dir.path(), "whole").size());
  for (const auto& [name, text] : job_files(dir.path(), "whole")) {
    if (name == "_neighborhood.txt")
      EXPECT_TRUE(blocks_in_order(files.at(name)) == blocks_in_order(text));
    else
      EXPECT_TRUE(files.at(name) == text) << name;
  }
#endif
}

}  // namespace
