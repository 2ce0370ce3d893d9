// Test helpers: a temporary directory removed at the end of a test, and small
// file helpers. Tests never touch the real home or state directory.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrel::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / name
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes bytes to a file, replacing it; aborts the test on failure.
void write_file(const std::filesystem::path& path, std::string_view bytes);
// Reads a whole file; aborts the test on failure.
std::string read_file(const std::filesystem::path& path);

}  // namespace tavrel::testing
