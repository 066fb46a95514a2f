#include "files/fields.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

struct Split_case {
  std::string line;
  std::vector<std::string> fields;
};

const std::vector<Split_case> split_cases = {
    {"a\tb", {"a", "b"}},
    {"a\t\tb", {"a", "b"}},           // consecutive tabs count as one
    {"\ta\t", {"a"}},                  // leading and trailing tabs add nothing
    {"", {}},
    {"\t\t\t", {}},
    {"A B\tC", {"A B", "C"}},          // blanks stay in their field
    {" a \t b ", {" a ", " b "}},      // nothing is trimmed
    {"a\tb\r", {"a", "b\r"}},          // a carriage return stays with the last field
    {"\r", {"\r"}},
    {"x", {"x"}},
    {"a\tb\tc\td", {"a", "b", "c", "d"}},
    {"\xc3\xa9\t\xff", {"\xc3\xa9", "\xff"}},  // bytes above 127 are ordinary characters
    {std::string("a\0b\tc", 5), {std::string("a\0b", 3), "c"}},
};

TEST(LineSplit, SplitAndCountAgreeWithTable) {
  for (const auto& c : split_cases) {
    SCOPED_TRACE("line \"" + c.line + "\"");
    std::vector<std::string_view> views = {"stale"};  // must be discarded
    split_fields(c.line, '\t', views);
    EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), c.fields);

    EXPECT_EQ(count_fields(c.line, '\t'), c.fields.size());
  }
}

TEST(LineSplit, OtherDelimiters) {
  const std::string line = ",a,,b c,";
  std::vector<std::string_view> fields;
  split_fields(line, ',', fields);
  EXPECT_EQ(fields, (std::vector<std::string_view>{"a", "b c"}));
  split_fields(line, ' ', fields);
  EXPECT_EQ(fields, (std::vector<std::string_view>{",a,,b", "c,"}));
  EXPECT_EQ(count_fields(line, ' '), 2u);
}

TEST(LineSplit, LimitStopsAfterThatManyFields) {
  // The limit counts fields, not delimiters: empty pieces are skipped before it is reached.
  const std::vector<std::tuple<std::string, std::size_t, std::vector<std::string_view>>> cases = {
      {"a\t\tb\tc\td", 2, {"a", "b"}},
      {"\t\ta", 1, {"a"}},
      {"a\tb", 3, {"a", "b"}},
      {"a\tb", 0, {}},
  };
  for (const auto& [line, limit, expected] : cases) {
    std::vector<std::string_view> fields;
    split_fields(line, '\t', fields, limit);
    EXPECT_EQ(fields, expected) << line << " limit " << limit;
  }
}

}  // namespace
