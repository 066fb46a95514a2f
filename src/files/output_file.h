#pragma once
// One way to write an output file, so that every file of a run is checked the same way: each
// write and the close are checked, and a file that did not get all of its text is reported
// by its writer instead of passing for a complete one.
//
// A regular file is written under a temporary name in the same folder (".NAME.partial", see
// temporary_name) and renamed to its name only once it is whole and closed. So a run that is
// stopped or killed never leaves a cut file under a result's name, and a file from an earlier
// run stays as it was until the new one replaces it. Where the name cannot be written (a
// directory, a read-only file, a missing folder) the file fails to open exactly as a plain
// open with truncation would, before anything is written. A path that is a symbolic link, a
// device or a pipe (/dev/full, /dev/stdout) cannot be renamed onto and is written in place.
//
// A regular file is synced to the disk before its rename and its folder after it, so that
// after a power loss or a crash a result's name holds either the whole new text or the file
// from before, never a name over text that had not reached the disk.
#include <cstdio>
#include <string>
#include <string_view>

class Output_file {
 public:
  // Opens path for writing; check is_open().
  explicit Output_file(std::string path);
  // A file that was not closed is given up: its temporary file is removed. One written in
  // place is closed as it is.
  ~Output_file();
  Output_file(const Output_file&) = delete;
  Output_file& operator=(const Output_file&) = delete;

  bool is_open() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }

  // Appends text. False once any write has failed; later writes are then skipped.
  bool write(std::string_view text);
  // Pushes what is buffered to the system.
  bool flush();
  // Flushes, syncs, closes and puts the file under its name. True when the file was open and
  // every write, the sync, the close and the rename succeeded. A file that did not get all its text is
  // removed (when it is a regular file), so no truncated file is left to pass for a complete
  // one. When a stop was requested (core/stop.h) the file is removed instead and
  // Stop_requested is thrown: the run is ending and its results are not whole.
  bool close();

 private:
  void open_temporary(unsigned mode, bool set_mode);
  void give_up();

  std::string path_;
  std::string temporary_;  // empty when written in place
  std::FILE* file_ = nullptr;
  bool regular_ = false;  // a regular file (not a device or pipe), so removable
  bool failed_ = false;
};

// The name under which path is written until it is whole: ".NAME.partial" beside it.
std::string temporary_name(const std::string& path);

// Syncs the folder that holds path, so that a rename into it survives a crash. Best effort:
// some file systems cannot sync a folder, and the file itself is whole either way.
void sync_folder_of(const std::string& path);

// Removes the temporary file of path that a killed run may have left. Only that one name.
void remove_stale_temporary(const std::string& path);

enum class Write_status {
  written,
  cannot_open,   // nothing was written
  write_failed,  // opened, but the text did not all reach the file (the disk is full, say)
};

// Writes text to path as one file: opened, written, closed.
Write_status write_whole_file(const std::string& path, std::string_view text);
