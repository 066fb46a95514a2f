#pragma once
// One way to write an output file, so that every file of a run is checked the same way: each
// write and the close are checked, and a file that did not get all of its text is reported
// by its writer instead of passing for a complete one.
#include <cstdio>
#include <string>
#include <string_view>

class Output_file {
 public:
  // Opens path for writing, truncating an earlier file; check is_open().
  explicit Output_file(std::string path);
  ~Output_file();
  Output_file(const Output_file&) = delete;
  Output_file& operator=(const Output_file&) = delete;

  bool is_open() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }

  // Appends text. False once any write has failed; later writes are then skipped.
  bool write(std::string_view text);
  // Pushes what is buffered to the system, so it survives a run that stops next.
  bool flush();
  // Flushes and closes. True when the file was open and every write and the close succeeded.
  // A file that did not get all its text is removed (when it is a regular file), so no
  // truncated file is left to pass for a complete one.
  bool close();

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  bool regular_ = false;  // a regular file (not a device or pipe), so removable
  bool failed_ = false;
};

enum class Write_status {
  written,
  cannot_open,   // nothing was written
  write_failed,  // opened, but the text did not all reach the file (the disk is full, say)
};

// Writes text to path as one file: opened with truncation, written, closed.
Write_status write_whole_file(const std::string& path, std::string_view text);
