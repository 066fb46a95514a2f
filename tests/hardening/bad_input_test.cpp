// Every kind of bad input a user can hand the program, run end to end: the message, the
// stream it goes to, the exit status and the files left behind. These are the cases the
// "What happens on bad input" table of docs/reference/messages.md promises.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run/command_line.h"
#include "gzip_writer.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::run_tavenor;
using test_support::Scratch_dir;

// A small weighted network (A-B-C triangle, C-D tail) and a list seeding A and D.
const std::string network_text = "g1\tg2\tw\nA\tB\t1\nB\tC\t0.5\nC\tD\t2\nA\tC\t1\n";
const std::string gene_list_text = "Gene\tFC\nA\t2\nD\t1\n";
const std::string kernel_4x4 =
    "0.9\t0.05\t0.03\t0.02\t\n0.05\t0.9\t0.03\t0.02\t\n0.03\t0.03\t0.9\t0.04\t\n"
    "0.02\t0.02\t0.04\t0.92\t\n";
const std::string importance_text = "Gene\tdensity_score\nA\t0.4\nB\t0.2\nC\t0.3\nD\t0.1\n";

const std::string network_missing = "Did not open up the file containing PPI network, please check again!\n";
const std::string network_format = "Wrong format of network file!\n";
const std::string gene_list_missing = "Did not open up the gene list file!\n";
const std::string kernel_missing = "Unable to open the diffusion kernel file!\n";
const std::string kernel_wrong = "Wrong with the diffusion kernel matrix file!\n";
const std::string importance_missing = "Cannot open the gene importance file!\n";
const std::string no_seed =
    "The seed gene threshold may be too large that no genes are considered to be seed genes!\n";

// Bytes 0..255 over and over, without tab or line end: one field on one line.
std::string binary_garbage(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) {
    const char c = static_cast<char>(i * 131 % 256);
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  }
  return text;
}

struct Case {
  const char* name;
  std::map<std::string, std::string> files;  // written into the run's directory
  std::vector<std::string> dirs;             // directories made there
  std::vector<std::string> args;
  int status;
  std::string err;                 // standard error, exactly
  std::string out_contains;        // a part of standard output
  std::vector<std::string> left;   // files that exist afterwards
  std::vector<std::string> absent; // files that do not
};

// Inputs for the usual run of -G -D -C over the small network, with one thing replaced.
std::vector<std::string> run_args(const std::string& network = "net.tsv",
                                  const std::string& genes = "genes.tsv",
                                  std::vector<std::string> steps = {"-G", "-D", "-C"}) {
  std::vector<std::string> args{"-j", "job", "--network", network, "--gene_list", genes};
  args.insert(args.end(), steps.begin(), steps.end());
  return args;
}

const std::vector<std::string> run_outputs = {
    "job_seed_genes_not_in_network.txt", "job_gene_importance_0.5.txt",
    "job_diffusion_kernel_0.01.txt",     "job_modules_0_0.1.txt",
    "job_clusters_0_0.1.txt",            "job_genes_0_0.1.txt"};

void run_case(const Case& c) {
  SCOPED_TRACE(c.name);
  const Scratch_dir dir;
  for (const auto& d : c.dirs) fs::create_directories(dir / d);
  for (const auto& [name, text] : c.files) dir.file(name, text);
  const auto result = run_tavenor(dir.path(), c.args);
  EXPECT_EQ(result.status, c.status);
  // A case that names notes expects exactly those; the others leave notes to the tests of notes.
  test_support::Run_result expected;
  expected.err = c.err;
  test_support::split_notes(expected);
  EXPECT_EQ(result.err, expected.err);
  if (!expected.notes.empty()) {
    EXPECT_EQ(result.notes, expected.notes);
  }
  EXPECT_NE(result.out.find(c.out_contains), std::string::npos) << result.out;
  for (const auto& name : c.left) EXPECT_TRUE(fs::exists(dir / name)) << name;
  for (const auto& name : c.absent) EXPECT_FALSE(fs::exists(dir / name)) << name;
}

const std::map<std::string, std::string> good_inputs = {{"net.tsv", network_text},
                                                        {"genes.tsv", gene_list_text}};

std::map<std::string, std::string> with(std::map<std::string, std::string> files, const std::string& name,
                                        const std::string& text) {
  files[name] = text;
  return files;
}

TEST(Bad_input, MissingFilesAndDirectories) {
  const std::string help = help_text();
  const Case cases[] = {
      {"missing network", {{"genes.tsv", gene_list_text}}, {}, run_args(), 255, network_missing, "", {},
       run_outputs},
      {"missing gene list", {{"net.tsv", network_text}}, {}, run_args(), 255, gene_list_missing,
       "There are 4 genes in the network.\n", {}, run_outputs},
      {"missing kernel file", good_inputs, {}, run_args("net.tsv", "genes.tsv", {"-G", "-C", "--diffusion_kernel", "k.txt"}),
       255, kernel_missing, help, {"job_seed_genes_not_in_network.txt"},
       {"job_gene_importance_0.5.txt", "job_genes_0_0.1.txt"}},
      {"missing importance file", good_inputs, {},
       run_args("net.tsv", "genes.tsv", {"-D", "-C", "--gene_importance", "i.txt"}), 255, importance_missing, "",
       {"job_seed_genes_not_in_network.txt"}, {"job_diffusion_kernel_0.01.txt", "job_genes_0_0.1.txt"}},
      // A directory opens like a file but reads as nothing: an empty header.
      {"directory as network", good_inputs, {"d"}, run_args("d"), 255, network_format, "", {}, run_outputs},
      {"directory as gene list", good_inputs, {"d"}, run_args("net.tsv", "d"), 255,
       "The header line is and its size() is 0 , the input format of the gene list file is incorrect!\n", "", {},
       run_outputs},
      {"directory as kernel file", good_inputs, {"d"},
       run_args("net.tsv", "genes.tsv", {"-G", "-C", "--diffusion_kernel", "d"}), 255, kernel_missing, help,
       {}, {"job_genes_0_0.1.txt"}},
  };
  for (const auto& c : cases) run_case(c);
}

// Not an empty score file: nothing can be read from a directory at all, so the score reader
// must not take it for a file without scores and go on with the initial weights.
TEST(Bad_input, DirectoryAsScoreFile) {
  run_case({"directory as score file", good_inputs, {"d"},
            run_args("net.tsv", "genes.tsv", {"-D", "-C", "--gene_importance", "d"}), 255, importance_missing, "",
            {}, {"job_diffusion_kernel_0.01.txt", "job_genes_0_0.1.txt"}});
}

TEST(Bad_input, EmptyFilesAndWrongHeaders) {
  const std::string help = help_text();
  const Case cases[] = {
      {"empty network", with(good_inputs, "net.tsv", ""), {}, run_args(), 255, network_format, "", {}, run_outputs},
      {"network header of one field", with(good_inputs, "net.tsv", "genes\nA\tB\n"), {}, run_args(), 255,
       network_format, "", {}, run_outputs},
      {"network header of four fields", with(good_inputs, "net.tsv", "a\tb\tc\td\nA\tB\t1\n"), {}, run_args(),
       255, network_format, "", {}, run_outputs},
      {"network of a header only", with(good_inputs, "net.tsv", "a\tb\n"), {}, run_args(), 255,
       "There are no seed genes and Tavenor 2.0 stops, please check if your gene name are consensus in both "
       "candidate genes list and gene network!\n",
       "There are 0 genes in the network.\n", {"job_seed_genes_not_in_network.txt"},
       {"job_gene_importance_0.5.txt"}},
      {"empty gene list", with(good_inputs, "genes.tsv", ""), {}, run_args(), 255,
       "The header line is and its size() is 0 , the input format of the gene list file is incorrect!\n", "", {},
       run_outputs},
      {"gene list header of three fields", with(good_inputs, "genes.tsv", "a\tb\tc\nA\t1\n"), {}, run_args(), 255,
       "The header line is a\tb\tcand its size() is 3 , the input format of the gene list file is incorrect!\n",
       "", {}, run_outputs},
      {"gene list of a header only", with(good_inputs, "genes.tsv", "Gene\tFC\n"), {}, run_args(), 255, no_seed,
       help, {}, run_outputs},
      {"empty kernel file", with(good_inputs, "k.txt", ""), {},
       run_args("net.tsv", "genes.tsv", {"-G", "-C", "--diffusion_kernel", "k.txt"}), 255, kernel_wrong, "",
       {"job_seed_genes_not_in_network.txt"}, {"job_genes_0_0.1.txt"}},
      // The first line of a score file is skipped whatever it holds, so an empty file is a
      // file without scores: every gene keeps its initial weight, and the run goes on.
      {"empty importance file", with(good_inputs, "i.txt", ""), {},
       run_args("net.tsv", "genes.tsv", {"-D", "-C", "--gene_importance", "i.txt"}), 0, "",
       "gene modules in total\n", {"job_genes_0_0.1.txt"}, {"job_gene_importance_0.5.txt"}},
  };
  for (const auto& c : cases) run_case(c);
}

TEST(Bad_input, BinaryGarbage) {
  const std::string garbage = binary_garbage(4096);
  const std::string help = help_text();
  const Case cases[] = {
      {"garbage network", with(good_inputs, "net.tsv", garbage), {}, run_args(), 255, network_format, "", {},
       run_outputs},
      // One field on one line: a one-column header and no gene.
      {"garbage gene list", with(good_inputs, "genes.tsv", garbage), {}, run_args(), 255, no_seed, help, {},
       run_outputs},
      {"garbage kernel file", with(good_inputs, "k.txt", garbage), {},
       run_args("net.tsv", "genes.tsv", {"-G", "-C", "--diffusion_kernel", "k.txt"}), 255, kernel_wrong, "", {},
       {"job_genes_0_0.1.txt"}},
      // Lines that name no network gene are skipped: garbage after the header changes nothing.
      {"garbage importance file", with(good_inputs, "i.txt", "Gene\tscore\n" + garbage + "\tx\n" + garbage), {},
       run_args("net.tsv", "genes.tsv", {"-D", "-C", "--gene_importance", "i.txt"}), 0, "",
       "gene modules in total\n", {"job_genes_0_0.1.txt"}, {}},
  };
  for (const auto& c : cases) run_case(c);
}

// A compressed input is checked to its last byte: whichever file is damaged or cut short, the
// run stops there and names it, never going on with part of the file.
TEST(Bad_input, DamagedCompressedFiles) {
  using test_support::gzip_text;
  const std::string cut_network = gzip_text(network_text).substr(0, 30);
  std::string flipped_list = gzip_text(gene_list_text);
  flipped_list[flipped_list.size() - 6] ^= 0x20;  // inside the CRC-32
  const Case cases[] = {
      {"cut-short network", with(good_inputs, "net.tsv", cut_network), {}, run_args(), 255,
       "The compressed file net.tsv is damaged or cut short (unexpected end of file)!\n", "", {}, run_outputs},
      {"gene list with a wrong checksum", with(good_inputs, "genes.tsv", flipped_list), {}, run_args(), 255,
       "The compressed file genes.tsv is damaged or cut short (checksum or length mismatch)!\n",
       "There are 4 genes in the network.\n", {}, run_outputs},
      {"kernel file with bytes after its end", with(good_inputs, "k.gz", gzip_text(kernel_4x4) + "\n"), {},
       run_args("net.tsv", "genes.tsv", {"-G", "-C", "--diffusion_kernel", "k.gz"}), 255,
       "The compressed file k.gz is damaged or cut short (bytes after the last member are not gzip data)!\n", "",
       {"job_seed_genes_not_in_network.txt"}, {"job_genes_0_0.1.txt"}},
      {"cut-short score file", with(good_inputs, "i.gz", gzip_text(importance_text).substr(0, 25)), {},
       run_args("net.tsv", "genes.tsv", {"-D", "-C", "--gene_importance", "i.gz"}), 255,
       "The compressed file i.gz is damaged or cut short (unexpected end of file)!\n", "",
       {"job_seed_genes_not_in_network.txt"}, {"job_genes_0_0.1.txt"}},
  };
  for (const auto& c : cases) run_case(c);
}

TEST(Bad_input, KernelAndScoresOfAnotherNetwork) {
  const std::string kernel_3x3 = "0.9\t0.05\t0.05\t\n0.05\t0.9\t0.05\t\n0.05\t0.05\t0.9\t\n";
  const Case cases[] = {
      {"kernel of a smaller network", with(good_inputs, "k.txt", kernel_3x3), {},
       run_args("net.tsv", "genes.tsv", {"-G", "-C", "--diffusion_kernel", "k.txt"}), 255, kernel_wrong, "",
       {"job_seed_genes_not_in_network.txt"}, {"job_gene_importance_0.5.txt", "job_genes_0_0.1.txt"}},
      {"kernel with a row too many", with(good_inputs, "k.txt", kernel_4x4 + "0.1\t0.1\t0.1\t0.1\t\n"), {},
       run_args("net.tsv", "genes.tsv", {"-G", "-C", "--diffusion_kernel", "k.txt"}), 255, kernel_wrong, "", {},
       {"job_genes_0_0.1.txt"}},
      // The file carries no gene names: a kernel of the same size is taken as it is.
      {"kernel of another network of the same size", with(good_inputs, "k.txt", kernel_4x4), {},
       run_args("net.tsv", "genes.tsv", {"-G", "-C", "--diffusion_kernel", "k.txt"}), 0, "",
       "gene modules in total\n", {"job_genes_0_0.1.txt"}, {"job_diffusion_kernel_0.01.txt"}},
      // Genes outside the network are skipped; the others take their scores.
      {"scores naming unknown genes", with(good_inputs, "i.txt", importance_text + "X\t9\nY\t8\n"), {},
       run_args("net.tsv", "genes.tsv", {"-D", "-C", "--gene_importance", "i.txt"}), 0, "",
       "gene modules in total\n", {"job_genes_0_0.1.txt"}, {}},
  };
  for (const auto& c : cases) run_case(c);

  // The unknown genes must not reach the clustering.
  const Scratch_dir dir;
  for (const auto& [name, text] : with(good_inputs, "i.txt", importance_text + "X\t9\nY\t8\n")) dir.file(name, text);
  ASSERT_EQ(run_tavenor(dir.path(), run_args("net.tsv", "genes.tsv", {"-D", "-C", "-s", "10", "--gene_importance",
                                                                        "i.txt"})).status,
            0);
  const std::string genes = read_file(dir / "job_genes_10_0.1.txt");
  EXPECT_EQ(genes.find("X\t"), std::string::npos) << genes;
  EXPECT_EQ(genes.find("Y\t"), std::string::npos) << genes;
}

TEST(Bad_input, OutputPlaces) {
  const Case cases[] = {
      // Nothing to create the files in: the seed and score files are skipped silently, the
      // kernel writer reports and goes on, and the module files end the run.
      {"job in a missing directory", good_inputs, {}, {"-j", "nowhere/job", "--network", "net.tsv", "--gene_list",
                                                       "genes.tsv", "-G", "-D", "-C"},
       255,
       "Cannot open the file to output the diffusion kernel!\nCannot open the file to output the gene modules!\n",
       "gene modules in total\n", {}, {"nowhere"}},
      // Without -C nothing stops the run, yet it did not write its files: a last line names
      // them, and the status says so.
      {"job in a missing directory, no -C", good_inputs, {}, {"-j", "nowhere/job", "--network", "net.tsv",
                                                              "--gene_list", "genes.tsv", "-G", "-D"},
       255,
       "Cannot open the file to output the diffusion kernel!\nnote: these files were not written: "
       "nowhere/job_seed_genes_not_in_network.txt (no folder nowhere), nowhere/job_gene_importance_0.5.txt (no "
       "folder nowhere), nowhere/job_diffusion_kernel_0.01.txt (no folder nowhere)\n",
       "done!\n", {}, {"nowhere"}},
      {"a folder where the seed file goes", good_inputs, {"job_seed_genes_not_in_network.txt"},
       run_args("net.tsv", "genes.tsv", {"-G", "-D"}), 255,
       "note: this file was not written: job_seed_genes_not_in_network.txt (a folder)\n", "done!\n",
       {"job_gene_importance_0.5.txt", "job_diffusion_kernel_0.01.txt"}, {}},
      {"a folder where the score file goes, --no_kernel_file", good_inputs, {"job_gene_importance_0.5.txt"},
       run_args("net.tsv", "genes.tsv", {"-G", "-D", "--no_kernel_file"}), 255,
       "note: this file was not written: job_gene_importance_0.5.txt (a folder)\n", "done!\n",
       {"job_seed_genes_not_in_network.txt"}, {"job_diffusion_kernel_0.01.txt"}},
      {"a folder where the neighborhood file goes", good_inputs, {"job_neighborhood.txt"},
       run_args("net.tsv", "genes.tsv", {"-G", "-D", "-P", "1"}), 255,
       "note: this file was not written: job_neighborhood.txt (a folder)\n", "done!\n",
       {"job_diffusion_kernel_0.01.txt"}, {}},
      // A step that writes nothing by request has not failed.
      {"--no_kernel_file", good_inputs, {}, run_args("net.tsv", "genes.tsv", {"-G", "-D", "--no_kernel_file"}), 0,
       "", "done!\n", {"job_gene_importance_0.5.txt"}, {"job_diffusion_kernel_0.01.txt"}},
      // A job name is a path prefix: the files go where it points.
      {"job with a path", good_inputs, {"out"}, {"-j", "out/run1", "--network", "net.tsv", "--gene_list",
                                                 "genes.tsv", "-G", "-D", "-C"},
       0, "", "gene modules in total\n",
       {"out/run1_seed_genes_not_in_network.txt", "out/run1_gene_importance_0.5.txt",
        "out/run1_diffusion_kernel_0.01.txt", "out/run1_genes_0_0.1.txt"},
       {"run1_genes_0_0.1.txt"}},
  };
  for (const auto& c : cases) run_case(c);
}

// Names that are symbolic links the files cannot be written through: the run goes on and then
// names them, as it does a folder in the way.
TEST(Bad_input, OutputNamesThatAreBrokenLinks) {
  const Scratch_dir dir;
  for (const auto& [name, text] : good_inputs) dir.file(name, text);
  fs::create_directory(dir / "folder");
  fs::create_symlink("missing/scores.txt", dir / "job_gene_importance_0.5.txt");
  fs::create_symlink("loop_b", dir / "loop_a");
  fs::create_symlink("loop_a", dir / "loop_b");
  fs::create_symlink("loop_a", dir / "job_diffusion_kernel_0.01.txt");
  fs::create_symlink("folder", dir / "job_seed_genes_not_in_network.txt");
  const auto result = run_tavenor(dir.path(), run_args("net.tsv", "genes.tsv", {"-G", "-D"}));
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.err + result.notes,
            "Cannot open the file to output the diffusion kernel!\nnote: these files were not written: "
            "job_seed_genes_not_in_network.txt (a folder), job_gene_importance_0.5.txt (a symbolic link to nothing), "
            "job_diffusion_kernel_0.01.txt (a symbolic link that loops)\n");
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

// Gene names are bytes: a NUL, invalid UTF-8 and blanks pass through to the output files
// unchanged.
TEST(Bad_input, NamesWithNulAndInvalidUtf8) {
  const Scratch_dir dir;
  const std::string nul_name("A\0x", 3), latin_name = "B\xff\xfe", blank_name = "gene c";
  const std::string absent_name("Z\0\xff", 3);
  dir.file("net.tsv", "g1\tg2\n" + nul_name + "\t" + latin_name + "\n" + latin_name + "\t" + blank_name + "\n" +
                          blank_name + "\t" + nul_name + "\n");
  dir.file("genes.tsv", "Gene\n" + nul_name + "\n" + latin_name + "\n" + absent_name + "\n");
  const auto result = run_tavenor(dir.path(), run_args("net.tsv", "genes.tsv", {"-G", "-D", "-C", "-s", "3"}));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file(dir / "job_seed_genes_not_in_network.txt"), absent_name + "\n");
  const std::string scores = read_file(dir / "job_gene_importance_0.5.txt");
  // Gene order is byte order: NUL-named A first, then the 0xff name, then the blank one.
  const auto nul_at = scores.find("\n" + nul_name + "\t"), latin_at = scores.find("\n" + latin_name + "\t"),
             blank_at = scores.find("\n" + blank_name + "\t");
  ASSERT_NE(blank_at, std::string::npos) << scores;
  EXPECT_LT(nul_at, latin_at);
  EXPECT_LT(latin_at, blank_at);
}

// A single line of 100 MB: the readers grow their buffer instead of cutting the line, so the
// name comes out whole in the seed file.
TEST(Bad_input, LineOfHundredMegabytes) {
  const Scratch_dir dir;
  const std::string long_name(std::size_t{100} << 20, 'g');
  dir.file("net.tsv", network_text);
  dir.file("genes.tsv", "Gene\n" + long_name + "\nA\n");
  const auto result = run_tavenor(dir.path(), run_args());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(fs::file_size(dir / "job_seed_genes_not_in_network.txt"), long_name.size() + 1);
  EXPECT_NE(result.out.find("There are 2 seed genes in the initial seed gene list!\n"), std::string::npos);

  // The same line as a network header is one field: refused, not truncated into a layout.
  dir.file("net.tsv", long_name + "\n" + network_text);
  const auto refused = run_tavenor(dir.path(), run_args());
  EXPECT_EQ(refused.status, 255);
  EXPECT_EQ(refused.err, network_format);
}

}  // namespace

// A bad gene set file (-C --gene_sets) stops the run before the first file is written.
TEST(Bad_input, GeneSetFiles) {
  const std::string cannot_open = "Cannot open the gene set file given with --gene_sets!\n";
  const std::string few =
      " has fewer than three tab-separated fields: a set needs a name, a description and its genes!\n";
  const auto sets_args = [](const std::string& file) {
    return run_args("net.tsv", "genes.tsv", {"-G", "-D", "-C", "--gene_sets", file});
  };
  const Case cases[] = {
      {"missing gene set file", good_inputs, {}, sets_args("sets.gmt"), 255, cannot_open, "", {}, run_outputs},
      {"directory as gene set file", good_inputs, {"d"}, sets_args("d"), 255, cannot_open, "", {}, run_outputs},
      {"two fields", with(good_inputs, "sets.gmt", "S\td\tA\tB\nT\tno genes\n"), {}, sets_args("sets.gmt"), 255,
       "Line 2 of the gene set file sets.gmt" + few, "", {}, run_outputs},
      {"no name", with(good_inputs, "sets.gmt", "\td\tA\tB\n"), {}, sets_args("sets.gmt"), 255,
       "Line 1 of the gene set file sets.gmt has no set name before its first tab!\n", "", {}, run_outputs},
      {"name given twice", with(good_inputs, "sets.gmt", "S\td\tA\n\nT\td\tB\r\nS\td\tC\n"), {}, sets_args("sets.gmt"),
       255, "Line 4 of the gene set file sets.gmt names the set S again; it was given on line 1!\n", "", {},
       run_outputs},
      {"binary garbage", with(good_inputs, "sets.gmt", binary_garbage(5000)), {}, sets_args("sets.gmt"), 255,
       "Line 1 of the gene set file sets.gmt" + few, "", {}, run_outputs},
      {"gene name with a comma", with(good_inputs, "sets.gmt", "S\td\tA\n\n\nT\td\tB\tA,B\n"), {},
       sets_args("sets.gmt"), 255,
       "Line 4 of the gene set file sets.gmt names the gene A,B, with a comma in its name: the enrichment file "
       "separates a module's genes with commas, so gene names in a gene set file cannot hold one!\n",
       "", {}, run_outputs},
  };
  for (const auto& c : cases) run_case(c);
}
