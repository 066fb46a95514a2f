/*
 * Finds the free space of a folder's file system, the folder part of a path, and a readable form
 * of a byte count.
 */
#include "core/disk.h"

#include <sys/statvfs.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

std::optional<std::uint64_t> available_disk_bytes(const std::string& folder) {
  if (const char* value = std::getenv("TAVENOR_TEST_AVAILABLE_DISK")) {
    const std::string_view text(value);
    std::uint64_t bytes = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
    // The whole value must parse: "12x" or an empty string falls through to statvfs.
    if (!text.empty() && error == std::errc() && end == text.data() + text.size()) return bytes;
  }
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // A file directly under the root would otherwise get an empty folder name.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string disk_size_text(double bytes) {
  const char* const units[] = {"bytes", "kB", "MB", "GB", "TB", "PB"};
  std::size_t unit = 0;
  // 4700000000 is divided three times and gives "4.7 GB"; the bound on unit keeps larger sizes in
  // PB.
  while (bytes >= 1000 && unit + 1 < std::size(units)) {
    bytes /= 1000;
    ++unit;
  }
  char text[48];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%.0f bytes", bytes);
  else
    std::snprintf(text, sizeof text, "%.1f %s", bytes, units[unit]);
  return text;
}
