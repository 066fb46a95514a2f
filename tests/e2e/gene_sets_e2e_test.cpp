// Gene-set enrichment (-C --gene_sets) from the command line, on the example: the planted
// set leads the planted module, the other outputs stay byte for byte as without the option,
// the file does not depend on the order or compression of the set file, bad set files stop
// the run before it writes anything, and without -C the option does nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gzip_writer.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::run_tavenor;
using test_support::Scratch_dir;

const std::string examples = TAVENOR_EXAMPLES;
// The eleven columns of the enrichment file. The test below reads them by position: 0 is the
// module, 1 the set's name and 9 the q-value, so moving a column here means changing those indexes
// too.
const std::string header =
    "Module\tgene_set\tdescription\tmodule_genes_in_universe\tset_genes_in_network\toverlap\texpected_overlap\t"
    "fold_enrichment\thypergeometric_p\tq_value\toverlap_genes\n";

// The job name ex and the -s value 30 show up in the output file names the tests look for, such as
// ex_genes_30_0.1.txt. Changing either one here breaks those lookups. Options in extra go after
// the fixed ones.
std::vector<std::string> example_run(std::vector<std::string> extra) {
  std::vector<std::string> args = {"-D", "-G", "-C", "-s", "30", "--permutations", "20", "-j", "ex",
                                   "--network", examples + "/network.tsv", "--gene_list", examples + "/gene_list.tsv"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// A fresh folder under the test's scratch folder (one scratch folder per test).
fs::path subdir(const Scratch_dir& root, const std::string& name) {
  fs::create_directories(root / name);
  return root / name;
}

// Keyed by bare file name, not by path, so the maps of two run folders compare equal when the
// names and the bytes agree. Every run uses the same job name, so each needs a folder of its own.
std::map<std::string, std::string> files_in(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) files[entry.path().filename().string()] = read_file(entry.path());
  return files;
}

// Line ends are dropped, and a last line without one still counts: "a\nb" and "a\nb\n" both give
// two lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// An empty field between tabs is kept, but one after the last tab is lost: "a\t\tb" gives three
// fields and "a\tb\t" only two. An empty line gives none, so callers need a non-empty line or a
// size check before they index.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

TEST(GeneSetsEndToEnd, ExampleRunAddsOneFileAndTwoLines) {
  const std::string gmt = examples + "/gene_sets.gmt";
  Scratch_dir inputs;
  const fs::path without_dir = subdir(inputs, "without"), with_dir = subdir(inputs, "with");
  const auto without = run_tavenor(without_dir, example_run({}));
  const auto with = run_tavenor(with_dir, example_run({"--gene_sets", gmt}));
  ASSERT_EQ(without.status, 0) << without.err;
  ASSERT_EQ(with.status, 0) << with.err;
  EXPECT_EQ(with.err, without.err);

  // Standard output: the same, plus two lines right after the module count.
  const std::string count_end = " gene modules in total\n";
  // The cut is where the count line's ending begins. Adding the length of that ending makes head
  // stop just after the line break, which is where the two new lines must start.
  const std::size_t cut = without.out.find(count_end);
  ASSERT_NE(cut, std::string::npos);
  const std::string head = without.out.substr(0, cut + count_end.size());
  // The numbers hang together: 332 named genes less the 19 outside the network leave 313, and 52
  // sets less 1 and 49 leave two that have network genes but fall outside 5 to 500.
  const std::string added = "Gene sets: 52 in " + gmt +
                            ", 1 with no network gene and 49 with 5 to 500; 19 of the 332 genes they name are not in "
                            "the network, and 313 network genes are in a set\n";
  // This has to stop the test on failure: the next substr throws if the output is shorter than
  // head and added together.
  ASSERT_EQ(with.out.substr(0, head.size() + added.size()), head + added);
  const std::string rest = with.out.substr(head.size() + added.size());
  const std::string result_line_head = "Gene-set enrichment of ";
  ASSERT_EQ(rest.rfind(result_line_head, 0), 0u) << rest;
  // Without a line break find gives npos, and adding 1 wraps it to 0. The line is then empty and
  // the check below fails with a plain message.
  const std::string result_line = rest.substr(0, rest.find('\n') + 1);
  EXPECT_NE(result_line.find(" modules against 49 sets is in ex_gene_sets_30_0.1.txt\n"), std::string::npos)
      << result_line;
  EXPECT_EQ(rest.substr(result_line.size()), without.out.substr(head.size()));

  // Every other file byte for byte the same, the significance file included.
  auto with_files = files_in(with_dir);
  const auto without_files = files_in(without_dir);
  ASSERT_EQ(with_files.count("ex_gene_sets_30_0.1.txt"), 1u);
  const std::string text = with_files["ex_gene_sets_30_0.1.txt"];
  // Once the one new file is taken out, a single map comparison covers both the names and the
  // contents of all the others.
  with_files.erase("ex_gene_sets_30_0.1.txt");
  EXPECT_EQ(with_files, without_files);
  // Two maps that both lacked the significance file would still be equal, so its presence is
  // checked separately.
  ASSERT_EQ(without_files.count("ex_significance_30_0.1.txt"), 1u);

  // The module with the most seed genes (all of the planted group) has the planted set first.
  std::map<std::string, int> seeds_of_module;
  for (const auto& line : lines_of(without_files.at("ex_genes_30_0.1.txt"))) {
    const auto f = fields_of(line);
    // Column 1 is the module and column 2 the seed flag. The size check comes first so that a
    // shorter line is skipped, not indexed past its end.
    if (f.size() == 3 && f[2] == "1") ++seeds_of_module[f[1]];
  }
  const auto planted = std::max_element(seeds_of_module.begin(), seeds_of_module.end(),
                                        [](const auto& a, const auto& b) { return a.second < b.second; });
  ASSERT_NE(planted, seeds_of_module.end());
  ASSERT_EQ(text.rfind(header, 0), 0u);
  const auto lines = lines_of(text);
  // The search starts after the header, which the check above has shown to be there. It stops at
  // the module's first line, so the test also pins the order of sets within a module.
  const auto first = std::find_if(lines.begin() + 1, lines.end(),
                                  [&](const std::string& line) { return fields_of(line)[0] == planted->first; });
  ASSERT_NE(first, lines.end()) << "module " << planted->first << " has no line";
  const auto f = fields_of(*first);
  // As fields_of loses an empty last field, eleven fields also mean that the list of overlapping
  // genes is not empty.
  ASSERT_EQ(f.size(), 11u);
  EXPECT_EQ(f[1], "PLANTED_GROUP0") << *first;
  EXPECT_LT(std::stod(f[9]), 0.001) << *first;

  // The same file from the sets in reverse order, and from a gzip-compressed copy.
  auto gmt_lines = lines_of(read_file(gmt));
  std::reverse(gmt_lines.begin(), gmt_lines.end());
  std::string reversed;
  for (const auto& line : gmt_lines) reversed += line + "\n";
  for (const std::string& other : {inputs.file("reversed.gmt", reversed),
                                   inputs.file("sets.gmt.gz", test_support::gzip_member({read_file(gmt)}))}) {
    // The .run ending keeps the folder's name apart from the set file's, which lies in the same
    // scratch folder.
    const fs::path dir = subdir(inputs, fs::path(other).filename().string() + ".run");
    const auto again = run_tavenor(dir, example_run({"--gene_sets", other}));
    ASSERT_EQ(again.status, 0) << other << again.err;
    EXPECT_EQ(read_file(dir / "ex_gene_sets_30_0.1.txt"), text) << other;
  }
}

TEST(GeneSetsEndToEnd, BadSetFilesStopBeforeAnyFileIsWritten) {
  Scratch_dir inputs;
  const std::string good = "A\td\tCD1\tCD60\n";
  std::vector<std::size_t> flush;
  // The first offset stored in flush is used below as the length of the cut copy, so that file
  // starts as proper gzip data and ends too early.
  const std::string gz = test_support::gzip_member({good, "B\td\tCD1\n"}, 6, &flush);
  struct Case {
    const char* what;
    std::string path;
    std::string message;
  };
  const std::string few =
      " has fewer than three tab-separated fields: a set needs a name, a description and its genes!\n";
  const std::vector<Case> cases = {
      {"two fields", inputs.file("two.gmt", good + "B\tdescription\n"), ""},
      {"set named twice", inputs.file("twice.gmt", good + "B\td\tCD1\nA\td\tCD60\n"), ""},
      {"cut gzip file", inputs.file("cut.gmt.gz", gz.substr(0, flush[0])), ""},
      {"missing file", (inputs / "missing.gmt").string(), ""},
  };
  // Paired with cases by index, so both lists must keep the same order. They are built second
  // because three of the texts quote paths that cases holds.
  const std::vector<std::string> messages = {
      "Line 2 of the gene set file " + cases[0].path + few,
      "Line 3 of the gene set file " + cases[1].path + " names the set A again; it was given on line 1!\n",
      "The compressed file " + cases[2].path + " is damaged or cut short (unexpected end of file)!\n",
      "Cannot open the gene set file given with --gene_sets!\n",
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The set files lie one level up, so anything found in this folder afterwards was written by
    // the run.
    const fs::path dir = subdir(inputs, "run" + std::to_string(i));
    const auto run = run_tavenor(dir, example_run({"--gene_sets", cases[i].path}));
    EXPECT_EQ(run.status, 255) << cases[i].what;
    EXPECT_EQ(run.err, messages[i]) << cases[i].what;
    EXPECT_TRUE(files_in(dir).empty()) << cases[i].what << ": a file was written";
  }
}

TEST(GeneSetsEndToEnd, WithoutClusteringTheOptionsDoNothing) {
  // Not even the file is read: a missing one is no error.
  const std::vector<std::string> base = {"-D", "-G", "-j", "ex", "--network", examples + "/network.tsv",
                                         "--gene_list", examples + "/gene_list.tsv"};
  std::vector<std::string> with_options = base;
  for (const char* arg : {"--gene_sets", "/nonexistent/sets.gmt", "--gene_set_sizes", "2,3"}) with_options.push_back(arg);
  Scratch_dir root;
  const fs::path without_dir = subdir(root, "without"), with_dir = subdir(root, "with");
  const auto without = run_tavenor(without_dir, base);
  const auto with = run_tavenor(with_dir, with_options);
  ASSERT_EQ(without.status, 0) << without.err;
  EXPECT_EQ(with.status, 0) << with.err;
  EXPECT_EQ(with.out, without.out);
  EXPECT_EQ(with.err, without.err);
  EXPECT_EQ(files_in(with_dir), files_in(without_dir));
}

}  // namespace
