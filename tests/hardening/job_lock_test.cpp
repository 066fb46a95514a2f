// Two runs in one folder. A run of a job that another run is writing in the same folder ends at
// once with status 255 and a message naming that run, and touches nothing: the first run's
// files come out as a lone run's would. Runs of different jobs do not wait for each other.
// The first run is held at a known moment by its test hook (core/test_hook.h) raising SIGSTOP
// on itself, and let go once the second has ended.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::Background_run;
using test_support::read_file;
using test_support::run_tavenor;
using test_support::Scratch_dir;
using test_support::write_file;

std::string gene(int i) { return "G" + std::to_string(1000 + i); }

// A chain of genes with chords, and every seventh gene a seed.
void write_inputs(const fs::path& dir, int genes) {
  std::string network = "A\tB\tw\n";
  for (int i = 1; i < genes; ++i) {
    network += gene(i - 1) + "\t" + gene(i) + "\t" + std::to_string(1 + i % 7) + "\n";
    if (i % 10 == 0) network += gene(i) + "\t" + gene(i / 2) + "\t2\n";
  }
  write_file(dir / "net.tsv", network);
  std::string list = "Gene\tFC\n";
  for (int i = 0; i < genes; i += 7) list += gene(i) + "\t" + std::to_string(1 + i % 5) + "\n";
  list += "Missing\t1\n";  // so the seed file has a line to write
  write_file(dir / "genes.tsv", list);
}

std::vector<std::string> arguments(const fs::path& inputs, const std::string& job) {
  return {"-D", "-G", "-P", "1", "-C", "-s", "40", "-j", job,
          "--network", (inputs / "net.tsv").string(), "--gene_list", (inputs / "genes.tsv").string()};
}

// Every file in dir, by name, with its text.
std::map<std::string, std::string> folder(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) files[entry.path().filename().string()] = read_file(entry.path());
  return files;
}

std::string held_message(pid_t pid, const std::string& job) {
  return "Another Tavenor run (process " + std::to_string(pid) + ") is writing the files of job " + job +
         " in this folder; this run stops and leaves them alone. Wait for it to end, or give this run another job "
         "name with -j.\n";
}

struct Held_case {
  int genes;
  const char* memory;  // TAVENOR_KERNEL_MEMORY: the held kernel or the streamed path
  const char* where;   // where the first run is held
};

TEST(TwoRuns, ASecondRunOfTheJobEndsAtOnceAndTheFirstFinishesWhole) {
  const std::vector<Held_case> cases = {
      {300, "matrix", "run_seed_genes_not_in_network"},  // the first file, just after the lock
      {300, "matrix", "diffusion kernel"},
      {300, "matrix", "run_diffusion_kernel"},  // its temporary file half written
      {300, "stream", "run_diffusion_kernel"},
      {300, "stream", "run_neighborhood"},
      {300, "matrix", "run_genes_"},  // two module files renamed, one to go
      {900, "stream", "run_diffusion_kernel"},
  };
  Scratch_dir dir;
  std::map<std::pair<int, std::string>, std::map<std::string, std::string>> lone;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.genes) + " genes, " + c.memory + ", held at " + c.where);
    const fs::path inputs = dir / ("inputs" + std::to_string(c.genes));
    const std::string memory = std::string("TAVENOR_KERNEL_MEMORY=") + c.memory;
    auto& reference = lone[{c.genes, c.memory}];
    if (reference.empty()) {
      fs::create_directories(inputs / "lone");
      write_inputs(inputs, c.genes);
      const auto run = run_tavenor(inputs / "lone", arguments(inputs, "run"), memory, "", inputs);
      ASSERT_EQ(run.status, 0) << run.err;
      reference = folder(inputs / "lone");
    }
    const fs::path run_dir = dir / "run";
    fs::remove_all(run_dir);
    fs::create_directories(run_dir);
    Background_run first(run_dir, arguments(inputs, "run"),
                         memory + " TAVENOR_TEST_ONLY_SIGNAL='" + std::string(c.where) + ":19'", dir.path());
    ASSERT_TRUE(first.wait_until_stopped());
    const auto before = folder(run_dir);
    const auto second = run_tavenor(run_dir, arguments(inputs, "run"), memory, "", dir.path());
    EXPECT_EQ(second.status, 255);
    EXPECT_EQ(second.err, held_message(first.pid(), "run"));
    EXPECT_EQ(second.out, "");
    EXPECT_TRUE(folder(run_dir) == before) << "the second run changed the folder";
    const auto finished = first.finish();
    EXPECT_EQ(finished.status, 0) << finished.err;
    // The lone run's files and nothing else: no temporary file, no lock file.
    const auto files = folder(run_dir);
    EXPECT_EQ(files.size(), reference.size());
    for (const auto& [name, text] : files)
      EXPECT_TRUE(reference.count(name) && reference.at(name) == text) << name << " differs from a lone run's";
  }
}

TEST(TwoRuns, OfTwoJobsInOneFolderBothFinish) {
  Scratch_dir dir;
  write_inputs(dir.path(), 300);
  fs::create_directories(dir / "lone");
  ASSERT_EQ(run_tavenor(dir / "lone", arguments(dir.path(), "one"), "", "", dir.path()).status, 0);
  ASSERT_EQ(run_tavenor(dir / "lone", arguments(dir.path(), "two"), "", "", dir.path()).status, 0);
  const fs::path run_dir = dir / "run";
  fs::create_directories(run_dir);
  Background_run first(run_dir, arguments(dir.path(), "one"), "TAVENOR_TEST_ONLY_SIGNAL=one_diffusion_kernel:19",
                       dir.path());
  ASSERT_TRUE(first.wait_until_stopped());
  const auto second = run_tavenor(run_dir, arguments(dir.path(), "two"), "", "", dir.path());
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(first.finish().status, 0);
  EXPECT_TRUE(folder(run_dir) == folder(dir / "lone"));
}

}  // namespace
