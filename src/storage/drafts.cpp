// Drafts of unsaved work and the recent-files list; each operation is one
// statement in autocommit mode.
#include "base/clock.h"
#include "storage/sqlite.h"
#include "storage/detail/internal.h"
#include "storage/store.h"

namespace tavrel::storage {

// Upserts the row keyed by file_id of the real path; on a repeat only opened and format change, so
// the stored path text stays as first recorded.
Result<void> Store::remember(const document::Document& document) {
  return conn_->run(
      "INSERT INTO files(id,path,format,opened) VALUES (?1,?2,?3,?4) ON CONFLICT(id) DO UPDATE SET "
      "opened=excluded.opened,format=excluded.format",
      file_id(document.real_path), detail::path_text(document.real_path), document.format.name(),
      base::store_timestamp());
}

Result<void> Store::save_draft(const document::Document& document) {
  // A draft exists only while the working copy differs from disk; base_hash records the disk
  // digest the draft was written against.
  if (document.work != document.disk) {
    return conn_->run("INSERT OR REPLACE INTO drafts(file_id,content,base_hash,updated) VALUES (?1,?2,?3,?4)",
                      file_id(document.real_path), document.work, document.disk_digest, base::store_timestamp());
  }
  // Work equal to disk again: the stale draft row is removed.
  return conn_->run("DELETE FROM drafts WHERE file_id=?1", file_id(document.real_path));
}

Result<std::optional<Draft>> Store::draft(const document::Document& document) {
  Result<sql::Statement> stmt = conn_->prepare("SELECT content,base_hash,updated FROM drafts WHERE file_id=?1");
  if (!stmt) return std::move(stmt).error();
  stmt->bind_text(1, file_id(document.real_path));
  Result<bool> row = stmt->step();
  if (!row) return std::move(row).error();
  // No draft row is an empty optional, not an error.
  if (!*row) return std::optional<Draft>();
  return std::optional<Draft>(Draft{stmt->bytes(0), stmt->bytes(1), stmt->bytes(2)});
}

// Stores the given draft unchanged, keeping its own updated time, replacing any draft under the
// path's id.
Result<void> Store::restore_draft(const fs::path& path, const Draft& draft) {
  return conn_->run("INSERT OR REPLACE INTO drafts(file_id,content,base_hash,updated) VALUES (?1,?2,?3,?4)",
                    file_id(path), draft.content, draft.base_hash, draft.updated);
}

Result<std::vector<RecentFile>> Store::recent() {
  // Rows whose opened is empty are the ones remove_recent hid; each row carries its snapshot count
  // and whether a draft exists, newest opened first.
  Result<sql::Statement> stmt = conn_->prepare(
      "SELECT path,format,opened,(SELECT COUNT(*) FROM snapshots s WHERE s.file_id=f.id),EXISTS(SELECT 1 FROM drafts "
      "d WHERE d.file_id=f.id) FROM files f WHERE opened<>'' ORDER BY opened DESC");
  if (!stmt) return std::move(stmt).error();
  std::vector<RecentFile> out;
  for (;;) {
    Result<bool> row = stmt->step();
    if (!row) return std::move(row).error();
    if (!*row) break;
    // Column 4 is the EXISTS result, 0 or 1, turned into a bool.
    out.push_back(RecentFile{stmt->bytes(0), stmt->bytes(1), stmt->bytes(2), stmt->int64(3), stmt->int64(4) != 0});
  }
  return out;
}

Result<void> Store::remove_recent(const fs::path& path) {
  // Blanks opened instead of deleting, so the row and its snapshots and draft stay; remember sets
  // opened again.
  return conn_->run("UPDATE files SET opened='' WHERE id=?1", file_id(path));
}

}  // namespace tavrel::storage
