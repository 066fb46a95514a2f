// The alive display of long steps: drawn after the cursor on a terminal, stepped back over so
// the console line continues where it was, erased at the end; nothing at all elsewhere.
#include "core/progress.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "pseudo_terminal.h"

namespace {

using namespace std::chrono_literals;
using test_support::Pseudo_terminal;
using test_support::render;

const std::string console_line = "Start to calculate the diffusion kernel of the gene network (-D step)...";

TEST(Progress, OnATerminalDrawsAfterTheCursorAndErasesWhenTheStepEnds) {
  Pseudo_terminal terminal;
  {
    Progress progress("diffusion kernel", terminal.stream(), 0ms, 1ms);
    ASSERT_TRUE(terminal.wait_for(" [diffusion kernel: 0 s]"));
    progress.update(0.4);
    ASSERT_TRUE(terminal.wait_for(" [diffusion kernel: 0 s, 40%]"));
    progress.update(1);
    ASSERT_TRUE(terminal.wait_for(" [diffusion kernel: 0 s, 100%]"));
  }
  const std::string bytes = terminal.finish();

  // Every drawing starts where standard output left the cursor.
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    if (bytes[i - 1] == '\b' && bytes[i] != '\b') {
      EXPECT_EQ(render(console_line, bytes.substr(0, i)).cursor, console_line.size()) << "at byte " << i;
    }
  }
  // At the end the line is as standard output left it, with the cursor in place.
  const auto shown = render(console_line, bytes);
  EXPECT_EQ(shown.cursor, console_line.size());
  EXPECT_EQ(shown.text.substr(0, console_line.size()), console_line);
  EXPECT_EQ(shown.text.find_first_not_of(' ', console_line.size()), std::string::npos) << shown.text;
}

TEST(Progress, ShortStepsDrawNothing) {
  Pseudo_terminal terminal;
  { Progress progress("neighborhood scan", terminal.stream(), 1h, 1ms); }
  EXPECT_EQ(terminal.finish(), "");
}

TEST(Progress, WritesNothingWhenTheStreamIsNotATerminal) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::FILE* pipe_stream = ::fdopen(ends[1], "w");
  ASSERT_NE(pipe_stream, nullptr);
  {
    Progress progress("reading the diffusion kernel file", pipe_stream, 0ms, 1ms);
    progress.update(0.5);
    std::this_thread::sleep_for(50ms);  // many ticks' worth
  }
  std::fclose(pipe_stream);
  char buffer[64];
  EXPECT_EQ(::read(ends[0], buffer, sizeof buffer), 0);
  ::close(ends[0]);
}

}  // namespace
