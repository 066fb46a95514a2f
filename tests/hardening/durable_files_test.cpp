// Every output file reaches the disk before its name does: its text is synced before the
// rename that gives it its name, and its folder after, so a crash never leaves a name over
// text that was lost. A preloaded library (tests/shims/sync_log.cpp) logs the program's syncs
// and renames; the log is read here.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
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

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
constexpr bool sanitized = __has_feature(address_sanitizer);
#else
constexpr bool sanitized = false;
#endif

TEST(DurableFiles, EachFileIsSyncedBeforeItsRenameAndItsFolderAfter) {
  // A sanitized program wants its runtime loaded first: the plain builds check the order.
  if (sanitized) GTEST_SKIP() << "the sync log library cannot be preloaded before the sanitizer's runtime";
  Scratch_dir dir;
  std::string network = "A\tB\tw\n", list = "Gene\tFC\n", sets;
  for (int i = 1; i < 200; ++i) network += gene(i - 1) + "\t" + gene(i) + "\t" + std::to_string(1 + i % 5) + "\n";
  for (int i = 0; i < 200; i += 7) list += gene(i) + "\t2\n";
  list += "Missing\t1\n";
  for (int s = 0; s < 20; ++s) sets += "SET" + std::to_string(s) + "\t\t" + gene(s) + "\t" + gene(s * 3) + "\n";
  write_file(dir / "net.tsv", network);
  write_file(dir / "genes.tsv", list);
  write_file(dir / "sets.gmt", sets);
  const std::vector<std::string> args = {
      "-D", "-G", "-P", "1", "-C", "-s", "40", "--permutations", "5", "-j", "run", "--gene_sets",
      (dir / "sets.gmt").string(), "--network", (dir / "net.tsv").string(), "--gene_list", (dir / "genes.tsv").string()};
  for (const std::string memory : {"matrix", "stream"}) {
    SCOPED_TRACE(memory);
    const fs::path run_dir = fs::canonical(dir.path()) / memory;
    fs::create_directories(run_dir);
    const fs::path log = dir / (memory + ".log");
    const auto run = run_tavenor(run_dir, args,
                                 "TAVENOR_KERNEL_MEMORY=" + memory + " LD_PRELOAD=" + TAVENOR_SYNC_SHIM +
                                     " TAVENOR_SYNC_LOG=" + log.string(),
                                 "", dir.path());
    ASSERT_EQ(run.status, 0) << run.err;

    std::istringstream lines(read_file(log));
    std::set<std::string> synced, renamed;
    std::string pending;  // a name given, whose folder is not synced yet
    std::string kind, line;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string first, second;
      words >> kind >> first >> second;
      if (kind == "fsync") {
        synced.insert(first);
        if (!pending.empty() && first == run_dir.string()) pending.clear();
        continue;
      }
      EXPECT_EQ(pending, "") << "the folder was not synced after the rename to " << pending;
      EXPECT_TRUE(synced.count(first)) << first << " was renamed to " << second << " before it was synced";
      renamed.insert(fs::path(second).filename().string());
      pending = second;
    }
    EXPECT_EQ(pending, "") << "the folder was not synced after the rename to " << pending;
    // Every file the run wrote got its name through that path.
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(run_dir)) written.insert(entry.path().filename().string());
    EXPECT_EQ(renamed, written);
    EXPECT_TRUE(written.count("run_diffusion_kernel_0.01.txt") && written.count("run_gene_sets_40_0.1.txt"));
  }
}

}  // namespace
