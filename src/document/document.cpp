#include "document/document.h"

#include <atomic>

#include "base/digest.h"
#include "base/files.h"
#include "base/unicode.h"
#include "formats/pretty/pretty.h"
#include "i18n/text.h"

namespace tavrel::document {

namespace {

std::atomic<uint64_t> g_stamp_counter{1};

Error too_large() { return Error(i18n::tr("File exceeds the 10 MiB limit", "檔案超過 10 MiB 上限")); }

Error not_regular_file(const std::filesystem::path& path) {
  return Error(i18n::tr("Cannot open {}", "無法開啟 {}", path.native()),
               Error(i18n::tr("not a regular file (a device, pipe or socket is never read)",
                              "不是一般檔案（不讀取裝置、管線或 socket）")));
}

}  // namespace

FieldList Document::empty_fields() {
  static const FieldList empty = std::make_shared<const std::vector<Field>>();
  return empty;
}

uint64_t next_stamp() { return g_stamp_counter.fetch_add(1, std::memory_order_relaxed); }

Result<Document> Document::open_as(const std::filesystem::path& given, std::optional<Format> format) {
  Result<std::filesystem::path> absolute = base::absolute_path(given);
  if (!absolute) return std::move(absolute).error();
  Result<std::filesystem::path> real = base::canonical_path(*absolute);
  if (!real) return Error(i18n::tr("Cannot open {}", "無法開啟 {}", given.native()), std::move(real).error());

  Result<struct stat> st = base::stat_path(*real);
  if (!st) return std::move(st).error();
  if (S_ISDIR(st->st_mode)) return base::system_error(EISDIR);
  // FIFOs, devices and sockets are refused before any read: a pipe could block
  // forever and a device could stream without end.
  if (!S_ISREG(st->st_mode)) return not_regular_file(given);
  if (static_cast<uint64_t>(st->st_size) > formats::kMaxDocumentBytes) return too_large();

  // Read at most one byte past the limit whatever stat said, so a file that grew
  // in between (or a /proc file reporting size 0) is still bounded.
  Result<base::BoundedRead> read = base::read_file_bounded(*real, formats::kMaxDocumentBytes);
  if (!read) return std::move(read).error();
  if (!read->regular) return not_regular_file(given);
  if (read->over_limit) return too_large();
  std::string bytes = std::move(read->bytes);

  if (std::optional<size_t> bad = base::find_invalid_utf8(bytes)) {
    return Error(i18n::tr("Only UTF-8 is supported; the original file was left untouched",
                          "目前支援 UTF-8；未修改原始檔案"),
                 Error(i18n::tr("invalid UTF-8 at byte {}", "第 {} 位元組不是有效的 UTF-8", *bad)));
  }

  if (!format) {
    Result<Format> inferred = Format::infer(*real);
    if (!inferred) inferred = Format::infer(*absolute);
    if (!inferred) return std::move(inferred).error();
    format = *inferred;
  }

  Result<struct stat> again = base::stat_path(*real);
  if (!again) return std::move(again).error();
  const base::FileIdentity identity = base::identity_of(*again);

  Document doc;
  doc.path = std::move(*absolute);
  doc.real_path = std::move(*real);
  doc.disk_digest = base::sha256_hex(bytes);
  doc.crlf = bytes.find("\r\n") != std::string::npos;
  doc.bom = bytes.starts_with("\xEF\xBB\xBF");
  doc.work = bytes;
  doc.disk = std::move(bytes);
  doc.device = identity.device;
  doc.inode = identity.inode;
  doc.format = *format;
  doc.stamp = next_stamp();
  doc.validate();
  doc.saved_fields = doc.fields;
  return doc;
}

void Document::validate() {
  Result<std::vector<Field>> parsed = formats::parse(format, work);
  if (parsed) {
    fields = std::make_shared<const std::vector<Field>>(std::move(*parsed));
    error.reset();
  } else {
    error = parsed.error().text();
  }
}

void Document::set_work(std::string text) {
  if (text == work) return;
  undo.push_back(Revision{std::move(work)});
  size_t total = 0;
  for (const Revision& r : undo) total += r.text.size();
  size_t drop = 0;
  while (undo.size() - drop > 1 && (undo.size() - drop > kMaxUndoRevisions || total > kMaxUndoBytes)) {
    total -= undo[drop].text.size();
    ++drop;
  }
  undo.erase(undo.begin(), undo.begin() + static_cast<std::ptrdiff_t>(drop));
  redo.clear();
  work = std::move(text);
  stamp = next_stamp();
  validate();
}

bool Document::undo_step() {
  if (undo.empty()) return false;
  std::string previous = std::move(undo.back().text);
  undo.pop_back();
  redo.push_back(Revision{std::move(work)});
  work = std::move(previous);
  stamp = next_stamp();
  validate();
  return true;
}

bool Document::redo_step() {
  if (redo.empty()) return false;
  std::string next = std::move(redo.back().text);
  redo.pop_back();
  undo.push_back(Revision{std::move(work)});
  work = std::move(next);
  stamp = next_stamp();
  validate();
  return true;
}

Result<bool> Document::format_work() {
  Result<std::string> tidy = formats::format_text(format, work);
  if (!tidy) return std::move(tidy).error();
  if (*tidy == work) return false;
  set_work(std::move(*tidy));
  return true;
}

Result<void> Document::mark_saved() {
  disk = work;
  disk_digest = base::sha256_hex(disk);
  saved_fields = fields;
  Result<struct stat> st = base::stat_path(real_path);
  if (!st) return std::move(st).error();
  const base::FileIdentity identity = base::identity_of(*st);
  device = identity.device;
  inode = identity.inode;
  stamp = next_stamp();
  return {};
}

Result<void> Document::check_external() const {
  Result<std::filesystem::path> real = base::canonical_path(path);
  if (!real) return std::move(real).error();
  if (*real != real_path) {
    return Error(i18n::tr("Symlink target changed; reopen the file", "符號連結目標已改變，請重新開啟"));
  }
  Result<struct stat> st = base::stat_path(real_path);
  if (!st) return std::move(st).error();
  const base::FileIdentity identity = base::identity_of(*st);
  if (identity.device != device || identity.inode != inode) {
    return Error(i18n::tr("File identity on disk changed; reload and compare before saving. Nothing was written",
                          "磁碟檔案身分已變動，請重新讀取並比對；未覆寫"));
  }
  const Error modified(i18n::tr(
      "File on disk was modified externally; reload and compare before saving. Nothing was written",
      "磁碟檔案已被外部修改，請重新讀取並比對；未覆寫"));
  // One byte more than the baseline is enough to know the content differs.
  Result<base::BoundedRead> read = base::read_file_bounded(real_path, disk.size());
  if (!read) return std::move(read).error();
  if (!read->regular || read->over_limit) return modified;
  if (base::sha256_hex(read->bytes) != disk_digest) return modified;
  return {};
}

std::string Document::editor_text(const std::vector<std::string>& lines) const {
  const std::string_view separator = crlf ? "\r\n" : "\n";
  size_t total = bom ? 3 : 0;
  for (const std::string& line : lines) total += line.size() + separator.size();
  std::string out;
  out.reserve(total);
  if (bom) out += "\xEF\xBB\xBF";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += separator;
    out += lines[i];
  }
  return out;
}

std::vector<std::string> editor_lines(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) break;
    // CR LF counts as one line break; a lone CR stays in its line.
    const size_t end = feed > start && text[feed - 1] == '\r' ? feed - 1 : feed;
    lines.emplace_back(text.substr(start, end - start));
    start = feed + 1;
  }
  lines.emplace_back(text.substr(start));
  return lines;
}

}  // namespace tavrel::document
