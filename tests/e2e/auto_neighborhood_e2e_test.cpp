// -n auto from the command line: the files of the chosen neighborhood are those of a run at
// `-n CHOSEN`, byte for byte (the significance file with its one added column), on either
// kernel path and any thread count, and with --sizes those of `-n CHOSEN -s SIZE` beside one
// neighborhood table per size; the console names the choice; and the scan-adjusted p of
// the neighborhood file does not depend on where -n lies, on the scan's grid or off it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::files_in;
using test_support::read_file;
using test_support::run_tavenor;
using test_support::Scratch_dir;

const std::string examples = TAVENOR_EXAMPLES;
const std::string choice_head = "Neighborhood chosen by the scan: ";

// The text without its 8th tab-separated column (-n auto's scan_adjusted_p).
std::string without_eighth_column(const std::string& text) {
  std::istringstream in(text);
  std::string line, result;
  while (std::getline(in, line)) {
    std::size_t at = 0;
    for (int tab = 0; tab < 7 && at != std::string::npos; ++tab) at = line.find('\t', at) + 1;
    const std::size_t end = line.find('\t', at);
    if (at != 0 && end != std::string::npos) line.erase(at, end + 1 - at);
    result += line + "\n";
  }
  return result;
}

std::vector<std::string> example_arguments(std::vector<std::string> extra) {
  std::vector<std::string> args = {"--network", examples + "/network.tsv", "--gene_list", examples + "/gene_list.tsv",
                                   "-j", "ex"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The chosen neighborhood and size ("0.3" and "30" from "0.3 at size 30, ...", or "0.3" and
// the given size without sizes to choose from).
std::pair<std::string, std::string> chosen_pair(const std::string& out, const std::string& size) {
  const std::size_t at = out.find(choice_head);
  if (at == std::string::npos) return {};
  const std::size_t from = at + choice_head.size();
  const std::string named = out.substr(from, out.find(',', from) - from);
  const std::size_t with_size = named.find(" at size ");
  if (with_size == std::string::npos) return {named, size};
  return {named.substr(0, with_size), named.substr(with_size + 9)};
}

TEST(AutoNeighborhoodEndToEnd, FilesOfTheChosenNeighborhood) {
  const Scratch_dir scratch;
  const fs::path kernel_dir = scratch / "kernel";
  fs::create_directory(kernel_dir);
  ASSERT_EQ(run_tavenor(kernel_dir, example_arguments({"-D", "-G"})).status, 0);
  const std::string kernel = (kernel_dir / "ex_diffusion_kernel_0.01.txt").string();
  struct Case {
    std::string name;
    std::vector<std::string> steps;  // besides -C, -s, -n and the permutations
    std::string size;  // -s, or with a comma --sizes
    std::string environment;
    std::string line;  // the choice line, when the case fixes it
  };
  const Case cases[] = {
      // On the example 0.25 and 0.3 share the smallest scan-adjusted p; the best module at 0.3
      // has the smaller hypergeometric p.
      {"one thread", {"--diffusion_kernel", kernel, "-G", "-P", "1"}, "30", "OMP_NUM_THREADS=1",
       choice_head + "0.3, scan-adjusted p 0.005 (tied with 0.25; its best module has the smallest hypergeometric p, "
                     "2.53712e-09)\n"},
      {"streamed", {"--diffusion_kernel", kernel, "-G", "-P", "1"}, "30",
       "OMP_NUM_THREADS=2 TAVENOR_KERNEL_MEMORY=stream", ""},
      {"kernel computed, gene sets", {"-D", "-G", "-P", "2", "--gene_sets", examples + "/gene_sets.gmt"}, "20",
       "OMP_NUM_THREADS=3", ""},
      // The pair: 0.3 ties at sizes 15 and 30, and at 15 its best module's p is the smaller.
      {"sizes", {"--diffusion_kernel", kernel, "-G", "-P", "1"}, "60,15,30", "OMP_NUM_THREADS=2",
       choice_head + "0.3 at size 15, scan-adjusted p 0.005 (tied with 0.2 at size 15, 0.25 at size 15 and 0.3 at "
                     "size 30; its best module has the smallest hypergeometric p, 2.40253e-13)\n"},
      {"sizes streamed", {"--diffusion_kernel", kernel, "-G", "-P", "2"}, "10,25", "TAVENOR_KERNEL_MEMORY=stream", ""},
  };
  for (const auto& c : cases) {
    const fs::path automatic = scratch / (c.name + " auto"), fixed = scratch / (c.name + " fixed");
    fs::create_directory(automatic);
    fs::create_directory(fixed);
    const bool sizes = c.size.find(',') != std::string::npos;
    std::vector<std::string> args = c.steps;
    if (!sizes) args.insert(args.end(), {"-s", c.size});
    for (const char* arg : {"-C", "--permutations", "199", "--random_seed", "7"}) args.push_back(arg);
    std::vector<std::string> auto_args = args;
    auto_args.insert(auto_args.end(), {"-n", "auto"});
    if (sizes) auto_args.insert(auto_args.end(), {"--sizes", c.size});
    const auto chosen_run = run_tavenor(automatic, example_arguments(auto_args), c.environment);
    ASSERT_EQ(chosen_run.status, 0) << c.name << chosen_run.err;
    EXPECT_EQ(chosen_run.err, "") << c.name;
    const auto [chosen, size] = chosen_pair(chosen_run.out, c.size);
    ASSERT_FALSE(chosen.empty()) << c.name << chosen_run.out;
    std::vector<std::string> fixed_args = args;
    fixed_args.insert(fixed_args.end(), {"-n", chosen});
    if (sizes) fixed_args.insert(fixed_args.end(), {"-s", size});
    const auto fixed_run = run_tavenor(fixed, example_arguments(fixed_args), c.environment);
    ASSERT_EQ(fixed_run.status, 0) << c.name << fixed_run.err;

    // The console: the run at -n CHOSEN's, with the choice before the module count.
    const std::size_t line_end = chosen_run.out.find('\n', chosen_run.out.find(choice_head)) + 1;
    const std::string line =
        chosen_run.out.substr(chosen_run.out.find(choice_head), line_end - chosen_run.out.find(choice_head));
    if (!c.line.empty()) {
      EXPECT_EQ(line, c.line) << c.name;
    }
    std::string out = fixed_run.out;
    out.insert(out.find("There are ", out.find("(-P step)")), line);
    // With --sizes, a neighborhood table per size, each adjusted over all of them.
    const std::string scan_line = "Neighborhood significance from 199 permutations is in ex_significance_scan_";
    auto written = files_in(automatic);
    auto expected = files_in(fixed);
    if (sizes) {
      out.erase(out.find(scan_line));
      std::string sizes_text = c.size + ",";
      std::vector<std::string> listed;
      for (std::size_t at = 0; at < sizes_text.size(); at = sizes_text.find(',', at) + 1)
        listed.push_back(sizes_text.substr(at, sizes_text.find(',', at) - at));
      std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return std::stod(a) < std::stod(b); });
      for (const auto& s : listed) {
        out += scan_line + s + ".txt\n";
        EXPECT_EQ(written.erase("ex_significance_scan_" + s + ".txt"), 1u) << c.name << " " << s;
      }
      EXPECT_EQ(expected.erase("ex_significance_scan_" + size + ".txt"), 1u) << c.name;
    }
    EXPECT_EQ(chosen_run.out, out) << c.name;

    // The files: the same names and bytes, the significance file with its added column.
    ASSERT_EQ(written.size(), expected.size()) << c.name;
    const std::string significance = "ex_significance_" + size + "_" + chosen + ".txt";
    ASSERT_TRUE(expected.count(significance)) << c.name << " " << significance;
    for (const auto& [name, content] : expected) {
      ASSERT_TRUE(written.count(name)) << c.name << " " << name;
      if (name == significance) {
        EXPECT_EQ(without_eighth_column(written[name]), content) << c.name;
        EXPECT_NE(written[name], content) << c.name;
      } else {
        EXPECT_TRUE(written[name] == content) << c.name << " " << name;
      }
    }
    EXPECT_EQ(written[significance].substr(0, written[significance].find('\n')),
              "Module\tgenes\tseed_genes\texpected_seed_genes\thypergeometric_p\tq_value\tpermutation_p\t"
              "scan_adjusted_p\tpermutations")
        << c.name;
  }
}

// The scan-adjusted p is taken over the scanned neighborhoods only: wherever -n lies, on the
// grid, off it or chosen, the neighborhood file is the same. On the example the loosest
// neighborhoods win with 1 of 200 and 0.1 has 7 of 200.
TEST(AutoNeighborhoodEndToEnd, ScanAdjustedPWhereverNLies) {
  const Scratch_dir scratch;
  std::string reference;
  for (const std::string n : {"0.1", "0.4", "0.6", "auto"}) {
    const fs::path dir = scratch / ("n " + n);
    fs::create_directory(dir);
    const auto result = run_tavenor(
        dir, example_arguments({"-D", "-G", "-P", "1", "-C", "-n", n, "-s", "30", "--permutations", "199",
                                "--random_seed", "7"}));
    ASSERT_EQ(result.status, 0) << n << result.err;
    const std::string text = read_file(dir / "ex_significance_scan_30.txt");
    if (reference.empty()) {
      reference = text;
      EXPECT_NE(text.find("\n0.1\t0.0278295\t39\t48\t18\t9\t1.94985e-05\t0.035\t199\n"), std::string::npos) << text;
      EXPECT_NE(text.find("\n0.3\t0.0229149\t7\t17\t28\t15\t2.53712e-09\t0.005\t199\n"), std::string::npos) << text;
    }
    EXPECT_EQ(text, reference) << "-n " << n;
  }
}

}  // namespace
