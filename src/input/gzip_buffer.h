#pragma once
// The text of a gzip-compressed input file. Interaction databases ship their networks
// gzip-compressed; reading them here saves the user unpacking gigabytes first.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <istream>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

// Hands out the uncompressed text of a gzip file read from source: one member, or several in
// a row as bgzip writes them (empty ones included). A thread inflates ahead of the reader into
// a few buffers, so inflating overlaps with parsing. The bytes of source already consumed
// (the magic bytes the opener looked at) come first, in consumed.
//
// A damaged or cut-short file, or bytes after the last member that do not start another one,
// throws Run_exit naming path once the reader has taken all the text before the fault: such
// a file is never read as complete. The owner may stop reading at any point; the destructor
// stops and joins the thread. One reader thread only.
class Gzip_buffer : public std::streambuf {
 public:
  // Each inflated buffer; a few MiB keeps the reader's blocks long and the memory small.
  static constexpr std::size_t block_bytes = std::size_t{4} << 20;
  static constexpr std::size_t block_count = 3;

  Gzip_buffer(std::unique_ptr<std::istream> source, std::string path, std::string consumed);
  ~Gzip_buffer() override;
  Gzip_buffer(const Gzip_buffer&) = delete;
  Gzip_buffer& operator=(const Gzip_buffer&) = delete;

 protected:
  int_type underflow() override;
  // Copies at most what one inflated block still holds: the reader gets text as soon as a
  // block is ready instead of waiting for its whole request.
  std::streamsize xsgetn(char* out, std::streamsize count) override;

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
  };

  void inflate_all();  // the thread's body; never throws
  // Waits for a free block; false when the reader has gone.
  bool take_free(std::size_t& index);
  void hand_over(std::size_t index);
  void give_back(std::size_t index);  // an unused block
  void finish(std::string error);

  std::unique_ptr<std::istream> source_;
  std::string path_;
  std::string consumed_;
  std::vector<Block> blocks_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::size_t> free_;   // blocks the thread may fill
  std::deque<std::size_t> ready_;  // filled blocks in file order
  bool stop_ = false;              // the reader has gone
  bool finished_ = false;          // the thread will hand over nothing more
  std::string error_;              // why the text ends early; empty for a sound file

  static constexpr std::size_t no_block = ~std::size_t{0};
  std::size_t current_ = no_block;  // the block in the get area
  std::thread thread_;              // last: started once everything above exists
};

// An input stream over a Gzip_buffer; owns the file it reads.
class Gzip_stream : public std::istream {
 public:
  Gzip_stream(std::unique_ptr<std::istream> source, std::string path, std::string consumed);

 private:
  Gzip_buffer buffer_;
};
