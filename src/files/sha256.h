#pragma once
// SHA-256 (FIPS 180-4) of bytes and of files, for the run record's checksums of its inputs.
// Small enough to keep here rather than take a cryptography library for one digest.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class Sha256 {
 public:
  Sha256();
  void add(std::string_view bytes);
  // The digest of everything added; the object is spent afterwards.
  std::array<std::uint8_t, 32> finish();

 private:
  void block(const std::uint8_t* data);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes added
};

// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// A file's digest and size, read in blocks; empty when it cannot be opened or read whole.
struct File_digest {
  std::uint64_t bytes = 0;
  std::string sha256;  // hexadecimal
};
std::optional<File_digest> file_digest(const std::string& path);
