// Inputs that are not regular files: a kernel file given as a pipe (/dev/fd/N, as <(...)
// gives, plain or gzip) or a FIFO is opened and read once and gives the run of the same file; a network from a
// FIFO too. And a run blocked opening a FIFO that no one writes to ends at the first SIGTERM,
// as a stopped run, its lock file gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gzip_writer.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::Background_run;
using test_support::read_file;
using test_support::run_tavenor;
using test_support::Scratch_dir;

const std::string network_text =
    "g1\tg2\tw\nA\tB\t1\nB\tC\t0.5\nC\tD\t2\nA\tC\t1\nD\tE\t1\nE\tF\t0.7\nF\tA\t0.2\nB\tE\t1.5\n";
const std::string gene_list_text = "Gene\tFC\nA\t2\nD\t1\nF\t0.5\n";

std::vector<std::string> clustering(const std::string& network, const std::string& kernel, const std::string& job) {
  std::vector<std::string> args{"--network", network, "--gene_list", "genes.tsv", "-G", "-C", "-s", "3", "-j", job};
  if (!kernel.empty()) args.insert(args.end(), {"--diffusion_kernel", kernel});
  else args.push_back("-D");
  return args;
}

TEST(PipeInput, AKernelOrANetworkNotARegularFileIsReadOnce) {
  const Scratch_dir dir;
  dir.file("net.tsv", network_text);
  dir.file("genes.tsv", gene_list_text);
  ASSERT_EQ(run_tavenor(dir.path(), {"--network", "net.tsv", "--gene_list", "genes.tsv", "-D", "-G", "-j", "k"}).status,
            0);
  const std::string kernel = "k_diffusion_kernel_0.01.txt";
  dir.file("k.gz", test_support::gzip_text(read_file(dir / kernel)));
  ASSERT_EQ(::mkfifo((dir / "kernel.fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "network.fifo").c_str(), 0600), 0);
  const auto reference = run_tavenor(dir.path(), clustering("net.tsv", kernel, "file"));
  ASSERT_EQ(reference.status, 0) << reference.err;
  // Each case's shell words come before the program on its command line: the pipe goes in as
  // fd 3, as <(...) hands one over (run_tavenor points standard input at /dev/null).
  const struct {
    const char* job;
    std::string network, kernel, shell;
  } cases[] = {
      {"pipe", "net.tsv", "/dev/fd/3", "cat " + kernel + " | 3<&0"},
      {"gzip_pipe", "net.tsv", "/dev/fd/3", "cat k.gz | 3<&0"},
      {"fifo", "net.tsv", "kernel.fifo", "(cat " + kernel + " > kernel.fifo &);"},
      {"network_fifo", "network.fifo", "", "(cat net.tsv > network.fifo &);"},
  };
  for (const auto& c : cases) {
    const auto run = run_tavenor(dir.path(), clustering(c.network, c.kernel, c.job), c.shell);
    ASSERT_EQ(run.status, 0) << c.job << ": " << run.err;
    // The computed kernel (-D) clusters as the one read from its file does with these inputs.
    for (const char* part : {"modules", "clusters", "genes"}) {
      const std::string name = std::string("_") + part + "_3_0.1.txt";
      EXPECT_EQ(read_file(dir / (std::string(c.job) + name)), read_file(dir / ("file" + name))) << c.job << name;
    }
  }
}

TEST(PipeInput, AFirstSignalEndsARunWaitingToOpenAFifo) {
  const Scratch_dir dir;
  fs::create_directories(dir / "run");
  dir.file("net.tsv", network_text);
  ASSERT_EQ(::mkfifo((dir / "genes.fifo").c_str(), 0600), 0);
  Background_run run(dir / "run",
                     {"--network", (dir / "net.tsv").string(), "--gene_list", (dir / "genes.fifo").string(), "-D",
                      "-G", "-j", "job"},
                     "", dir.path());
  // The lock is taken first, the small network read at once, and then the run waits to open
  // the gene list (not a timing: the wait only lets the run get into the open).
  for (int waited = 0; waited < 1000 && !fs::exists(dir / "run" / ".job.lock"); ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
  ASSERT_TRUE(run.wait_for_end(20)) << "the first SIGTERM did not end the run";
  const auto ended = run.finish();
  EXPECT_EQ(ended.status, 143);
  EXPECT_NE(ended.err.find("Tavenor stopped by signal 15 (SIGTERM)"), std::string::npos) << ended.err;
  EXPECT_FALSE(fs::exists(dir / "run" / ".job.lock"));
  EXPECT_TRUE(fs::is_empty(dir / "run"));
}

}  // namespace
