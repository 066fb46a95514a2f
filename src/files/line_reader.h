#pragma once
// Reads a text stream in large blocks and hands it out line by line, or a batch of lines at a
// time for callers that parse lines in parallel. Lines come as views into the reader's buffer,
// without their "\n"; whether a trailing "\r" is removed is the caller's choice (every reader
// but the kernel reload removes one). Lines of any length are handled: the buffer grows to
// hold the longest line. Every file reader of the program reads through this class.
#include <istream>
#include <memory>
#include <string_view>
#include <vector>

class Line_reader {
 public:
  static constexpr std::size_t block_size = std::size_t{16} << 20;

  // block is the read size; tests pass a tiny one to cross block boundaries often.
  explicit Line_reader(std::istream& in, bool strip_carriage_return = true,
                       std::size_t block = block_size);

  // Puts the next line into line and returns true, or returns false at the end of the
  // stream. The view is valid until the next call. A read error also ends the lines and
  // sets badbit on the stream: check in.bad() after the last line. A Run_exit thrown by the
  // stream buffer (a damaged compressed file) is passed on.
  bool next(std::string_view& line);

  // Replaces lines with the complete lines the buffer holds (reading a block first when it
  // holds none), at most max_lines of them; returns false at the end of the stream. The views
  // are valid until the next call. A read error ends the lines as for next().
  bool next_batch(std::vector<std::string_view>& lines, std::size_t max_lines);

  // 1-based number of the line last returned.
  std::size_t line_number() const { return line_number_; }

 private:
  bool fill();
  // The next line if the buffer holds it whole (or it is the unterminated last line).
  bool take_buffered(std::string_view& line);

  std::istream& in_;
  bool strip_cr_;
  std::size_t block_;
  // Not zero-filled: a small file must not pay for touching a whole block.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;  // first unread byte
  std::size_t end_ = 0;    // one past the last byte read
  bool eof_ = false;
  std::size_t line_number_ = 0;
};
