#include "files/line_reader.h"

#include <algorithm>
#include <cstring>

#include "core/run_error.h"

namespace {
constexpr std::size_t initial_capacity = std::size_t{64} << 10;
}  // namespace

Line_reader::Line_reader(std::istream& in, bool strip_carriage_return, std::size_t block)
    : in_(in), strip_cr_(strip_carriage_return), block_(block < 2 ? 2 : block),
      // Start small and double with every read up to the block size: a small file costs a
      // small buffer, a large one reaches full-size reads after a few blocks.
      buffer_(new char[std::min(block_, initial_capacity)]),
      capacity_(std::min(block_, initial_capacity)) {}

bool Line_reader::fill() {
  if (eof_) return false;
  // Keep the unfinished line at the front, make room, and read another block behind it.
  std::size_t kept = end_ - begin_;
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, kept);
    begin_ = 0;
    end_ = kept;
  }
  if (capacity_ - end_ < block_ / 2) {
    std::unique_ptr<char[]> larger(new char[capacity_ * 2]);
    std::memcpy(larger.get(), buffer_.get(), end_);
    buffer_ = std::move(larger);
    capacity_ *= 2;
  }
  std::streamsize got = 0;
  try {
    if (in_.rdbuf())
      got = in_.rdbuf()->sgetn(buffer_.get() + end_, static_cast<std::streamsize>(capacity_ - end_));
  } catch (const Run_exit&) {
    // A stream that knows what went wrong (a damaged compressed file) says so itself.
    throw;
  } catch (...) {
    // A read error (a directory opened as a file, a failing disk) ends the input; the stream
    // is marked bad, as getline would mark it, so the caller can tell it from a clean end.
    in_.setstate(std::ios::badbit);
    got = 0;
  }
  if (got <= 0) {
    eof_ = true;
    return false;
  }
  end_ += static_cast<std::size_t>(got);
  return true;
}

bool Line_reader::take_buffered(std::string_view& line) {
  const char* base = buffer_.get();
  const void* hit = std::memchr(base + begin_, '\n', end_ - begin_);
  if (hit) {
    const std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
    line = std::string_view(base + begin_, stop - begin_);
    begin_ = stop + 1;
  } else if (eof_ && begin_ < end_) {
    line = std::string_view(base + begin_, end_ - begin_);  // the last line has no line end
    begin_ = end_;
  } else {
    return false;
  }
  if (strip_cr_ && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  ++line_number_;
  return true;
}

bool Line_reader::next(std::string_view& line) {
  for (;;) {
    if (take_buffered(line)) return true;
    if (!fill() && begin_ == end_) return false;
  }
}

bool Line_reader::next_batch(std::vector<std::string_view>& lines, std::size_t max_lines) {
  lines.clear();
  std::string_view line;
  for (;;) {
    while (lines.size() < max_lines && take_buffered(line)) lines.push_back(line);
    // Reading more moves the buffer, so a batch ends with what the buffer already holds.
    if (!lines.empty()) return true;
    if (!fill() && begin_ == end_) return false;
  }
}
