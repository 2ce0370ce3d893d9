// Drafts of unsaved work and the recent-files list; each operation is one
// statement in autocommit mode.
#include "base/clock.h"
#include "storage/internal.h"
#include "storage/store.h"

namespace tavrel::storage {

Result<void> Store::remember(const document::Document& document) {
  Result<sql::Statement> stmt = conn_.prepare(
      "INSERT INTO files(id,path,format,opened) VALUES (?1,?2,?3,?4) ON CONFLICT(id) DO UPDATE SET "
      "opened=excluded.opened,format=excluded.format");
  if (!stmt) return std::move(stmt).error();
  stmt->bind_text(1, file_id(document.real_path))
      .bind_text(2, detail::path_text(document.real_path))
      .bind_text(3, document.format.name())
      .bind_text(4, base::store_timestamp());
  return stmt->run();
}

Result<void> Store::save_draft(const document::Document& document) {
  if (document.work != document.disk) {
    Result<sql::Statement> stmt =
        conn_.prepare("INSERT OR REPLACE INTO drafts(file_id,content,base_hash,updated) VALUES (?1,?2,?3,?4)");
    if (!stmt) return std::move(stmt).error();
    stmt->bind_text(1, file_id(document.real_path))
        .bind_text(2, document.work)
        .bind_text(3, document.disk_digest)
        .bind_text(4, base::store_timestamp());
    return stmt->run();
  }
  Result<sql::Statement> stmt = conn_.prepare("DELETE FROM drafts WHERE file_id=?1");
  if (!stmt) return std::move(stmt).error();
  stmt->bind_text(1, file_id(document.real_path));
  return stmt->run();
}

Result<std::optional<Draft>> Store::draft(const document::Document& document) {
  Result<sql::Statement> stmt = conn_.prepare("SELECT content,base_hash,updated FROM drafts WHERE file_id=?1");
  if (!stmt) return std::move(stmt).error();
  stmt->bind_text(1, file_id(document.real_path));
  Result<bool> row = stmt->step();
  if (!row) return std::move(row).error();
  if (!*row) return std::optional<Draft>();
  return std::optional<Draft>(Draft{stmt->bytes(0), stmt->bytes(1), stmt->bytes(2)});
}

Result<std::vector<RecentFile>> Store::recent() {
  Result<sql::Statement> stmt = conn_.prepare(
      "SELECT path,format,opened,(SELECT COUNT(*) FROM snapshots s WHERE s.file_id=f.id),EXISTS(SELECT 1 FROM drafts "
      "d WHERE d.file_id=f.id) FROM files f WHERE opened<>'' ORDER BY opened DESC");
  if (!stmt) return std::move(stmt).error();
  std::vector<RecentFile> out;
  for (;;) {
    Result<bool> row = stmt->step();
    if (!row) return std::move(row).error();
    if (!*row) break;
    out.push_back(RecentFile{stmt->bytes(0), stmt->bytes(1), stmt->bytes(2), stmt->int64(3), stmt->int64(4) != 0});
  }
  return out;
}

Result<void> Store::remove_recent(const fs::path& path) {
  Result<sql::Statement> stmt = conn_.prepare("UPDATE files SET opened='' WHERE id=?1");
  if (!stmt) return std::move(stmt).error();
  stmt->bind_text(1, file_id(path));
  return stmt->run();
}

}  // namespace tavrel::storage
