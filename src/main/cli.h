// Start-up and the command line: parse the arguments, settle the interface
// language, pick the mode (check, fields, tidy, import, interactive) and run it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "storage/store.h"

namespace tavrel::main {

// The parsed command line, in help order.
struct Cli {
  std::optional<std::filesystem::path> path;        // PATH
  std::optional<std::filesystem::path> state_dir;   // --state-dir
  std::optional<storage::Backend> backend;          // --backend ("directory" or "sqlite")
  std::optional<std::filesystem::path> backup_dir;  // --backup-dir
  bool no_emoji = false;                            // --no-emoji
  bool check = false;                               // --check
  std::optional<std::string> lang;                  // --lang
  std::optional<std::string> import;                // --import
  std::optional<std::filesystem::path> import_dir;  // --import-dir
  bool dry_run = false;                             // --dry-run
  bool fields = false;                              // --fields
  bool reveal = false;                              // --reveal
  bool tidy = false;                                // --tidy
  std::optional<std::string> get;                   // --get FIELD
  std::vector<std::string> set;                     // --set FIELD=VALUE, in order
};

// The whole program: returns the process exit status (0 success, 1 failure
// reported as "tavrel: {error}", 2 command line not understood).
int run(int argc, char** argv);

}  // namespace tavrel::main
