// A stop request during the reading of the inputs and during the gene-set step ends the run
// there, with the message and status of every other stop, not after the step. The signal comes
// from the program's test hook (core/test_hook.h) at a reader's first look at the request, so
// the inputs are large enough for a reader to look at least once (it looks every 65,536
// lines). And a second Ctrl-C ends a run stuck where it cannot look at all (a read from a pipe
// that never sends) at once, killed by the signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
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

std::string gene(int i) { return "G" + std::to_string(100000 + i); }

constexpr int big = 70000;  // lines: past a reader's first look

void write_inputs(const Scratch_dir& dir) {
  std::string small = "A\tB\tw\n", large = small;
  for (int i = 1; i < 300; ++i) small += gene(i - 1) + "\t" + gene(i) + "\t" + std::to_string(1 + i % 7) + "\n";
  for (int i = 1; i < big; ++i) large += gene(i - 1) + "\t" + gene(i) + "\t1\n";
  write_file(dir / "small_net.tsv", small);
  write_file(dir / "large_net.tsv", large);
  std::string few = "Gene\tFC\n", many = few;
  for (int i = 0; i < 300; i += 7) few += gene(i) + "\t2\n";
  for (int i = 0; i < big; ++i) many += gene(i % 300) + "\t2\n";
  write_file(dir / "few_genes.tsv", few);
  write_file(dir / "many_genes.tsv", many);
  std::string sets;
  for (int s = 0; s < 5000; ++s) sets += "SET" + std::to_string(s) + "\t\t" + gene(s % 300) + "\t" + gene((s * 7) % 300) + "\n";
  write_file(dir / "sets.gmt", sets);
}

TEST(StopReading, ACtrlCInAReaderOrTheGeneSetStepEndsTheRunThere) {
  struct Case {
    const char* where;        // the hook's point
    const char* network;
    const char* gene_list;
    const char* not_reached;  // standard output that only a run past the step prints
  };
  const std::vector<Case> cases = {
      {"reading the network", "large_net.tsv", "few_genes.tsv", "genes in the network"},
      {"reading the gene list", "small_net.tsv", "many_genes.tsv", "seed genes"},
      {"reading the gene sets", "small_net.tsv", "few_genes.tsv", "seed genes"},
      {"gene-set enrichment", "small_net.tsv", "few_genes.tsv", "network genes are in a set"},
  };
  Scratch_dir dir;
  write_inputs(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    const fs::path run_dir = dir / "run";
    fs::remove_all(run_dir);
    fs::create_directories(run_dir);
    const auto run = run_tavenor(run_dir,
                                 {"-D", "-G", "-C", "-s", "40", "-j", "run", "--gene_sets", (dir / "sets.gmt").string(),
                                  "--network", (dir / c.network).string(), "--gene_list", (dir / c.gene_list).string()},
                                 "TAVENOR_TEST_ONLY_SIGNAL='" + std::string(c.where) + ":2'", "", dir.path());
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_EQ(run.err, "Tavenor stopped by signal 2 (SIGINT); files not written whole were removed\n");
    EXPECT_EQ(run.out.find(c.not_reached), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(run_dir / "run_gene_sets_40_0.1.txt"));
  }
}

// Whether signal is waiting to be delivered to pid (its bit in SigPnd or ShdPnd).
bool pending(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
    const unsigned long long bits = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
    if (bits & (1ULL << (signal - 1))) return true;
  }
  return false;
}

TEST(StopReading, ASecondCtrlCEndsARunStuckInARead) {
  Scratch_dir dir;
  write_inputs(dir);
  const fs::path fifo = dir / "net.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Background_run run(dir.path(), {"-D", "-G", "-j", "run", "--network", fifo.string(), "--gene_list",
                                  (dir / "few_genes.tsv").string()},
                     "", dir.path());
  // Opened once the program opens it to read; nothing is ever sent.
  const int writer = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  ::kill(run.pid(), SIGINT);
  // The first is taken (a stop request the read cannot look at) before the second is sent;
  // two pending at once would be one.
  while (pending(run.pid(), SIGINT)) ::usleep(1000);
  ::kill(run.pid(), SIGINT);
  ASSERT_TRUE(run.wait_for_end(60)) << "a second Ctrl-C did not end the run";
  const auto result = run.finish();
  EXPECT_EQ(result.status, 130);
  ::close(writer);
}

}  // namespace
