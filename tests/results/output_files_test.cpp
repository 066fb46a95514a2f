// The table of output files: each name for a set of parameters, and the files a run may write
// for its steps (the temporary files a killed run leaves, removed at the next start).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "clustering/clustering_threshold.h"
#include "core/parameter.h"
#include "files/number.h"
#include "results/output_files.h"

namespace {

// Checks the output file table from two sides. all_names asks output_file_name for each table
// entry in table order, whichever steps are on, which tests how job and parameters are put into
// names. output_file_names gets only the parameters and returns the names their steps may write,
// which the later tests compare for single option sets and for an automatic neighborhood. Names
// must match to the last digit, since the cleanup of a killed run looks for its files by name.
std::vector<std::string> all_names(const std::string& job, const Parameter& parameters) {
  std::vector<std::string> names;
  for (const auto& entry : output_files()) names.push_back(output_file_name(entry.key, job, parameters));
  return names;
}

TEST(OutputFiles, NamesForJobAndParameters) {
  // `set` changes a default Parameter, so a case states just what differs from the defaults.
  struct Case {
    const char* what;
    std::string job;
    std::function<void(Parameter&)> set;
    std::vector<std::string> expected;  // in table order
  };
  // The expected lists follow the table, so a new entry or a changed order there means changing
  // each list here.
  const Case cases[] = {
      {"defaults, no -n",
       "run1",
       [](Parameter&) {},
       {"run1_seed_genes_not_in_network.txt", "run1_gene_importance_0.5.txt", "run1_diffusion_kernel_0.01.txt",
        "run1_diffusion_kernel_0.01.npy", "run1_diffusion_kernel_0.01.genes.txt", "run1_neighborhood.txt",
        "run1_modules_0_0.1.txt", "run1_clusters_0_0.1.txt", "run1_genes_0_0.1.txt", "run1_significance_0_0.1.txt",
        "run1_gene_sets_0_0.1.txt", "run1_significance_scan_0.txt", "run1_gene_table_0_0.1.tsv",
        "run1_run.json"}},
      // Braces in the job are text, not fields; %g shortens to six digits and turns to
      // exponent form below 1e-4.
      {"odd job, fractional size, -n given, short and exponent numbers",
       "my run {size}_%g\t1",
       [](Parameter& p) {
         // The size isn't limited to whole numbers; the fraction appears in the name as 30.5.
         p.size = 30.5;
         p.neighborhood = 0.25;
         p.neighborhood_given = true;
         // Six significant digits make this 0.333333 in the name of the importance file.
         p.restart_prob = 1.0 / 3;
         p.diffusion_beta = 0.00001;
       },
       {"my run {size}_%g\t1_seed_genes_not_in_network.txt", "my run {size}_%g\t1_gene_importance_0.333333.txt",
        "my run {size}_%g\t1_diffusion_kernel_1e-05.txt", "my run {size}_%g\t1_diffusion_kernel_1e-05.npy",
        "my run {size}_%g\t1_diffusion_kernel_1e-05.genes.txt", "my run {size}_%g\t1_neighborhood.txt",
        "my run {size}_%g\t1_modules_30.5_0.25.txt", "my run {size}_%g\t1_clusters_30.5_0.25.txt",
        "my run {size}_%g\t1_genes_30.5_0.25.txt", "my run {size}_%g\t1_significance_30.5_0.25.txt",
        "my run {size}_%g\t1_gene_sets_30.5_0.25.txt", "my run {size}_%g\t1_significance_scan_30.5.txt",
        "my run {size}_%g\t1_gene_table_30.5_0.25.tsv", "my run {size}_%g\t1_run.json"}},
      {"folder in front, large size in exponent form, -n given at the default",
       "out/dir/j\xc3\xbc b",
       [](Parameter& p) {
         // Seven digits don't fit into six, so %g rounds and changes form: 1234567 becomes
         // 1.23457e+06.
         p.size = 1234567;
         p.neighborhood = 0.1;
         // A neighborhood given at its default value yields the same 0.1 as one not given.
         p.neighborhood_given = true;
         p.restart_prob = 1;
         // The exponent is written with at least two digits, so this becomes 2.5e-07.
         p.diffusion_beta = 2.5e-7;
       },
       {"out/dir/j\xc3\xbc b_seed_genes_not_in_network.txt", "out/dir/j\xc3\xbc b_gene_importance_1.txt",
        "out/dir/j\xc3\xbc b_diffusion_kernel_2.5e-07.txt", "out/dir/j\xc3\xbc b_diffusion_kernel_2.5e-07.npy",
        "out/dir/j\xc3\xbc b_diffusion_kernel_2.5e-07.genes.txt", "out/dir/j\xc3\xbc b_neighborhood.txt",
        "out/dir/j\xc3\xbc b_modules_1.23457e+06_0.1.txt", "out/dir/j\xc3\xbc b_clusters_1.23457e+06_0.1.txt",
        "out/dir/j\xc3\xbc b_genes_1.23457e+06_0.1.txt", "out/dir/j\xc3\xbc b_significance_1.23457e+06_0.1.txt",
        "out/dir/j\xc3\xbc b_gene_sets_1.23457e+06_0.1.txt", "out/dir/j\xc3\xbc b_significance_scan_1.23457e+06.txt",
        "out/dir/j\xc3\xbc b_gene_table_1.23457e+06_0.1.tsv", "out/dir/j\xc3\xbc b_run.json"}},
      {"small size and neighborhood, beta written whole",
       "",
       [](Parameter& p) {
         p.size = 3;
         // The first digit stands at 1e-4, the smallest size %g still writes without an exponent:
         // 0.000123457 after rounding to six digits.
         p.neighborhood = 0.0001234567;
         p.neighborhood_given = true;
         // Rounding to six digits carries all the way up, so the name holds 1, the same as for a
         // restart probability of exactly 1.
         p.restart_prob = 0.9999999;
         // Six digits just fit, so the number is written whole and not as 1e+05.
         p.diffusion_beta = 100000;
       },
       {"_seed_genes_not_in_network.txt", "_gene_importance_1.txt", "_diffusion_kernel_100000.txt",
        "_diffusion_kernel_100000.npy", "_diffusion_kernel_100000.genes.txt", "_neighborhood.txt",
        "_modules_3_0.000123457.txt", "_clusters_3_0.000123457.txt", "_genes_3_0.000123457.txt",
        "_significance_3_0.000123457.txt", "_gene_sets_3_0.000123457.txt", "_significance_scan_3.txt",
        "_gene_table_3_0.000123457.tsv", "_run.json"}},
  };
  for (const auto& c : cases) {
    Parameter parameters;
    // A different job in the parameters shows that output_file_name takes the job from its
    // argument.
    parameters.job = "not the job given";
    c.set(parameters);
    EXPECT_EQ(all_names(c.job, parameters), c.expected) << c.what;
  }
}

// The list the run's start-up cleanup goes through, for each set of steps: the same files as
// the list the program built by hand before the table (in any order: each is removed alone).
TEST(OutputFiles, FilesARunMayWrite) {
  // `set` switches steps on over the base values that the loop at the end of the test gives to
  // each case.
  struct Case {
    const char* steps;
    std::function<void(Parameter&)> set;
    std::vector<std::string> expected;
  };
  // Expected in every case, even with no step switched on.
  const std::string seed = "j_seed_genes_not_in_network.txt";
  const Case cases[] = {
      {"no step (kernel and scores given)", [](Parameter&) {}, {seed}},
      {"-G", [](Parameter& p) { p.gene_importance_calc = true; }, {seed, "j_gene_importance_0.7.txt"}},
      {"-D", [](Parameter& p) { p.diffusion_kernel_calc = true; }, {seed, "j_diffusion_kernel_0.02.txt"}},
      {"-D --kernel_file_format npy",
       [](Parameter& p) {
         p.diffusion_kernel_calc = true;
         // The npy format replaces the one text file by two, the .npy file and a .genes.txt file;
         // both have to be listed.
         p.kernel_file_format = Kernel_file_format::npy;
       },
       {seed, "j_diffusion_kernel_0.02.npy", "j_diffusion_kernel_0.02.genes.txt"}},
      {"-D --no_kernel_file, either format",
       [](Parameter& p) {
         p.diffusion_kernel_calc = true;
         // This switch wins over the format: neither the .npy nor its .genes.txt is expected.
         p.no_kernel_file = true;
         p.kernel_file_format = Kernel_file_format::npy;
       },
       {seed}},
      {"-D -G without middle results",
       [](Parameter& p) {
         p.diffusion_kernel_calc = true;
         p.gene_importance_calc = true;
         // Without middle results, neither the kernel nor the importance file is expected, though
         // both steps run.
         p.output_middle_results = false;
       },
       {seed}},
      {"-P", [](Parameter& p) { p.parameter_greedy_search = true; }, {seed, "j_neighborhood.txt"}},
      {"-P --permutations without -C",
       [](Parameter& p) {
         p.parameter_greedy_search = true;
         // Permutations bring no file by themselves: the significance file needs the clustering
         // step as well.
         p.permutations = 100;
       },
       {seed, "j_neighborhood.txt"}},
      {"-C",
       [](Parameter& p) { p.clustering_calc = true; },
       {seed, "j_modules_30_0.2.txt", "j_clusters_30_0.2.txt", "j_genes_30_0.2.txt"}},
      {"-C --permutations",
       [](Parameter& p) {
         p.clustering_calc = true;
         p.permutations = 100;
       },
       {seed, "j_modules_30_0.2.txt", "j_clusters_30_0.2.txt", "j_genes_30_0.2.txt", "j_significance_30_0.2.txt"}},
      {"--gene_sets without -C", [](Parameter& p) { p.gene_sets_given = true; }, {seed}},
      {"-C --gene_sets",
       [](Parameter& p) {
         p.clustering_calc = true;
         // The same holds for gene sets; in the case above, without clustering, they add nothing.
         p.gene_sets_given = true;
       },
       {seed, "j_modules_30_0.2.txt", "j_clusters_30_0.2.txt", "j_genes_30_0.2.txt", "j_gene_sets_30_0.2.txt"}},
      {"-P -C --permutations",
       [](Parameter& p) {
         p.parameter_greedy_search = true;
         p.clustering_calc = true;
         // Search, clustering and permutations together add the scan file, which the cases with
         // two of the three don't have. Its name carries the size but no neighborhood. One
         // permutation is enough.
         p.permutations = 1;
       },
       {seed, "j_neighborhood.txt", "j_modules_30_0.2.txt", "j_clusters_30_0.2.txt", "j_genes_30_0.2.txt",
        "j_significance_30_0.2.txt", "j_significance_scan_30.txt"}},
      {"-D -G -P -C --permutations --gene_sets",
       [](Parameter& p) {
         p.diffusion_kernel_calc = true;
         p.gene_importance_calc = true;
         p.parameter_greedy_search = true;
         p.clustering_calc = true;
         p.permutations = 1000;
         // All steps at once give the union of the single cases plus the scan file; the kernel is
         // in text form because no format is set.
         p.gene_sets_given = true;
       },
       {seed, "j_gene_importance_0.7.txt", "j_diffusion_kernel_0.02.txt", "j_neighborhood.txt", "j_modules_30_0.2.txt",
        "j_clusters_30_0.2.txt", "j_genes_30_0.2.txt", "j_significance_30_0.2.txt", "j_significance_scan_30.txt",
        "j_gene_sets_30_0.2.txt"}},
      {"--gene_table without -C, --run_record",
       [](Parameter& p) {
         p.gene_table = true;
         // The run record depends on no other step, whereas the gene table is left out until
         // clustering is on, as the next case shows.
         p.run_record = true;
       },
       {seed, "j_run.json"}},
      {"-C --gene_table",
       [](Parameter& p) {
         p.clustering_calc = true;
         p.gene_table = true;
       },
       {seed, "j_modules_30_0.2.txt", "j_clusters_30_0.2.txt", "j_genes_30_0.2.txt", "j_gene_table_30_0.2.tsv"}},
  };
  for (const auto& c : cases) {
    Parameter parameters;
    parameters.job = "j";
    parameters.size = 30;
    parameters.neighborhood = 0.2;
    parameters.neighborhood_given = true;
    parameters.restart_prob = 0.7;
    parameters.diffusion_beta = 0.02;
    // Applied after the base values, so a case could also override one of them.
    c.set(parameters);
    std::vector<std::string> names = output_file_names(parameters);
    std::vector<std::string> expected = c.expected;
    // Both sides are sorted so that order doesn't matter, while an extra, absent or repeated name
    // still fails.
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << c.steps;
  }
}

// -n auto writes its files at a neighborhood of the scan and, with --sizes, at one of the
// sizes, so a killed run's temporary files may be at any of them: each must be cleared.
TEST(OutputFiles, AutomaticChoiceCoversEverySizeAndNeighborhood) {
  // With no list of sizes, the single size 30 counts. With a list, the names at 15 and 45 have to
  // be there although `size` is still 30.
  const struct {
    const char* what;
    std::vector<double> sizes;
    std::vector<double> expected_sizes;
  } cases[] = {
      {"-n auto -s 30", {}, {30}},
      {"-n auto --sizes 15,45", {15, 45}, {15, 45}},
  };
  for (const auto& c : cases) {
    Parameter parameters;
    parameters.job = "j";
    parameters.size = 30;
    parameters.clustering_calc = true;
    parameters.parameter_greedy_search = true;
    parameters.permutations = 10;
    parameters.neighborhood_auto = true;
    parameters.sizes = c.sizes;
    const std::vector<std::string> names = output_file_names(parameters);
    // Looks for a name without asking for an exact list, so names beyond the expected ones don't
    // fail this test.
    const auto named = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    for (const double size : c.expected_sizes) {
      // One scan file for each size, whatever the neighborhood.
      EXPECT_TRUE(named("j_significance_scan_" + number_text(size) + ".txt")) << c.what << ", size " << size;
      // The neighborhoods come from the same functions and search level as the program's scan, so
      // the test follows if the scan's steps change. For each of them four files are expected,
      // such as "j_modules_15_" followed by the neighborhood and ".txt".
      for (const double r : scan_neighborhoods(scan_level(parameters.search_level)))
        for (const char* part : {"modules", "clusters", "genes", "significance"}) {
          const std::string name = "j_" + std::string(part) + "_" + number_text(size) + "_" + number_text(r) + ".txt";
          EXPECT_TRUE(named(name)) << c.what << ": " << name;
        }
    }
  }
}

}  // namespace
