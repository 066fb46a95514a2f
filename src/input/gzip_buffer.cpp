#include "input/gzip_buffer.h"

#if TAVENOR_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#else
#include <zlib.h>
#endif

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "core/run_error.h"

namespace {

// Compressed bytes read from the file at a time.
constexpr std::size_t input_bytes = std::size_t{1} << 20;
constexpr unsigned char gzip_first_byte = 0x1f;

enum class Step { progress, member_end, stalled, fault };

#if TAVENOR_HAVE_ISAL
// isa-l's inflater: on the reference network it inflates at about 2.5 times zlib's speed,
// which keeps a compressed read within 1.5 times a plain one on shared cores (bench/).
class Inflater {
 public:
  Inflater() { reset(); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  inflate_state* operator->() { return &state_; }
  // Ready for a new member: the gzip header is parsed, CRC-32 and length are checked.
  // The input not yet taken and the room left for output stay as they are.
  void reset() {
    // isal_inflate_init clears these four fields too. The next member's first bytes may already be
    // in the input, and the block may be half full, so both positions must survive.
    const auto next_in = state_.next_in;
    const auto avail_in = state_.avail_in;
    const auto next_out = state_.next_out;
    const auto avail_out = state_.avail_out;
    isal_inflate_init(&state_);
    state_.crc_flag = ISAL_GZIP;
    state_.next_in = next_in;
    state_.avail_in = avail_in;
    state_.next_out = next_out;
    state_.avail_out = avail_out;
  }
  Step step() {
    const auto in_before = state_.avail_in;
    const auto out_before = state_.avail_out;
    status_ = isal_inflate(&state_);
    if (status_ < 0) return Step::fault;
    // Tested before the stall, so that a call which only completes the member is not taken for
    // one.
    if (state_.block_state == ISAL_BLOCK_FINISH) return Step::member_end;
    if (state_.avail_in == in_before && state_.avail_out == out_before) return Step::stalled;
    return Step::progress;
  }
  std::string reason() const {
    switch (status_) {
      case ISAL_INVALID_BLOCK:
      case ISAL_INVALID_SYMBOL:
      case ISAL_INVALID_LOOKBACK:
        return "invalid compressed data";
      case ISAL_INVALID_WRAPPER:
        return "invalid gzip header";
      case ISAL_UNSUPPORTED_METHOD:
        return "unknown compression method";
      case ISAL_INCORRECT_CHECKSUM:
        return "checksum or length mismatch";
      default:
        return "inflate error " + std::to_string(status_);
    }
  }

 private:
  inflate_state state_{};
  int status_ = 0;
};

#else
// zlib's inflater, where isa-l is not there (it is not packaged everywhere): the same text and
// the same reasons for a damaged file, at about 40% of isa-l's speed.
class Inflater {
 public:
  Inflater() {
    // 16 + 15: a gzip wrapper only, with the largest window.
    if (inflateInit2(&state_, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~Inflater() { inflateEnd(&state_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  z_stream* operator->() { return &state_; }
  // Ready for a new member; zlib leaves the input not yet taken and the room for output alone.
  void reset() {
    if (inflateReset(&state_) != Z_OK) throw std::bad_alloc();
  }
  Step step() {
    const auto in_before = state_.avail_in;
    const auto out_before = state_.avail_out;
    status_ = inflate(&state_, Z_NO_FLUSH);
    if (status_ == Z_STREAM_END) return Step::member_end;
    // Z_BUF_ERROR is no progress for want of input or room, not a fault.
    if (status_ != Z_OK && status_ != Z_BUF_ERROR) return Step::fault;
    if (state_.avail_in == in_before && state_.avail_out == out_before) return Step::stalled;
    return Step::progress;
  }
  // isa-l's words for the same faults, so that a message does not depend on the build.
  std::string reason() const {
    const std::string_view what = state_.msg ? state_.msg : "";
    if (status_ == Z_DATA_ERROR) {
      if (what == "incorrect header check" || what == "unknown header flags set" || what == "header crc mismatch")
        return "invalid gzip header";
      if (what == "unknown compression method") return "unknown compression method";
      if (what == "incorrect data check" || what == "incorrect length check") return "checksum or length mismatch";
      return "invalid compressed data";
    }
    return "inflate error " + std::to_string(status_);
  }

 private:
  z_stream state_{};
  int status_ = Z_OK;
};
#endif

}  // namespace

Gzip_buffer::Gzip_buffer(std::unique_ptr<std::istream> source, std::string path, std::string consumed)
    : source_(std::move(source)), path_(std::move(path)), consumed_(std::move(consumed)),
      blocks_(block_count) {
  for (std::size_t i = 0; i < block_count; ++i) {
    blocks_[i].data.reset(new char[block_bytes]);
    free_.push_back(i);
  }
  // Started last, because inflate_all uses the blocks and free_ at once.
  thread_ = std::thread(&Gzip_buffer::inflate_all, this);
}

Gzip_buffer::~Gzip_buffer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so the thread cannot miss it between testing its condition and going to
    // sleep. It is noticed at the next take_free, so join may wait until the current block is
    // filled.
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool Gzip_buffer::take_free(std::size_t& index) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return stop_ || !free_.empty(); });
  if (stop_) return false;
  index = free_.front();
  free_.pop_front();
  return true;
}

void Gzip_buffer::hand_over(std::size_t index) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_.push_back(index);
  }
  changed_.notify_all();
}

// Needs no notification: the inflating thread calls this, and it is the only one that waits for
// free blocks.
void Gzip_buffer::give_back(std::size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  free_.push_back(index);
}

void Gzip_buffer::finish(std::string error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set together with the error under one lock, so a reader that sees the end also sees its
    // reason.
    finished_ = true;
    error_ = std::move(error);
  }
  changed_.notify_all();
}

void Gzip_buffer::inflate_all() {
  try {
    Inflater z;
    std::unique_ptr<unsigned char[]> input(new unsigned char[std::max(input_bytes, consumed_.size())]);
    std::memcpy(input.get(), consumed_.data(), consumed_.size());
    z->next_in = input.get();
    z->avail_in = static_cast<unsigned>(consumed_.size());
    bool source_ended = false;
    // The file starts with the magic bytes, so a member is open from the first byte on; a
    // member is open until its trailer has been checked.
    bool member_open = true;
    // The text inflated before a fault still goes to the reader, then the fault.
    const auto stop_early = [&](Block& block, std::size_t index, const std::string& reason) {
      block.size = block_bytes - z->avail_out;
      if (block.size > 0)
        hand_over(index);
      else
        give_back(index);
      finish(reason);
    };
    for (;;) {
      std::size_t index;
      // The reader has gone, so nobody waits for finish.
      if (!take_free(index)) return;
      Block& block = blocks_[index];
      z->next_out = reinterpret_cast<unsigned char*>(block.data.get());
      z->avail_out = static_cast<unsigned>(block_bytes);
      bool done = false;
      while (z->avail_out > 0) {
        // Refills only once all input is taken, since each read overwrites the buffer from its
        // start.
        if (z->avail_in == 0 && !source_ended) {
          std::streamsize got = 0;
          try {
            got = source_->rdbuf()->sgetn(reinterpret_cast<char*>(input.get()),
                                          static_cast<std::streamsize>(input_bytes));
          } catch (...) {
            // Caught here rather than by the outer handler, so the text already in this block
            // still reaches the reader.
            return stop_early(block, index, "the file could not be read");
          }
          if (got <= 0) {
            source_ended = true;
          } else {
            z->next_in = input.get();
            z->avail_in = static_cast<unsigned>(got);
          }
        }
        if (!member_open) {
          if (z->avail_in == 0) {  // the last member was complete
            done = true;
            break;
          }
          if (*z->next_in != gzip_first_byte) {
            return stop_early(block, index, "bytes after the last member are not gzip data");
          }
          member_open = true;
        }
        // Runs even with no input left: the inflater may still hold text to put out, so the file
        // counts as cut short only when a step moves nothing.
        const Step step = z.step();
        if (step == Step::member_end) {
          member_open = false;
          z.reset();
        } else if (step == Step::stalled && source_ended) {
          // No progress and no more input: the file stops inside a member.
          return stop_early(block, index, "unexpected end of file");
        } else if (step == Step::fault) {
          return stop_early(block, index, z.reason());
        }
      }
      block.size = block_bytes - z->avail_out;
      // A block stays empty when, for example, the last member ended exactly where the previous
      // block filled up. It must not be queued, as underflow reads the first character of whatever
      // it takes.
      if (block.size > 0)
        hand_over(index);
      else
        give_back(index);
      if (done) {
        finish({});
        return;
      }
    }
  } catch (const std::exception& error) {
    // Without finish the reader would wait forever.
    finish(error.what());
  } catch (...) {
    finish("unknown error");
  }
}

Gzip_buffer::int_type Gzip_buffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  std::unique_lock<std::mutex> lock(mutex_);
  if (current_ != no_block) {
    free_.push_back(current_);
    current_ = no_block;
    // The thread may refill the returned block at once, so no pointer into it may remain.
    setg(nullptr, nullptr, nullptr);
    changed_.notify_all();
  }
  changed_.wait(lock, [this] { return finished_ || !ready_.empty(); });
  // Queued blocks go out before the error is looked at, which delivers the text preceding a fault
  // first.
  if (ready_.empty()) {
    if (!error_.empty())
      throw fail_stderr("The compressed file " + path_ + " is damaged or cut short (" + error_ + ")!\n");
    return traits_type::eof();
  }
  current_ = ready_.front();
  ready_.pop_front();
  char* data = blocks_[current_].data.get();
  setg(data, data, data + blocks_[current_].size);
  return traits_type::to_int_type(*gptr());
}

std::streamsize Gzip_buffer::xsgetn(char* out, std::streamsize count) {
  if (count <= 0) return 0;
  if (gptr() == egptr() && traits_type::eq_int_type(underflow(), traits_type::eof())) return 0;
  // A short count does not mean the end: a request for 10 MiB on a fresh, full block returns 4
  // MiB.
  const std::streamsize size = std::min<std::streamsize>(count, egptr() - gptr());
  std::memcpy(out, gptr(), static_cast<std::size_t>(size));
  // The cast fits, as size is at most block_bytes.
  gbump(static_cast<int>(size));
  return size;
}

Gzip_stream::Gzip_stream(std::unique_ptr<std::istream> source, std::string path, std::string consumed)
    : std::istream(nullptr), buffer_(std::move(source), std::move(path), std::move(consumed)) {
  // The base is built before buffer_, so it starts with no buffer; attaching it here also clears
  // the bad state this left.
  rdbuf(&buffer_);
}
