// A run stopped by a signal (Ctrl-C, a batch scheduler's SIGTERM, a closed terminal) ends
// with 128 + N and its message, and leaves no file under a result's name that is not whole:
// each is either this run's complete file or the earlier run's, untouched. A kill -9 leaves
// at most temporary files, which the next run removes. The moment is chosen with the
// program's test-only hook (core/test_hook.h): the process raises the signal on itself when
// it reaches a step or writes a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::run_tavenor;
using test_support::Scratch_dir;
using test_support::write_file;

std::string gene(int i) { return "G" + std::to_string(1000 + i); }

// A chain of 300 genes with chords, and a list with seeds outside the network.
void write_inputs(const Scratch_dir& dir) {
  std::string network = "A\tB\tw\n";
  for (int i = 1; i < 300; ++i) {
    network += gene(i - 1) + "\t" + gene(i) + "\t" + std::to_string(1 + i % 7) + "\n";
    if (i % 10 == 0) network += gene(i) + "\t" + gene(i / 2) + "\t2\n";
  }
  write_file(dir / "net.tsv", network);
  std::string genes = "Gene\tFC\n";
  for (int i = 0; i < 300; i += 7) genes += gene(i) + "\t" + std::to_string(1 + i % 5) + "\n";
  for (int i = 0; i < 5; ++i) genes += "Missing" + std::to_string(i) + "\t1\n";
  write_file(dir / "genes.tsv", genes);
}

std::vector<std::string> arguments(const Scratch_dir& inputs) {
  return {"-D", "-G", "-P", "1", "-C", "-s", "50", "--permutations", "20", "-j", "run",
          "--network", (inputs / "net.tsv").string(), "--gene_list", (inputs / "genes.tsv").string()};
}

// The output files in the order the run finishes them.
const std::vector<std::string> outputs = {
    "run_seed_genes_not_in_network.txt", "run_gene_importance_0.5.txt", "run_diffusion_kernel_0.01.txt",
    "run_neighborhood.txt",              "run_modules_50_0.1.txt",      "run_clusters_50_0.1.txt",
    "run_genes_50_0.1.txt",              "run_significance_50_0.1.txt", "run_significance_scan_50.txt"};

// Where the signal comes, and how many of the outputs are finished by then.
struct Moment {
  const char* where;
  std::size_t finished;
};
const std::vector<Moment> moments = {
    {"run_seed_genes_not_in_network", 0},  // the seed file being written
    {"random walk", 1},                    // -G
    {"run_gene_importance", 1},
    {"diffusion kernel", 2},               // -D
    {"run_diffusion_kernel", 2},
    {"neighborhood scan", 3},              // -P
    {"run_neighborhood", 3},
    {"clustering", 4},                     // -C
    {"run_modules_", 4},
    {"run_clusters_", 5},
    {"run_genes_", 5},  // the module list file is closed after this one
    {"module significance", 7},            // --permutations
    {"run_significance_", 7},
    {"run_significance_scan", 8},  // -P with --permutations
};

const std::string earlier_text = "an earlier run's file\n";

// A folder holding the inputs' run from before: every output name with text of its own.
void put_earlier_files(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& name : outputs) write_file(dir / name, earlier_text);
}

// Files in dir that are neither an output nor the captured console.
std::vector<std::string> other_files(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (std::find(outputs.begin(), outputs.end(), name) == outputs.end()) names.push_back(name);
  }
  return names;
}

class Interrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    write_inputs(dir_);
    fs::create_directories(dir_ / "reference");
    const auto reference = run_tavenor(dir_ / "reference", arguments(dir_), "OMP_NUM_THREADS=2");
    ASSERT_EQ(reference.status, 0) << reference.err;
    for (const auto& name : outputs) ASSERT_TRUE(fs::exists(dir_ / "reference" / name)) << name;
  }

  // Each output in dir is the whole file of this run up to `finished`, the earlier one after.
  void expect_finished_up_to(const fs::path& dir, std::size_t finished) {
    for (std::size_t k = 0; k < outputs.size(); ++k) {
      const std::string text = read_file(dir / outputs[k]);
      if (k < finished)
        EXPECT_TRUE(text == read_file(dir_ / "reference" / outputs[k])) << outputs[k] << " is not this run's whole file";
      else
        EXPECT_TRUE(text == earlier_text) << outputs[k] << " is not the earlier file";
    }
  }

  Scratch_dir dir_;
};

TEST_F(Interrupt, ASignalEndsTheRunWithItsStatusAndLeavesOnlyWholeFiles) {
  const std::vector<std::pair<int, std::string>> signals = {{2, "SIGINT"}, {15, "SIGTERM"}};
  for (const auto& moment : moments) {
    for (const auto& [number, name] : signals) {
      SCOPED_TRACE(std::string(moment.where) + " " + name);
      const fs::path run_dir = dir_ / "run";
      put_earlier_files(run_dir);
      const auto run = run_tavenor(run_dir, arguments(dir_),
                                   "OMP_NUM_THREADS=2 TAVENOR_TEST_ONLY_SIGNAL='" + std::string(moment.where) + ":" +
                                       std::to_string(number) + "'",
                                   "", dir_.path());
      EXPECT_EQ(run.status, 128 + number) << run.err;
      const std::string message =
          "Tavenor stopped by signal " + std::to_string(number) + " (" + name + "); files not written whole were removed\n";
      EXPECT_EQ(run.err, message);
      expect_finished_up_to(run_dir, moment.finished);
      EXPECT_EQ(other_files(run_dir), std::vector<std::string>{});
    }
  }
}

TEST_F(Interrupt, AHangupIsAStopToo) {
  const fs::path run_dir = dir_ / "run";
  put_earlier_files(run_dir);
  const auto run =
      run_tavenor(run_dir, arguments(dir_), "OMP_NUM_THREADS=2 TAVENOR_TEST_ONLY_SIGNAL='neighborhood scan:1'", "",
                  dir_.path());
  EXPECT_EQ(run.status, 129);
  EXPECT_EQ(run.err, "Tavenor stopped by signal 1 (SIGHUP); files not written whole were removed\n");
  expect_finished_up_to(run_dir, 3);
  EXPECT_EQ(other_files(run_dir), std::vector<std::string>{});
}

// A kill -9 cannot be caught: what was being written stays under its temporary name only,
// beside the job's lock file, and the next run with the same job name takes the lock, removes
// the temporary file and finishes.
TEST_F(Interrupt, AKilledRunLeavesOnlyTemporaryFilesWhichTheNextRunRemoves) {
  for (const auto& moment : moments) {
    SCOPED_TRACE(moment.where);
    const fs::path run_dir = dir_ / "run";
    put_earlier_files(run_dir);
    // Another job's leftover is not this run's to remove.
    write_file(run_dir / ".other_neighborhood.txt.partial", "another job's\n");
    const auto killed = run_tavenor(
        run_dir, arguments(dir_), "OMP_NUM_THREADS=2 TAVENOR_TEST_ONLY_SIGNAL='" + std::string(moment.where) + ":9'",
        "", dir_.path());
    EXPECT_TRUE(killed.status == -1 || killed.status == 128 + 9) << "the run was not killed: " << killed.status;
    expect_finished_up_to(run_dir, moment.finished);
    // The job's lock file stays, its lock gone with the process: the next run takes it at once.
    EXPECT_TRUE(fs::exists(run_dir / ".run.lock"));
    for (const auto& name : other_files(run_dir))
      EXPECT_TRUE(name == ".run.lock" || (name.front() == '.' && name.size() > 8 &&
                                          name.substr(name.size() - 8) == ".partial"))
          << name;

    const auto next = run_tavenor(run_dir, arguments(dir_), "OMP_NUM_THREADS=2", "", dir_.path());
    ASSERT_EQ(next.status, 0) << next.err;
    expect_finished_up_to(run_dir, outputs.size());
    EXPECT_EQ(other_files(run_dir), std::vector<std::string>{".other_neighborhood.txt.partial"});
  }
}

// The leftovers go before anything is written, so also in a run that fails before it would
// have written those files; only the names of the files this run would write.
TEST_F(Interrupt, LeftoversGoEvenWhenTheNextRunFailsEarly) {
  const fs::path run_dir = dir_ / "run";
  put_earlier_files(run_dir);
  for (const auto& name : outputs) write_file(run_dir / ("." + name + ".partial"), "cut");
  write_file(run_dir / ".run_modules_30_0.1.txt.partial", "another size's");
  write_file(dir_ / "no_seeds.tsv", "Gene\tFC\nNowhere\t1\n");
  auto args = arguments(dir_);
  args.back() = (dir_ / "no_seeds.tsv").string();
  const auto run = run_tavenor(run_dir, args, "OMP_NUM_THREADS=2", "", dir_.path());
  EXPECT_EQ(run.status, 255) << run.err;
  EXPECT_EQ(other_files(run_dir), std::vector<std::string>{".run_modules_30_0.1.txt.partial"});
}

}  // namespace
