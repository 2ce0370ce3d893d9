// The interactive scan and apply, plus the helpers both imports share.
#include "import/plan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "base/clock.h"
#include "base/files.h"
#include "base/unicode.h"
#include "i18n/text.h"
#include "import/detail/internal.h"

namespace tavrel::import {

namespace detail {

namespace {
// Lets the unique_ptr below close the directory on every return, including the error returns from
// inside the reading loop.
struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
}  // namespace

// Reads every entry with readdir, drops "." and "..", then sorts. The scan passes strict=true, so
// a failed read aborts it; the command-line import passes false and keeps the names read before
// the failure.
base::Result<std::vector<std::string>> list_names(const std::filesystem::path& dir, bool strict) {
  std::unique_ptr<DIR, CloseDir> handle(::opendir(dir.c_str()));
  if (!handle) return base::system_error(errno);
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on error, so errno must be cleared first or an
    // earlier call's errno would look like a read failure.
    errno = 0;
    const dirent* entry = ::readdir(handle.get());
    if (entry == nullptr) {
      // readdir signals an error only through errno; the end leaves it 0.
      if (errno != 0 && strict) return base::system_error(errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  // std::string compares as unsigned bytes, the raw order of the names.
  std::sort(names.begin(), names.end());
  return names;
}

// The UTF-8 check runs first and short-circuits, so formats::parse only ever sees valid UTF-8.
bool parses(formats::Format format, std::string_view bytes) {
  return !base::find_invalid_utf8(bytes) && formats::parse(format, bytes).has_value();
}

std::string too_large_reason() {
  return i18n::tr("larger than 64 MiB; not read", "超過 64 MiB，未讀取");
}

}  // namespace detail

// duration_cast truncates to whole seconds, matching the YYYY-MM-DDTHH:MM:SSZ text with no
// fraction.
std::string import_time_now() {
  const auto now = std::chrono::system_clock::now();
  return base::import_time_text(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
}

Result<Plan> Plan::scan(const document::Document& document, const std::filesystem::path& directory,
                        std::string_view pattern, PatternMode mode) {
  Result<Matcher> matcher = PatternMode::matcher(mode, pattern);
  if (!matcher) return std::move(matcher).error();
  Result<std::filesystem::path> dir = base::canonical_path(directory);
  if (!dir) return std::move(dir).error();
  Result<std::vector<std::string>> names = detail::list_names(*dir, true);
  if (!names) return std::move(names).error();
  // Taken once, so every undated candidate gets the same time and they keep name order after the
  // stable sort.
  const std::string now = import_time_now();

  Plan plan;
  plan.file = document.real_path;
  plan.dir = *dir;
  plan.pattern = std::string(pattern);
  plan.mode = mode;
  for (const std::string& raw : *names) {
    const std::string name = base::lossy_utf8(raw);
    const NameMatch match = matcher->search(name);
    if (!match.matched) continue;
    const std::filesystem::path path = *dir / raw;
    struct stat st {};
    // lstat does not follow links, so a symbolic link fails S_ISREG and is passed over; an lstat
    // failure ends the whole scan with an error rather than skipping the entry.
    if (::lstat(path.c_str(), &st) != 0) return base::system_error(errno);
    if (!S_ISREG(st.st_mode)) continue;  // directories, links, devices, sockets
    if (path == document.real_path) continue;  // the open file is never its own history

    const std::optional<std::string> day = stamp(name, match.captured);
    if (static_cast<uint64_t>(st.st_size) > kMaxImportBytes) {
      plan.skipped.push_back(name + ": " + detail::too_large_reason());
      continue;
    }
    Result<base::BoundedRead> read = base::read_file_bounded(path, kMaxImportBytes);
    if (!read) {
      plan.skipped.push_back(name + ": " + read.error().text());
      continue;
    }
    if (!read->regular) continue;  // replaced by something else since the lstat
    if (read->over_limit) {        // grew since the lstat
      plan.skipped.push_back(name + ": " + detail::too_large_reason());
      continue;
    }
    Candidate candidate;
    candidate.name = name;
    candidate.valid = detail::parses(document.format, read->bytes);
    candidate.content = std::move(read->bytes);
    candidate.dated = day.has_value();
    // An undated file gets the scan time, so it sorts after every dated file whose day comes
    // before today.
    candidate.created = day ? *day : now;
    plan.candidates.push_back(std::move(candidate));
  }
  // Stable, so candidates with equal times stay in the byte order list_names produced.
  std::stable_sort(plan.candidates.begin(), plan.candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.created < b.created; });
  return plan;
}

// Returns only the error on a store failure, so the counts for candidates already stored are not
// reported.
Result<ImportCounts> Plan::apply(storage::Store& store) const {
  ImportCounts counts;
  for (const Candidate& candidate : candidates) {
    Result<storage::ImportedSnapshot> stored =
        store.import_snapshot(file, candidate.content, candidate.name, candidate.created);
    if (!stored) return std::move(stored).error();
    if (stored->duplicate) {
      ++counts.reused;
    } else {
      ++counts.added;
    }
  }
  // Taken from the scan's list; apply itself never skips a candidate.
  counts.skipped = skipped.size();
  return counts;
}

}  // namespace tavrel::import
