// Helpers shared by the interactive and the command-line import.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "formats/format.h"

namespace tavrel::import::detail {

// The raw names of a directory's entries ("." and ".." left out), sorted by
// their bytes. Failing to open the directory is an error; failing to read an
// entry is one too when `strict`, otherwise the listing ends there.
base::Result<std::vector<std::string>> list_names(const std::filesystem::path& dir, bool strict);

// The bytes are UTF-8 and parse in `format`.
bool parses(formats::Format format, std::string_view bytes);

// "larger than 64 MiB; not read", the reason a file was left out.
std::string too_large_reason();

}  // namespace tavrel::import::detail
