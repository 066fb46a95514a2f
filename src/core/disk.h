#pragma once
// How much a folder's file system can still take, so that a run whose kernel file cannot fit
// says so before its long step instead of failing hours later with a full disk.
#include <cstdint>
#include <optional>
#include <string>

// Bytes an unprivileged process may still write in the file system that holds folder
// (statvfs: available blocks x fragment size). Empty when it cannot be told. Thread-safe.
//
// TAVENOR_TEST_AVAILABLE_DISK is for the test suite only, never for users: a whole number of
// bytes stands in for what the system reports, so that the check can be tested on any disk.
// Any other value is ignored.
std::optional<std::uint64_t> available_disk_bytes(const std::string& folder);

// The folder a file of path goes into: its directory part, or "." without one.
std::string folder_of(const std::string& path);

// A file size as users read it, in decimal units with one decimal: "812.0 kB", "4.7 GB".
std::string disk_size_text(double bytes);
