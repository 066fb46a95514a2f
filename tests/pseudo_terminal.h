#pragma once
// A pseudo-terminal for tests of what the program shows on a terminal: the test writes to (or
// hands out) the terminal side, a thread collects everything that arrives at the other side.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace test_support {

class Pseudo_terminal {
 public:
  Pseudo_terminal() {
    termios raw{};
    cfmakeraw(&raw);  // bytes arrive exactly as written
    if (::openpty(&controller_, &terminal_, nullptr, &raw, nullptr) != 0) {
      ADD_FAILURE() << "openpty failed";
      return;
    }
    reader_ = std::thread([this] { collect(); });
  }
  ~Pseudo_terminal() {
    close_terminal();
    if (reader_.joinable()) reader_.join();
    if (controller_ >= 0) ::close(controller_);
  }

  // The terminal side as a stream; the object keeps ownership.
  std::FILE* stream() {
    if (!stream_ && terminal_ >= 0) stream_ = ::fdopen(::dup(terminal_), "w");
    return stream_;
  }
  // The device path, for a shell redirection.
  std::string path() const { return terminal_ >= 0 ? ::ttyname(terminal_) : ""; }

  // Closes every handle the test holds on the terminal side; once the program run on it has
  // ended too, the collected text is complete.
  void close_terminal() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (terminal_ >= 0) ::close(terminal_);
    terminal_ = -1;
  }

  // Everything received, after the terminal side was closed by everyone.
  std::string finish() {
    close_terminal();
    if (reader_.joinable()) reader_.join();
    std::lock_guard<std::mutex> hold(mutex_);
    return received_;
  }

  // Waits until `piece` has arrived; the limit only guards against a hang.
  bool wait_for(const std::string& piece) {
    std::unique_lock<std::mutex> hold(mutex_);
    return arrived_.wait_for(hold, std::chrono::seconds(60),
                             [&] { return received_.find(piece) != std::string::npos; });
  }

 private:
  void collect() {
    char buffer[4096];
    for (;;) {
      ssize_t got = ::read(controller_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;  // EIO: no one holds the terminal side any more
      std::lock_guard<std::mutex> hold(mutex_);
      received_.append(buffer, static_cast<std::size_t>(got));
      arrived_.notify_all();
    }
  }

  int controller_ = -1;
  int terminal_ = -1;
  std::FILE* stream_ = nullptr;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string received_;
};

// What one terminal line shows after `bytes` are written at its end: printable bytes overwrite
// or extend the line, backspace moves the cursor left.
struct Terminal_line {
  std::string text;
  std::size_t cursor = 0;
};

inline Terminal_line render(std::string line, const std::string& bytes) {
  std::size_t cursor = line.size();
  for (char c : bytes) {
    if (c == '\b') {
      if (cursor > 0) --cursor;
      continue;
    }
    if (cursor == line.size())
      line += c;
    else
      line[cursor] = c;
    ++cursor;
  }
  return {line, cursor};
}

}  // namespace test_support
