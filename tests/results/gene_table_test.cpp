// The gene table from hand-made files: modules by the valid p (scan-adjusted when the file
// has it), then seeds; genes by importance; signed weights, directions and counts; NA and
// empty fields for what a run did not compute.
#include "results/gene_table.h"

#include <gtest/gtest.h>

#include <string>

#include "core/run_error.h"
#include "test_support.h"

namespace {

using test_support::Scratch_dir;

// Runs gene_table_text on small membership, importance, significance and gene-set files written to
// a scratch directory and compares the table it returns. Each test builds its own Files, then
// replaces or clears a path in `sources`, or changes `weights`, to decide which columns can be
// filled. The expected rows pin two orders at once: modules against each other, and genes inside a
// module. This header is put before the expected rows, and its length is used to find where the
// first row starts.
const char* header =
    "gene\tmodule\tseed\tinitial_weight\tdirection\timportance\tmodule_genes\tmodule_seeds\tmodule_up\tmodule_down\t"
    "permutation_p\tscan_adjusted_p\tgene_sets\n";

// Holds the directory together with the paths into it, so the input files belong to the same
// object as the sources that name them.
struct Files {
  Scratch_dir dir;
  Gene_table_sources sources;
  Listed_weights weights;
  Files() {
    // Three modules of two genes with one, two and no seeds, so ordering by seeds puts module 2
    // first while ordering by permutation p puts module 1 first.
    sources.membership = dir.file("j_genes_30_0.1.txt", "Gene\tModule\tseed_gene\nA\t1\t1\nB\t1\t0\nC\t2\t1\nD\t2\t1\nE\t3\t0\nF\t3\t0\n");
    sources.importance = dir.file("j_gene_importance_0.5.txt",
                                  "Gene\tdensity_score\nA\t0.1\nB\t0.3\nC\t0.2\nD\t0.25\nE\t0.01\nF\t0.02\n");
    weights.weighted = true;
    // B is listed with weight 0, E and F are not listed. All three show weight 0 and direction
    // "-", and none counts as up or down: module 1 has 0 up and 1 down, from A alone.
    weights.weight = {{"A", -2.5}, {"B", 0}, {"C", 1.5}, {"D", -0.5}};
  }
};

TEST(GeneTable, ModulesByTheirValidPThenSeeds) {
  Files files;
  // By permutation p module 1 leads; by the scan-adjusted p, module 2.
  const std::string permutation_only =
      "Module\tgenes\tseed_genes\texpected_seed_genes\thypergeometric_p\tq_value\tpermutation_p\tpermutations\n"
      "1\t2\t1\t1\t0.5\t0.5\t0.01\t100\n2\t2\t2\t1\t0.1\t0.2\t0.02\t100\n3\t2\t0\t1\t1\t1\t1\t100\n";
  const std::string with_scan =
      "Module\tgenes\tseed_genes\texpected_seed_genes\thypergeometric_p\tq_value\tpermutation_p\tscan_adjusted_p\t"
      "permutations\n1\t2\t1\t1\t0.5\t0.5\t0.01\t0.3\t100\n2\t2\t2\t1\t0.1\t0.2\t0.02\t0.2\t100\n"
      "3\t2\t0\t1\t1\t1\t1\t1\t100\n";
  files.sources.significance = files.dir.file("j_significance_30_0.1.txt", permutation_only);
  // B comes before A because importance 0.3 beats 0.1, although A is the seed. The scan-adjusted
  // column stays in the table as NA when the file lacks it.
  EXPECT_EQ(gene_table_text(files.sources, files.weights),
            std::string(header) +
                "B\t1\t0\t0\t-\t0.3\t2\t1\t0\t1\t0.01\tNA\t\n"
                "A\t1\t1\t-2.5\tdown\t0.1\t2\t1\t0\t1\t0.01\tNA\t\n"
                "D\t2\t1\t-0.5\tdown\t0.25\t2\t2\t1\t1\t0.02\tNA\t\n"
                "C\t2\t1\t1.5\tup\t0.2\t2\t2\t1\t1\t0.02\tNA\t\n"
                "F\t3\t0\t0\t-\t0.02\t2\t0\t0\t0\t1\tNA\t\n"
                "E\t3\t0\t0\t-\t0.01\t2\t0\t0\t0\t1\tNA\t\n");
  files.sources.significance = files.dir.file("j_significance_30_0.1.txt", with_scan);
  const std::string text = gene_table_text(files.sources, files.weights);
  // The two characters after the header are the first gene. Module 2 now leads with 0.2 against
  // 0.3, and in it D (0.25) precedes C (0.2).
  EXPECT_EQ(text.substr(std::string(header).size(), 2), "D\t") << text;
  // Without p values: by seeds, then size, then number.
  files.sources.significance.clear();
  const std::string by_seeds = gene_table_text(files.sources, files.weights);
  EXPECT_EQ(by_seeds.substr(std::string(header).size(), 2), "D\t") << by_seeds;
  // Both p columns turn to NA, while the seed and direction counts remain.
  EXPECT_NE(by_seeds.find("D\t2\t1\t-0.5\tdown\t0.25\t2\t2\t1\t1\tNA\tNA\t\n"), std::string::npos);
}

TEST(GeneTable, SetsOfTheGenesModuleOnlyAndUnweightedLists) {
  Files files;
  files.sources.importance.clear();
  // The overlap_genes field decides which sets a gene gets. A is also named under S3, but that row
  // belongs to module 2 and A is in module 1, so A shows S1,S2 only.
  files.sources.gene_sets = files.dir.file(
      "j_gene_sets_30_0.1.txt",
      "Module\tgene_set\tdescription\tmodule_genes_in_universe\tset_genes_in_network\toverlap\texpected_overlap\t"
      "fold_enrichment\thypergeometric_p\tq_value\toverlap_genes\n"
      "1\tS1\t\t2\t5\t2\t0.1\t20\t0.001\t0.01\tA,B\n"
      "1\tS2\tsecond\t2\t5\t1\t0.1\t10\t0.01\t0.1\tA\n"
      "2\tS3\t\t2\t5\t1\t0.1\t10\t0.01\t0.1\tA,C\n");
  // The weights stay in the map, yet with the flag off the weight is NA, the direction "-" and
  // both counts 0.
  files.weights.weighted = false;
  const std::string text = gene_table_text(files.sources, files.weights);
  EXPECT_NE(text.find("\nA\t1\t1\tNA\t-\tNA\t2\t1\t0\t0\tNA\tNA\tS1,S2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nB\t1\t0\tNA\t-\tNA\t2\t1\t0\t0\tNA\tNA\tS1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nC\t2\t1\tNA\t-\tNA\t2\t2\t0\t0\tNA\tNA\tS3\n"), std::string::npos) << text;
  const std::map<std::string, double> scores = {{"A", 0.5}};
  // Scores handed over directly fill the importance column without an importance file.
  EXPECT_NE(gene_table_text(files.sources, files.weights, &scores).find("\nA\t1\t1\tNA\t-\t0.5\t"), std::string::npos);
}

TEST(GeneTable, AFileOfAnotherKindIsNamed) {
  Files files;
  // The path exists but its header is that of another table, so the error has to come from the
  // content.
  files.sources.significance = files.sources.importance;
  try {
    gene_table_text(files.sources, files.weights);
    FAIL() << "no error";
  } catch (const Run_exit& exit) {
    EXPECT_NE(exit.message.find("j_gene_importance_0.5.txt"), std::string::npos) << exit.message;
  }
}

}  // namespace
