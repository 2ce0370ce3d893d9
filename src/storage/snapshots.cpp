// Snapshots, in this order: the lookup of a verified snapshot with given
// bytes (used by import and save), writing one to either backend with a
// read-back check, the import (lookup and write in one transaction), reading
// one back verified, the list of a file's snapshots, and exporting a text.
#include <fcntl.h>
#include <unistd.h>

#include <limits>

#include "base/digest.h"
#include "base/files.h"
#include "i18n/text.h"
#include "storage/detail/internal.h"
#include "storage/sqlite.h"
#include "storage/store.h"

namespace tavrel::storage {

namespace {

// After a save the file itself has been written, and the message must say so.
Error backup_failed(Error cause, bool after_save) {
  if (after_save) {
    return Error(i18n::tr("Could not create the backup; the file itself was saved", "建立備份失敗；檔案本身已儲存"),
                 std::move(cause));
  }
  return Error(i18n::tr("Could not create the backup; the original file was not written", "建立備份失敗；原檔尚未寫入"),
               std::move(cause));
}

// A busy database is waited for this long by an import's transaction: the
// other instance may hold the lock while it writes and verifies a large file.
constexpr int kImportBusyMillis = 30000;

// Removes a content file that never became a snapshot. Its own failure is
// not reported: the error that made it useless is what the user needs, and
// a leftover is listed as unreferenced at the next open.
void discard(const fs::path& file) { ::unlink(file.c_str()); }

// Content files are read whole; this only keeps a FIFO or device planted in
// place of one from being read without end.
constexpr size_t kNoReadLimit = std::numeric_limits<size_t>::max() - 1;

}  // namespace

Result<std::optional<std::string>> Store::find_snapshot(const fs::path& path, const std::string& checksum) {
  std::vector<std::string> ids;
  {
    Result<sql::Statement> stmt = conn_->prepare(
        "SELECT id FROM snapshots WHERE file_id=?1 AND checksum=?2 ORDER BY created DESC,rowid DESC");
    if (!stmt) return std::move(stmt).error();
    stmt->bind_text(1, file_id(path)).bind_text(2, checksum);
    for (;;) {
      Result<bool> row = stmt->step();
      if (!row) return std::move(row).error();
      if (!*row) break;
      ids.push_back(stmt->bytes(0));
    }
  }
  // Verified exactly as a new snapshot is: a .bak deleted or edited by hand,
  // or a damaged row, must not stand in for the only copy of the old content.
  for (std::string& id : ids) {
    if (read_snapshot(path, id)) return std::optional<std::string>(std::move(id));
  }
  return std::optional<std::string>();
}

Result<fs::path> Store::write_content_file(const std::string& id_of_file, const std::string& id,
                                           std::string_view content, const std::string& checksum, bool after_save) {
  // A relative root would put backups wherever the program happens to run;
  // configure() refuses one, but the setting may have been edited by hand.
  if (!backup_root_.is_absolute()) {
    return backup_failed(Error(i18n::tr("Backup directory must be an absolute path", "備份目錄必須是絕對路徑")),
                         after_save);
  }
  const fs::path file = backup_root_ / id_of_file / (id + ".bak");
  const fs::path dir = file.parent_path();
  if (dir.empty()) return backup_failed(Error(i18n::tr("File has no parent directory", "檔案缺少父目錄")), after_save);
  if (Result<void> r = detail::ensure_directory(dir); !r) return backup_failed(std::move(r).error(), after_save);

  using detail::Op;
  using detail::os_error;
  Result<base::UniqueFd> fd = base::create_exclusive(file, 0600);
  if (!fd) return backup_failed(os_error(Op::Create, file, std::move(fd).error()), after_save);
  // From here a failure removes the partial file: on a full disk it would
  // hold the very space the next attempt needs.
  auto failed = [&](Error cause) {
    discard(file);
    return backup_failed(std::move(cause), after_save);
  };
  if (Result<void> r = base::write_all(fd->get(), content); !r) return failed(os_error(Op::Write, file, std::move(r).error()));
  // Without this fsync a crash could leave the row pointing at an empty file.
  if (Result<void> r = base::sync_fd(fd->get()); !r) return failed(os_error(Op::Sync, file, std::move(r).error()));
  // And without this one the new directory entry itself could vanish.
  if (Result<void> r = base::sync_directory(dir); !r) {
    return failed(os_error(Op::SyncDirectory, dir, std::move(r).error()));
  }
  if (Result<void> r = fd->close(); !r) return failed(os_error(Op::Close, file, std::move(r).error()));

  Result<base::BoundedRead> back = base::read_file_bounded(file, content.size());
  if (!back) {
    discard(file);
    return os_error(Op::Read, file, std::move(back).error());
  }
  if (!back->regular || back->over_limit || base::sha256_hex(back->bytes) != checksum) {
    discard(file);
    return Error(i18n::tr("Backup write verification failed", "備份寫入驗證失敗"));
  }
  return file;
}

Result<std::string> Store::write_snapshot(const fs::path& path, std::string_view content, std::string_view reason,
                                          std::string_view created) {
  return write_snapshot_saying(path, content, reason, created, false);
}

Result<std::string> Store::write_snapshot_saying(const fs::path& path, std::string_view content,
                                                 std::string_view reason, std::string_view created, bool after_save) {
  const std::string id = base::uuid_v4();
  const std::string checksum = digest(content);
  const std::string id_of_file = file_id(path);
  const Backend backend = backend_;

  std::optional<fs::path> location;
  if (backend == Backend::Directory) {
    Result<fs::path> written = write_content_file(id_of_file, id, content, checksum, after_save);
    if (!written) return std::move(written).error();
    location = std::move(*written);
  }

  Result<sql::Statement> stmt = conn_->prepare(
      "INSERT INTO snapshots(id,file_id,created,reason,checksum,size,backend,content,location) VALUES "
      "(?1,?2,?3,?4,?5,?6,?7,?8,?9)");
  if (!stmt) {
    if (location) discard(*location);
    return std::move(stmt).error();
  }
  stmt->bind_text(1, id)
      .bind_text(2, id_of_file)
      .bind_text(3, created)
      .bind_text(4, reason)
      .bind_text(5, checksum)
      .bind_int64(6, static_cast<int64_t>(content.size()))
      .bind_text(7, backend_name(backend));
  if (backend == Backend::Sqlite) {
    stmt->bind_blob(8, content).bind_null(9);
  } else {
    stmt->bind_null(8);
    detail::bind_path(*stmt, 9, *location);
  }
  if (Result<void> r = stmt->run(); !r) {
    if (location) discard(*location);  // no row will ever name it
    return std::move(r).error();
  }

  if (Result<std::string> back = read_snapshot(path, id); !back) return std::move(back).error();
  return id;
}

Result<ImportedSnapshot> Store::import_snapshot(const fs::path& path, std::string_view content,
                                                std::string_view reason, std::string_view created) {
  // IMMEDIATE takes the write lock before the lookup, so two instances
  // importing the same bytes cannot both find nothing and both write; and
  // waiting for it here (the busy timeout applies to BEGIN IMMEDIATE) avoids
  // the deadlock in which SQLite fails a reader's upgrade at once.
  if (Result<void> r = conn_->set_busy_timeout(kImportBusyMillis); !r) return std::move(r).error();
  Result<void> begun = conn_->exec("BEGIN IMMEDIATE");
  (void)conn_->set_busy_timeout(detail::kBusyTimeoutMillis);  // cannot fail on an open connection
  if (!begun) return std::move(begun).error();

  auto import = [&]() -> Result<ImportedSnapshot> {
    Result<std::optional<std::string>> existing = find_snapshot(path, digest(content));
    if (!existing) return std::move(existing).error();
    if (*existing) return ImportedSnapshot{std::move(**existing), true};
    Result<std::string> id = write_snapshot(path, content, reason, created);
    if (!id) return std::move(id).error();
    return ImportedSnapshot{std::move(*id), false};
  };
  Result<ImportedSnapshot> imported = import();
  if (imported) {
    Result<void> committed = conn_->exec("COMMIT");
    if (committed) return imported;
    imported = std::move(committed).error();
  }
  // The rollback's own failure would only hide the first error.
  (void)conn_->exec("ROLLBACK");
  return imported;
}

Result<std::string> Store::read_snapshot(const fs::path& path, std::string_view id) {
  const Error not_found(i18n::tr("No backup of this file was found", "找不到這個檔案的備份"));
  Result<sql::Statement> stmt = conn_->prepare("SELECT checksum,content,location FROM snapshots WHERE id=?1 AND file_id=?2");
  if (!stmt) return Error(not_found.message(), std::move(stmt).error());
  stmt->bind_text(1, id).bind_text(2, file_id(path));
  Result<bool> row = stmt->step();
  if (!row) return Error(not_found.message(), std::move(row).error());
  if (!*row) return not_found;

  const std::string checksum = stmt->bytes(0);
  std::string candidate;
  if (!stmt->is_null(1)) {
    candidate = stmt->bytes(1);  // the database copy wins when both are set
  } else if (stmt->is_null(2)) {
    return Error(i18n::tr("Backup record has no content", "備份記錄缺少內容"));
  } else {
    const fs::path location(stmt->bytes(2));
    Result<base::BoundedRead> read = base::read_file_bounded(location, kNoReadLimit);
    const Error missing(i18n::tr("Backup file is missing or unreadable", "備份檔不存在或無法讀取"));
    if (!read) return Error(missing.message(), std::move(read).error());
    if (!read->regular) return Error(missing.message(), base::system_error(EINVAL));
    candidate = std::move(read->bytes);
  }
  if (digest(candidate) != checksum) {
    return Error(i18n::tr("Backup checksum verification failed; operation aborted", "備份 checksum 驗證失敗，停止操作"));
  }
  return candidate;
}

Result<std::vector<Snapshot>> Store::snapshots(const fs::path& path) {
  Result<sql::Statement> stmt = conn_->prepare(
      "SELECT id,created,reason,checksum,size,backend FROM snapshots WHERE file_id=?1 ORDER BY created "
      "DESC,rowid DESC");
  if (!stmt) return std::move(stmt).error();
  stmt->bind_text(1, file_id(path));
  std::vector<Snapshot> out;
  for (;;) {
    Result<bool> row = stmt->step();
    if (!row) return std::move(row).error();
    if (!*row) break;
    out.push_back(Snapshot{stmt->bytes(0), stmt->bytes(1), stmt->bytes(2), stmt->bytes(3), stmt->int64(4),
                           backend_from_name(stmt->bytes(5))});
  }
  return out;
}

Result<void> Store::export_text(std::string_view text, const fs::path& target) {
  // O_EXCL with O_NOFOLLOW: an existing file or any symbolic link at the
  // target (even a dangling one) makes the creation fail.
  Result<base::UniqueFd> fd = base::create_exclusive(target, 0600);
  if (!fd) {
    return Error(i18n::tr("Export target already exists or cannot be created", "匯出位置已存在或無法建立"),
                 std::move(fd).error());
  }
  using detail::Op;
  using detail::os_error;
  if (Result<void> r = base::write_all(fd->get(), text); !r) return os_error(Op::Write, target, std::move(r).error());
  if (Result<void> r = base::sync_fd(fd->get()); !r) return os_error(Op::Sync, target, std::move(r).error());
  if (Result<void> r = fd->close(); !r) return os_error(Op::Close, target, std::move(r).error());
  return {};
}

}  // namespace tavrel::storage
