// A run that cannot write an output file whole must not end as a success, and must not leave
// a cut-short file that passes for a complete one. The disk is a tiny tmpfs (mounted by the
// test, so it needs root) filled to just below what each file needs, and a file size limit.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"
#include "files/output_file.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::run_tavenor;
using test_support::Scratch_dir;
using test_support::write_file;

constexpr std::uintmax_t page = 4096;

// A tmpfs of `pages` pages mounted on dir for the life of the object.
class Small_disk {
 public:
  Small_disk(const fs::path& dir, std::uintmax_t pages) : dir_(dir) {
    fs::create_directories(dir);
    const std::string options = "size=" + std::to_string(pages * page);
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~Small_disk() {
    if (mounted_) ::umount(dir_.c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path dir_;
  bool mounted_ = false;
};

std::uintmax_t pages_of(std::uintmax_t bytes) { return (bytes + page - 1) / page; }

// A chain of 300 genes with a few chords, names long enough for the importance file to span
// pages, and a list with seeds outside the network so the seed file is not empty.
std::string gene(int i) { return "Gene_with_a_long_name_" + std::to_string(1000 + i); }

void write_inputs(const Scratch_dir& dir) {
  std::string network = "A\tB\tw\n";
  for (int i = 1; i < 300; ++i) {
    network += gene(i - 1) + "\t" + gene(i) + "\t" + std::to_string(1 + i % 7) + "\n";
    if (i % 10 == 0) network += gene(i) + "\t" + gene(i / 2) + "\t2\n";
  }
  write_file(dir / "net.tsv", network);
  std::string genes = "Gene\tFC\n";
  for (int i = 0; i < 300; i += 7) genes += gene(i) + "\t" + std::to_string(1 + i % 5) + "\n";
  for (int i = 0; i < 40; ++i) genes += "Missing" + std::to_string(i) + "\t1\n";
  write_file(dir / "genes.tsv", genes);
}

std::vector<std::string> run_arguments(const Scratch_dir& inputs) {
  return {"-D", "-G", "-P", "1", "-C", "-s", "50", "-j", "run", "--network", (inputs / "net.tsv").string(),
          "--gene_list", (inputs / "genes.tsv").string()};
}

// The output files in the order the run writes them.
const std::vector<std::string> outputs = {
    "run_seed_genes_not_in_network.txt", "run_gene_importance_0.5.txt", "run_diffusion_kernel_0.01.txt",
    "run_neighborhood.txt",              "run_modules_50_0.1.txt",      "run_clusters_50_0.1.txt",
    "run_genes_50_0.1.txt"};

// Every file the failed run left must be byte for byte the reference run's.
void expect_only_whole_files(const fs::path& failed, const fs::path& reference) {
  for (const auto& name : outputs) {
    if (!fs::exists(failed / name)) continue;
    EXPECT_EQ(read_file(failed / name), read_file(reference / name)) << name << " was left cut short";
  }
}

TEST(FullDisk, EveryOutputFileThatDoesNotFitStopsTheRunAndIsRemoved) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const Scratch_dir dir;
  write_inputs(dir);
  fs::create_directories(dir / "reference");
  const auto reference = run_tavenor(dir / "reference", run_arguments(dir), "OMP_NUM_THREADS=1");
  ASSERT_EQ(reference.status, 0) << reference.err;
  std::vector<std::uintmax_t> sizes;
  for (const auto& name : outputs) sizes.push_back(fs::file_size(dir / "reference" / name));
  ASSERT_GT(sizes[1], 2 * page) << "the importance file should span pages";

  std::uintmax_t earlier = 0;
  for (std::size_t target = 0; target < outputs.size(); ++target) {
    SCOPED_TRACE(outputs[target]);
    // Room for every earlier file and half of this one (none of it when it fits one page),
    // plus one page that a filler takes, since a tmpfs of size 0 has no limit.
    const fs::path disk = dir / ("disk" + std::to_string(target));
    const Small_disk small(disk, earlier + pages_of(sizes[target]) / 2 + 1);
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    write_file(disk / "filler", std::string(page, 'f'));

    // The console is captured outside the full disk. The check of the kernel file's room before
    // the run (tested in tests/e2e) is told there is room, so that every writer meets the disk.
    const auto run = run_tavenor(disk, run_arguments(dir), "OMP_NUM_THREADS=1 TAVENOR_TEST_AVAILABLE_DISK=1000000000000",
                                 "", dir.path());
    EXPECT_EQ(run.status, 255) << run.out << run.err;
    EXPECT_NE(run.err.find("Cannot write the whole"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(disk / outputs[target]));
    expect_only_whole_files(disk, dir / "reference");
    earlier += pages_of(sizes[target]);
  }
}

TEST(FullDisk, AFileSizeLimitIsAFailureNotACrash) {
  // Past `ulimit -f` a write fails (the program ignores the signal that would kill it); the
  // kernel file is by far the largest here, so it is the one that cannot be written. The
  // eigensolver's kernel has rounding noise in every entry where the expansion writes exact
  // zeros far along the chain, which keeps the file well above the limit.
  const Scratch_dir dir;
  write_inputs(dir);
  fs::create_directories(dir / "reference");
  fs::create_directories(dir / "limited");
  const std::string environment = "OMP_NUM_THREADS=1 TAVENOR_KERNEL_METHOD=dense";
  ASSERT_EQ(run_tavenor(dir / "reference", run_arguments(dir), environment).status, 0);
  ASSERT_GT(fs::file_size(dir / "reference" / "run_diffusion_kernel_0.01.txt"), 600u * 1024);
  // 400 blocks: 200 KiB where the shell counts 512-byte blocks, 400 KiB where it counts KiB.
  const auto run = run_tavenor(dir / "limited", run_arguments(dir), "ulimit -f 400; " + environment);
  EXPECT_EQ(run.status, 255) << run.err;
  EXPECT_NE(run.err.find("Cannot write the whole diffusion kernel to run_diffusion_kernel_0.01.txt!"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(dir / "limited" / "run_diffusion_kernel_0.01.txt"));
  EXPECT_TRUE(fs::exists(dir / "limited" / "run_gene_importance_0.5.txt"));
  expect_only_whole_files(dir / "limited", dir / "reference");
}

TEST(OutputFile, WritesAreCheckedAndACutShortRegularFileIsRemoved) {
  const Scratch_dir dir;
  // A device that is always full: the failure is reported, the device itself stays.
  EXPECT_EQ(write_whole_file("/dev/full", "text"), Write_status::write_failed);
  EXPECT_TRUE(fs::exists("/dev/full"));
  EXPECT_EQ(write_whole_file((dir / "missing" / "x.txt").string(), "text"), Write_status::cannot_open);
  EXPECT_EQ(write_whole_file((dir / "ok.txt").string(), "whole\n"), Write_status::written);
  EXPECT_EQ(read_file(dir / "ok.txt"), "whole\n");

  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const Small_disk small(dir / "disk", 2);
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  Output_file file((dir / "disk" / "big.txt").string());
  ASSERT_TRUE(file.is_open());
  file.write(std::string(3 * page, 'x'));
  EXPECT_FALSE(file.close());
  EXPECT_FALSE(fs::exists(dir / "disk" / "big.txt"));
}

}  // namespace
