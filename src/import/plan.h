// The interactive history import: a scan of one directory builds a Plan (what
// would be imported and what could not be read) without writing anything;
// applying it stores every candidate as a snapshot of the document's file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "document/document.h"
#include "import/pattern.h"
#include "storage/store.h"

namespace tavrel::import {

// Files larger than this are listed as skipped instead of being read: a broad
// filter must not pull a multi-gigabyte log into memory. Far above any
// configuration file (documents open up to 10 MiB).
inline constexpr uint64_t kMaxImportBytes = 64 * 1024 * 1024;

// What an import did: new snapshots, files whose bytes an existing snapshot
// already held, and files that could not be used.
struct ImportCounts {
  size_t added = 0;
  size_t reused = 0;
  size_t skipped = 0;
};

// One file to import.
struct Candidate {
  std::string name;     // file name, invalid UTF-8 replaced by U+FFFD
  std::string created;  // version time (YYYY-MM-DDTHH:MM:SSZ); the snapshot's `created`
  std::string content;  // the bytes exactly as read
  bool dated = false;   // `created` came from the name, not from the import time
  bool valid = false;   // the bytes are UTF-8 and parse in the document's format
};

struct Plan {
  std::filesystem::path file;         // the document's real_path: receives the history
  std::filesystem::path dir;          // the scanned directory, canonical
  std::string pattern;                // the filter as typed
  std::vector<Candidate> candidates;  // in import order (by `created`, then name)
  std::vector<std::string> skipped;   // "{name}: {error}" for matching files not read
  PatternMode mode;

  // Looks at the entries of `directory` (not below it) whose names match the
  // filter: regular files only, never the document's own file. Reads their
  // bytes and dates them; writes nothing. Fails when the filter is empty or
  // invalid, or the directory cannot be resolved or listed.
  static Result<Plan> scan(const document::Document& document, const std::filesystem::path& directory,
                           std::string_view pattern, PatternMode mode);

  // Stores every candidate in order as a snapshot of `file` (reason: its
  // name). Stops at the first store error; earlier candidates stay stored.
  Result<ImportCounts> apply(storage::Store& store) const;
};

// The import time: now, as YYYY-MM-DDTHH:MM:SSZ.
std::string import_time_now();

}  // namespace tavrel::import
