// Helpers shared by the store's source files; not part of the module's interface.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace tavrel::storage::detail {

using base::Error;
using base::Result;

// A path as text for the database: its bytes with invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// "Backup location is not a directory", used for the state directory too.
Error not_a_directory();

// Makes sure `dir` is a directory: an existing one is left as it is (its mode
// too); a missing one is created with its missing parents (system default
// mode) and then set to 0700. An existing non-directory fails.
Result<void> ensure_directory(const std::filesystem::path& dir);

// The digest of a regular file's content, read in chunks so that a file of
// any size costs no memory. Anything but a readable regular file fails.
Result<std::string> digest_file(const std::filesystem::path& path);

}  // namespace tavrel::storage::detail
