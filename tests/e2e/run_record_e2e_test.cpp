// --run_record and --gene_table from the command line: every other file and the console are
// those of the run without them, byte for byte; the record lists every file on disk with
// its size and digest, the choice of -n auto, the counts and the kernel's plan; and a run
// that fails leaves no record.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "files/sha256.h"
#include "results/run_record.h"
#include "test_support.h"

namespace {

using test_support::files_in;
using test_support::run_tavenor;
using test_support::Scratch_dir;

const std::string examples = TAVENOR_EXAMPLES;

std::vector<std::string> example_run(std::vector<std::string> extra) {
  std::vector<std::string> args = {"-D", "-G", "-P", "1", "-C", "-s", "30", "--permutations", "30", "--gene_sets",
                                   examples + "/gene_sets.gmt", "--network", examples + "/network.tsv",
                                   "--gene_list", examples + "/gene_list.tsv", "-j", "ex"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(RunRecord, OtherFilesAndConsoleStayAsWithoutTheOptions) {
  for (const std::vector<std::string>& n : {std::vector<std::string>{}, std::vector<std::string>{"-n", "auto"}}) {
    SCOPED_TRACE(n.empty() ? "-n default" : "-n auto");
    const Scratch_dir scratch;
    const auto plain = scratch / "plain", recorded = scratch / "recorded";
    std::filesystem::create_directories(plain);
    std::filesystem::create_directories(recorded);
    const auto a = run_tavenor(plain, example_run(n));
    std::vector<std::string> with = n;
    with.insert(with.end(), {"--run_record", "--gene_table"});
    const auto b = run_tavenor(recorded, example_run(with));
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.err, b.err);
    auto files = files_in(recorded);
    const std::string record = files["ex_run.json"];
    ASSERT_FALSE(record.empty());
    const std::string size_neighborhood = n.empty() ? "30_0.1" : "";
    std::string table_name;
    for (const auto& [name, text] : files)
      if (name.rfind("ex_gene_table_", 0) == 0) table_name = name;
    ASSERT_FALSE(table_name.empty());
    if (!n.empty()) {
      EXPECT_NE(record.find("\"neighborhood_auto\": true"), std::string::npos);
      EXPECT_NE(record.find("\"reason\": \"Neighborhood chosen by the scan: "), std::string::npos);
    } else {
      EXPECT_EQ(table_name, "ex_gene_table_30_0.1.tsv");
      EXPECT_NE(record.find("\"neighborhood_choice\": null"), std::string::npos);
    }
    // The example lists fold changes of both signs: the table keeps them with their direction.
    const std::string& table = files[table_name];
    EXPECT_NE(table.find("\tup\t"), std::string::npos);
    EXPECT_NE(table.find("\tdown\t"), std::string::npos);
    EXPECT_EQ(table.find("\tNA\t-\t"), std::string::npos) << "a weighted list's weight is never NA";
    files.erase("ex_run.json");
    files.erase(table_name);
    const auto plain_files = files_in(plain);
    ASSERT_EQ(files.size(), plain_files.size());
    for (const auto& [name, text] : plain_files) EXPECT_TRUE(files[name] == text) << name << " differs";
    // Every file on disk is listed with its size and digest.
    for (const auto& [name, text] : files_in(recorded)) {
      if (name == "ex_run.json" || name == ".stdout" || name == ".stderr") continue;
      SCOPED_TRACE(name);
      EXPECT_NE(record.find("\"path\": \"" + name + "\",\n      \"bytes\": " + std::to_string(text.size()) +
                            ",\n      \"sha256\": \"" + sha256_hex(text) + "\""),
                std::string::npos);
    }
    for (const char* fact : {"\"network_genes\": 320", "\"network_edges\": 1535", "\"seeds\": 35",
                             "\"expansion_terms\": 17", "\"source\": \"computed\"", "\"step\": \"significance\"",
                             "\"version\": \"Tavenor 2.0.0\"", "\"role\": \"gene_sets\""})
      EXPECT_NE(record.find(fact), std::string::npos) << fact;
  }
}

TEST(RunRecord, AFailedRunLeavesNone) {
  Scratch_dir dir;
  std::vector<std::string> args = example_run({"--run_record"});
  args[10] = (dir.path() / "missing.gmt").string();  // --gene_sets
  const auto result = run_tavenor(dir.path(), args);
  EXPECT_NE(result.status, 0);
  EXPECT_EQ(files_in(dir.path()).count("ex_run.json"), 0u);
}

TEST(RunRecord, JsonStrings) {
  const std::map<std::string, std::string> cases = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\tline\nret\r", "\"tab\\tline\\nret\\r\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {"j\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80", "\"j\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80\""},  // valid UTF-8 kept
      {"\xff", "\"\xc3\xbf\""},                 // a stray byte as Latin-1 reads it
      {"\xc3", "\"\xc3\x83\""},                 // a sequence cut short
      {"\xed\xa0\x80", "\"\xc3\xad\xc2\xa0\xc2\x80\""},  // a surrogate is not UTF-8
      {"\xc0\xaf", "\"\xc3\x80\xc2\xaf\""},     // nor an overlong form
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(json_string(text), json) << text;
}

}  // namespace
