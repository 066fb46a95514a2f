#pragma once
// A stream buffer that hands out its text in one read and then fails the way a disk error
// fails a file buffer (the exception a read error throws in libstdc++).
#include <algorithm>
#include <ios>
#include <streambuf>
#include <string>

namespace test_support {

class Failing_buffer : public std::streambuf {
 public:
  explicit Failing_buffer(std::string text) : text_(std::move(text)) {}

 protected:
  std::streamsize xsgetn(char* out, std::streamsize count) override {
    if (served_) throw std::ios_base::failure("read error");
    served_ = true;
    const auto size = std::min<std::streamsize>(count, static_cast<std::streamsize>(text_.size()));
    std::copy(text_.data(), text_.data() + size, out);
    return size;
  }

 private:
  std::string text_;
  bool served_ = false;
};

}  // namespace test_support
