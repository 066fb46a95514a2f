// --outdir: every file a run writes goes into the folder, made when missing, and is the file a
// run without it writes in the working directory; a folder that cannot be used is refused
// before anything is read or written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/job_lock.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::files_in;
using test_support::read_file;
using test_support::run_tavenor;
using test_support::Scratch_dir;

const char* const network_text =
    "GeneA\tGeneB\tScore\n"
    "A\tB\t2.5\nB\tC\t1.7\nA\tC\t0.9\nC\tD\t0.3\nD\tE\t2.2\nE\tF\t1.1\nD\tF\t3.4\nF\tG\t0.6\nG\tA\t0.4\n";
const char* const gene_list_text = "Gene\tFC\nA\t2.1\nE\t-1.4\nG\t0.7\nX\t3\n";
const char* const gene_sets_text = "SET1\tfirst\tA\tB\tC\nSET2\t\tE\tF\tG\n";

void write_inputs(const fs::path& dir) {
  fs::create_directories(dir);
  test_support::write_file(dir / "net.tsv", network_text);
  test_support::write_file(dir / "genes.tsv", gene_list_text);
  test_support::write_file(dir / "sets.gmt", gene_sets_text);
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Runs that between them write every kind of file: both kernel formats, the scan, the modules,
// significance, gene sets, and -n auto's files at a neighborhood chosen during the run.
const std::vector<std::vector<std::string>> runs = {
    {"-D", "-G", "-P", "1", "-C", "-s", "3", "--permutations", "20", "--gene_sets", "sets.gmt",
     "--gene_table", "--run_record"},
    {"-D", "-G", "-P", "1", "-C", "-n", "auto", "--sizes", "2,3", "--permutations", "20", "--kernel_file_format", "npy"},
};

TEST(Outdir, WritesWhatARunInTheWorkingDirectoryWritesAndNothingElse) {
  for (const auto& options : runs) {
    const Scratch_dir dir;
    const fs::path here = dir / "here", there = dir / "there";
    write_inputs(here);
    write_inputs(there);
    const auto inputs = std::vector<std::string>{"--network", "net.tsv", "--gene_list", "genes.tsv", "-j", "ex"};
    const auto plain = run_tavenor(here, with(options, inputs));
    ASSERT_EQ(plain.status, 0) << plain.err << plain.out;
    // A folder two levels down that is not there yet; the job name may hold a folder of its own.
    const auto placed = run_tavenor(there, with(options, with(inputs, {"--outdir", "results/one/"})));
    ASSERT_EQ(placed.status, 0) << placed.err;
    EXPECT_EQ(placed.err, plain.err);
    auto expected = files_in(here);
    for (const char* input : {"net.tsv", "genes.tsv", "sets.gmt"}) expected.erase(input);
    ASSERT_FALSE(expected.empty());
    auto placed_files = files_in(there / "results/one");
    // The run record holds the run's times; it lists the files where they are.
    if (expected.erase("ex_run.json") == 1) {
      const std::string record = placed_files["ex_run.json"];
      placed_files.erase("ex_run.json");
      EXPECT_NE(record.find("\"results/one/ex_genes_3_0.1.txt\""), std::string::npos) << record;
      EXPECT_EQ(record.find("\"ex_genes_3_0.1.txt\""), std::string::npos) << record;
    }
    EXPECT_EQ(placed_files, expected) << options[0];
    // Nothing beside the inputs in the working directory, and no lock or temporary file left.
    EXPECT_EQ(files_in(there).size(), 3u);
    for (const auto& entry : fs::directory_iterator(there / "results/one"))
      EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    // The console names the files where they are; otherwise it is the same.
    std::string console = placed.out;
    for (std::size_t at; (at = console.find("results/one/")) != std::string::npos;) console.erase(at, 12);
    EXPECT_EQ(console, plain.out);
  }
}

TEST(Outdir, AFolderThatCannotBeUsedIsRefusedNamingTheOptionAndTheReason) {
  struct Case {
    const char* name;
    std::string folder;
    std::string message;
  };
  const Scratch_dir dir;
  write_inputs(dir.path());
  dir.file("plain_file", "x\n");
  fs::create_directories(dir / "locked");
  std::vector<Case> cases = {
      {"a file in the way", "plain_file",
       "Cannot write into the folder plain_file given with --outdir: a file of that name, or above it, is in the way!\n"},
      {"a file above it", "plain_file/sub",
       "Cannot write into the folder plain_file/sub given with --outdir: a file of that name, or above it, is in the "
       "way!\n"},
      {"an empty name", "", "The folder given with --outdir is empty: name a folder!\n"},
  };
  // Root writes into any folder: the permission case is for everyone else.
  if (::geteuid() != 0) {
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    cases.push_back({"a folder that cannot be written", "locked",
                     "Cannot write into the folder locked given with --outdir: it cannot be written (Permission "
                     "denied)!\n"});
    cases.push_back({"a folder that cannot be made", "locked/sub",
                     "Cannot write into the folder locked/sub given with --outdir: it cannot be made (Permission "
                     "denied)!\n"});
  }
  for (const auto& c : cases) {
    const auto run = run_tavenor(
        dir.path(), {"-D", "-G", "-C", "--network", "net.tsv", "--gene_list", "genes.tsv", "-j", "ex", "--outdir", c.folder});
    EXPECT_EQ(run.status, 255) << c.name;
    EXPECT_EQ(run.err, c.message) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(files_in(dir.path()).size(), 4u) << c.name;
  }
  fs::permissions(dir / "locked", fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(dir / "locked"));
  // Without a value it is a missing value, as for every option.
  const auto bare = run_tavenor(dir.path(), {"-D", "-G", "-C", "--network", "net.tsv", "--gene_list", "genes.tsv", "--outdir"});
  EXPECT_EQ(bare.status, 255);
  EXPECT_EQ(bare.out.rfind("Lack value of --outdir\n", 0), 0u) << bare.out;
}

// The job's lock and the temporary files a killed run left are those in the folder, not in
// the working directory.
TEST(Outdir, TheLockAndTheTemporaryFilesAreThoseOfTheFolder) {
  const Scratch_dir dir;
  write_inputs(dir.path());
  fs::create_directories(dir / "res");
  const std::string left = ".ex_gene_importance_0.5.txt.partial";
  dir.file(left, "from a killed run here\n");
  dir.file("res/" + left, "from a killed run there\n");
  const std::vector<std::string> args = {"-D", "-G", "-C", "--network", "net.tsv", "--gene_list", "genes.tsv",
                                         "-j", "ex", "--outdir", "res"};
  {
    // Held in the working directory: no matter to a run writing elsewhere.
    const Job_lock here = lock_job((dir / "ex").string());
    ASSERT_TRUE(here.held());
    const auto run = run_tavenor(dir.path(), args);
    EXPECT_EQ(run.status, 0) << run.err;
  }
  EXPECT_TRUE(fs::exists(dir / left));
  EXPECT_FALSE(fs::exists(dir / "res" / left));
  EXPECT_TRUE(fs::exists(dir / "res/ex_genes_0_0.1.txt"));
  // Held in the folder: the run stops there, and changes nothing.
  const Job_lock there = lock_job((dir / "res/ex").string());
  ASSERT_TRUE(there.held());
  const auto before = files_in(dir / "res");
  const auto run = run_tavenor(dir.path(), args);
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.err.find("is writing the files of job res/ex"), std::string::npos) << run.err;
  EXPECT_EQ(files_in(dir / "res"), before);
}

}  // namespace
