// The command-line import. It differs from the interactive scan on purpose:
// the filter is always a regular expression, files without a date in their
// name are skipped (not imported with the import time), the directory is used
// as given, symbolic links to regular files are followed, unreadable
// directory entries are passed over, and the file is added to the recent list
// before anything is imported.
#include "import/backups.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "base/files.h"
#include "base/unicode.h"
#include "document/document.h"
#include "i18n/text.h"
#include "import/detail/internal.h"

namespace tavrel::import {

namespace {

// One file that will be imported.
struct Kept {
  std::string created;  // version time
  std::string name;     // decoded file name
  std::string bytes;    // content (dropped after the note in a dry run)
  std::string note;     // "" or the unparseable note
};

}  // namespace

void print_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

Result<ImportCounts> backups(storage::Store& store, const std::filesystem::path& path, std::string_view regex,
                             const std::optional<std::filesystem::path>& dir, bool dry_run, const LineSink& print) {
  using i18n::tr;
  Result<Matcher> matcher = Matcher::compile(regex);
  if (!matcher) {
    return Error(tr("Invalid regular expression: {}", "正規表示式無效：{}", regex), std::move(matcher).error());
  }
  Result<document::Document> doc = document::Document::open_as(path, std::nullopt);
  if (!doc) return std::move(doc).error();

  std::filesystem::path source;
  if (dir) {
    source = *dir;
  } else {
    source = doc->real_path.parent_path();
    if (source.empty()) return Error(tr("Cannot determine the source directory", "找不到來源目錄"));
  }
  const std::string file_text = base::lossy_utf8(doc->real_path.native());
  print(tr("Scanning {} for /{}/, importing as history for {}", "掃描 {}，比對 /{}/，匯入成 {} 的歷史版本",
           base::lossy_utf8(source.native()), regex, file_text));

  Result<std::vector<std::string>> names = detail::list_names(source, false);
  if (!names) return std::move(names).error();

  std::vector<Kept> kept;
  ImportCounts counts;
  for (const std::string& raw : *names) {
    const std::string name = base::lossy_utf8(raw);
    const NameMatch match = matcher->search(name);
    if (!match.matched) continue;
    const std::filesystem::path entry = source / raw;
    // stat follows links: a link to a regular file counts, a dangling one does not.
    struct stat st {};
    if (::stat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Compared as formed from the directory as given, without resolving it.
    if (entry == doc->real_path) continue;

    const std::optional<std::string> day = stamp(name, match.captured);
    if (!day) {
      ++counts.skipped;
      print(tr("  skip {}: no YYYYMMDD date found", "  跳過 {}：取不到 YYYYMMDD 日期", name));
      continue;
    }
    std::string bytes;
    std::optional<std::string> reason;
    if (static_cast<uint64_t>(st.st_size) > kMaxImportBytes) {
      reason = detail::too_large_reason();
    } else if (Result<base::BoundedRead> read = base::read_file_bounded(entry, kMaxImportBytes); !read) {
      reason = read.error().text();
    } else if (!read->regular) {
      continue;  // replaced by something else since the stat
    } else if (read->over_limit) {
      reason = detail::too_large_reason();  // grew since the stat
    } else {
      bytes = std::move(read->bytes);
    }
    if (reason) {
      ++counts.skipped;
      print(tr("  skip {}: {}", "  跳過 {}：{}", name, *reason));
      continue;
    }
    Kept file{*day, name, {}, ""};
    if (!detail::parses(doc->format, bytes)) {
      file.note = tr(" (unparseable; stored verbatim)", "（內容無法解析，仍照原樣保存）");
    }
    // A dry run keeps only the note: `bytes` is freed at the end of this
    // iteration (assigning an empty string would keep its whole capacity).
    if (!dry_run) file.bytes = std::move(bytes);
    kept.push_back(std::move(file));
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.created < b.created; });

  if (kept.empty() && counts.skipped == 0) {
    print(tr("No file matched", "沒有符合的檔案"));
    return ImportCounts{};
  }
  if (!dry_run) {
    // Snapshots need the file's row.
    if (Result<void> r = store.remember(*doc); !r) return std::move(r).error();
  }
  for (const Kept& file : kept) {
    const std::string date = file.created.substr(0, 10);
    if (dry_run) {
      print(tr("  would import {} → {}{}", "  會匯入 {} → {}{}", file.name, date, file.note));
      continue;
    }
    Result<storage::ImportedSnapshot> stored = store.import_snapshot(doc->real_path, file.bytes, file.name, file.created);
    if (!stored) return std::move(stored).error();
    if (stored->duplicate) {
      ++counts.reused;
    } else {
      ++counts.added;
    }
    const std::string status = stored->duplicate
                                   ? tr("same content as an existing version, reused", "內容與既有版本相同，沿用")
                                   : tr("imported", "已匯入");
    print(fmt::format("  {} → {}  {}  {}{}", file.name, date, stored->id.substr(0, 8), status, file.note));
  }
  if (dry_run) {
    print(tr("Dry run: {} would be imported, {} skipped; drop --dry-run to write",
             "試跑：{} 個會匯入，{} 個跳過；加上 --import 但不加 --dry-run 才會寫入", kept.size(), counts.skipped));
  } else {
    print(tr("Done: {} new versions, {} reused, {} skipped", "完成：新增 {} 個版本，沿用 {} 個，跳過 {} 個", counts.added,
             counts.reused, counts.skipped));
  }
  return counts;
}

}  // namespace tavrel::import
