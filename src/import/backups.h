// The command-line import (tavrel PATH --import REGEX [--import-dir DIR]
// [--dry-run]): the same history import without the terminal interface,
// reporting every decision as one line of text.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "import/plan.h"
#include "storage/store.h"

namespace tavrel::import {

// Receives one report line at a time, without its line feed.
using LineSink = std::function<void(std::string_view line)>;

// Writes a line and a line feed to standard output.
void print_line(std::string_view line);

// Imports the files of `dir` (default: the directory holding `path`) whose
// names match the regular expression `regex` as history of `path`, dated from
// their names; files without a date are skipped. A dry run only reports and
// writes nothing, not even the recent-files entry. Returns the counts (a dry
// run counts nothing as added or reused).
Result<ImportCounts> backups(storage::Store& store, const std::filesystem::path& path, std::string_view regex,
                             const std::optional<std::filesystem::path>& dir, bool dry_run,
                             const LineSink& print = print_line);

}  // namespace tavrel::import
