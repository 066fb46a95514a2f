/*
 * Checks the in-place text replacement, the job name made from a time, and the values a fresh
 * Parameter starts with. The replacement is tested on hand-picked texts and then against a plain
 * restarting search on random ones. The job name is compared exactly for fixed times, but only by
 * shape for the current time, which no test can predict.
 */
#include "core/parameter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <random>
#include <regex>
#include <string>

namespace {

// The definition itself: search from the very beginning after every replacement.
std::string replace_all_reference(std::string text, const std::string& pattern,
                                  const std::string& replacement) {
  // Ends only if the replacement does not contain the pattern; an empty pattern, or "a" replaced
  // by "aa", would be found again forever. Callers must keep such pairs out.
  for (auto at = text.find(pattern); at != std::string::npos; at = text.find(pattern))
    text.replace(at, pattern.size(), replacement);
  return text;
}

struct Replace_case {
  std::string text, pattern, replacement, expected;
};

// Replacing goes on until no occurrence is left, including those a replacement creates: "aaab"
// becomes "aab", "ab", then "b". When the replacement itself holds the pattern, each original
// occurrence is replaced once, so "aa" gives "aaaa".
TEST(Replace_all, Cases) {
  const Replace_case cases[] = {
      // A single left-to-right pass would leave "ab": the first replacement forms a new one.
      {"aab", "ab", "b", "b"},
      {"aaab", "ab", "b", "b"},
      {"abab", "ab", "b", "bb"},
      // The new occurrence starts m - 1 characters before the replacement point.
      {"aabcbc", "abc", "", ""},
      {"a  b", " ", "_", "a__b"},
      {"abc", "x", "_", "abc"},
      {"", " ", "_", ""},
      {"Sat Dec  6 02:32:05 2025\n", "\n", "_", "Sat Dec  6 02:32:05 2025_"},
      {"Sat Dec  6 02:32:05 2025_", " ", "_", "Sat_Dec__6_02:32:05_2025_"},
      // Guards against a loop that would never end.
      {"abc", "", "_", "abc"},
      {"aa", "a", "aa", "aaaa"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    replace_all(text, c.pattern, c.replacement);
    EXPECT_EQ(text, c.expected) << c.text << " / " << c.pattern << " -> " << c.replacement;
  }
}

TEST(Replace_all, AgreesWithRestartingSearchOnRandomTexts) {
  // The fixed seed makes a failing round repeatable. Three letters and patterns of one to three
  // characters make matches, and new matches across a replacement, frequent.
  std::mt19937 random(20251206);
  const auto word = [&](std::size_t length) {
    std::string text;
    for (std::size_t k = 0; k < length; ++k) text += "abc"[random() % 3];
    return text;
  };
  for (int round = 0; round < 5000; ++round) {
    const std::string pattern = word(1 + random() % 3);
    std::string replacement = word(random() % 3);
    // The reference would not end on these pairs, so they are left to the fixed cases above.
    if (replacement.find(pattern) != std::string::npos) continue;
    std::string text = word(random() % 20);
    const std::string expected = replace_all_reference(text, pattern, replacement);
    replace_all(text, pattern, replacement);
    ASSERT_EQ(text, expected) << pattern << " -> " << replacement;
  }
}

// Takes calendar numbers and shifts them to what std::tm stores: years since 1900 and months from
// 0, so December 2025 becomes 125 and 11. The weekday counts from Sunday as 0 and is not derived
// from the date, so the caller must pass a matching one.
std::tm local_time(int year, int month, int day, int weekday, int hour, int minute, int second) {
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_wday = weekday;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  return time;
}

TEST(Job_name, FormatsAsctimeWithUnderscores) {
  struct Case {
    std::tm time;
    std::string expected;
  };
  const Case cases[] = {
      {local_time(2025, 12, 13, 6, 2, 32, 5), "Sat_Dec_13_02:32:05_2025_"},
      // A one-digit day is right-aligned in three characters: two underscores before it.
      {local_time(2025, 12, 6, 6, 2, 32, 5), "Sat_Dec__6_02:32:05_2025_"},
      {local_time(2000, 1, 1, 6, 0, 0, 0), "Sat_Jan__1_00:00:00_2000_"},
      {local_time(2031, 7, 30, 3, 23, 59, 59), "Wed_Jul_30_23:59:59_2031_"},
  };
  for (const auto& c : cases) EXPECT_EQ(job_name_from_time(c.time), c.expected);
}

TEST(Job_name, DefaultHasTheAsctimeShape) {
  const std::string job = default_job_name();
  // The 24 characters of asctime's text plus its newline, which also becomes an underscore.
  ASSERT_EQ(job.size(), 25u) << job;
  // The day's first place may be an underscore for days below 10, and seconds may reach the
  // sixties because std::tm allows a leap second.
  EXPECT_TRUE(std::regex_match(
      job, std::regex("[A-Z][a-z]{2}_[A-Z][a-z]{2}_[_1-3][0-9]_[0-2][0-9]:[0-5][0-9]:[0-6][0-9]_"
                      "[0-9]{4}_")))
      << job;
  EXPECT_EQ(std::count(job.begin(), job.end(), ':'), 2);
  EXPECT_EQ(job.back(), '_');
}

TEST(Parameter, Defaults) {
  const Parameter parameters;
  EXPECT_EQ(parameters.restart_prob, 0.5);
  EXPECT_EQ(parameters.diffusion_beta, 0.01);
  EXPECT_EQ(parameters.weight_threshold, 0);
  EXPECT_EQ(parameters.neighborhood, 0.1);
  EXPECT_FALSE(parameters.neighborhood_given);
  EXPECT_EQ(parameters.size, 0);
  EXPECT_EQ(parameters.search_level, 1);
  EXPECT_TRUE(parameters.gene_list_file.empty());
  EXPECT_TRUE(parameters.network_file.empty());
  EXPECT_TRUE(parameters.gene_importance_file.empty());
  EXPECT_TRUE(parameters.diffusion_kernel_file.empty());
  EXPECT_FALSE(parameters.gene_list_given || parameters.network_given ||
               parameters.gene_importance_input || parameters.diffusion_kernel_input ||
               parameters.diffusion_kernel_calc || parameters.gene_importance_calc ||
               parameters.parameter_greedy_search || parameters.clustering_calc);
  EXPECT_TRUE(parameters.output_middle_results);
  // The job name is formed at construction.
  EXPECT_EQ(parameters.job.size(), 25u);
}

}  // namespace
