// The state store: one SQLite database in the state directory that remembers
// recently opened files, the backup history (snapshots) of every file, drafts
// of unsaved work, a journal of save operations and a few settings.
//
// Sections: identifiers and records; the Store with its settings; snapshots;
// the guarded save with its test seam; drafts and recent files. Every
// operation that names a file takes its canonical path (Document::real_path);
// the digest of that path's bytes is the file's identifier in every table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "document/document.h"
#include "i18n/lang.h"

namespace tavrel::storage {

namespace detail {
class SaveSteps;
}
namespace sql {
class Database;  // storage/sqlite.h; only the store's own files use it
}

using base::Error;
using base::Result;
namespace fs = std::filesystem;

// ---- Identifiers and records ----------------------------------------------

// Where new backup content goes: files under the backup root, or the database.
enum class Backend { Directory, Sqlite };

// "Directory" or "SQLite", as stored and shown.
std::string_view backend_name(Backend backend);
// The backend a stored name means: Sqlite only for exactly "SQLite", any
// other text Directory (as the settings and the snapshot rows are read).
Backend backend_from_name(std::string_view name);
// The command-line spelling, "directory" or "sqlite" exactly; none otherwise.
std::optional<Backend> backend_from_option(std::string_view option);

// Content digest: lower-case hexadecimal SHA-256 of the exact bytes.
std::string digest(std::string_view bytes);

// The file identifier: the digest of the canonical path's bytes.
std::string file_id(const fs::path& canonical_path);

// One backup entry of a file, as listed (no content).
struct Snapshot {
  std::string id;        // version-4 UUID, lower-case hyphenated
  std::string created;   // store timestamp, or the imported file's time text
  std::string reason;    // "before-save", "after-save", "manual" or an imported file's name
  std::string checksum;  // digest of the content
  int64_t size = 0;      // content length in bytes
  Backend backend = Backend::Directory;
};

// What import_snapshot did: the identifier it stored or found.
struct ImportedSnapshot {
  std::string id;
  bool duplicate = false;  // an existing snapshot already held these bytes; nothing was written
};

// The result of a save that wrote the file.
struct SaveReport {
  std::string before;                  // pre-save snapshot (new or reused)
  std::optional<std::string> after;    // after-save snapshot; absent when that backup failed
  std::optional<std::string> warning;  // the after-save backup's error text, when it failed
};

// What the recovery at open found besides the journal's statuses.
struct RecoveryReport {
  // This program's temporary files of interrupted saves, found beside their
  // targets and removed.
  std::vector<fs::path> removed_temp_files;
  // Files in the per-file folders of the backup root that no snapshot names
  // (left by a crash between writing one and recording it). Listed for the
  // user to look at; never deleted.
  std::vector<fs::path> unreferenced_backups;
};

// A stored draft of unsaved work.
struct Draft {
  std::string content;    // the working copy as the document held it
  std::string base_hash;  // digest of the disk baseline it was edited from
  std::string updated;    // store timestamp of the last draft write
};

// One entry of the recent-files list.
struct RecentFile {
  std::string path;    // canonical path as text (invalid UTF-8 replaced)
  std::string format;  // "YAML", "JSON", "XML" or "INI"
  std::string opened;  // store timestamp of the last open
  int64_t snapshot_count = 0;
  bool has_draft = false;
};

// ---- Save test seam --------------------------------------------------------

// The boundaries between the steps of a save, in the order they are reached.
enum class SaveStep {
  Locked,           // the per-file lock is held; nothing checked or written yet
  Checked,          // the disk and metadata guards passed
  BackedUp,         // the pre-save snapshot exists (written or reused)
  Journalled,       // the operation row is 'pending'
  TempWritten,      // the temporary file holds the new bytes, flushed to disk
  Rechecked,        // the second disk check passed; the rename is next
  Renamed,          // the file on disk now holds the new bytes
  DirectorySynced,  // the rename is durable
  Verified,         // the file read back with the expected digest
  MarkedSaved,      // the document's baseline is the saved text
  Committed,        // the operation row is 'committed'
  DraftDeleted,     // the draft is gone
  Done,             // the after-save backup was attempted; the report follows
};

// The system calls of a save that a test may make fail.
enum class SaveCall {
  OpenLock,       // open or create {file_id}.lock, and fstat it for its type
  Lock,           // flock(LOCK_EX | LOCK_NB)
  ProbeWrite,     // open the original for writing, without creating or truncating
  CreateTemp,     // exclusive creation of the temporary file
  Chown,          // fchown of the temporary file
  Chmod,          // fchmod of the temporary file
  Write,          // writing the new bytes
  SyncFile,       // fsync of the temporary file
  CloseFile,      // close of the temporary file
  Rename,         // rename over the original
  SyncDirectory,  // open and fsync of the parent directory
  ReadBack,       // open, fstat and read of the saved file, to verify it
  StatTemp,        // fstat of the temporary file
  CopyAttributes,  // listing, reading and setting the extended attributes (ACLs included)
  ChmodLock,       // fchmod of the lock file when its mode is not 0600
  StatOriginal,    // stat of the original before the guards
};

// Hooks for tests. Production code passes none; a save with an empty seam
// behaves exactly as one without.
struct SaveSeam {
  // Told at every step boundary, so a test can act there (or kill the process).
  std::function<void(SaveStep)> observe;
  // Asked before each system call: an errno value makes the call fail with it,
  // 0 lets it run.
  std::function<int(SaveCall)> fail;
};

// ---- Store -----------------------------------------------------------------

// The open state store. Owns the database connection; movable, not copyable.
// Used by one thread; other processes may share the state directory.
class Store {
 public:
  Store(Store&&) noexcept;
  Store& operator=(Store&&) noexcept;
  ~Store();

  // Opens (creating when missing, 0700) the state directory `state_dir`, which
  // must be absolute, and its database tavrel.sqlite3 (0600); applies the
  // schema, reads the settings and classifies the save operations an earlier
  // run left 'pending' (removing their temporary files). A database, journal
  // or lock that is not a regular file is refused without being changed; a
  // store whose schema is current is opened without writing to it. Errors
  // are the system's or the database's.
  static Result<Store> open(const fs::path& state_dir);

  // What the recovery at open removed and found; the caller may show it.
  const RecoveryReport& recovery() const { return recovery_; }

  // Persists both backup settings in one transaction, then adopts them.
  // `backup_root` must be absolute; for Directory it is created if missing.
  Result<void> configure(Backend backend, const fs::path& backup_root);

  const fs::path& state_dir() const { return state_dir_; }
  const fs::path& backup_root() const { return backup_root_; }
  Backend backend() const { return backend_; }
  // The saved interface language, or none.
  std::optional<i18n::Lang> lang() const { return lang_; }
  // Saves the interface language setting and adopts it.
  Result<void> set_lang(i18n::Lang lang);

  // ---- Snapshots ----

  // Stores `content` as a new snapshot with the current backend and verifies it
  // by reading it back; returns its identifier. The file must be remembered.
  Result<std::string> write_snapshot(const fs::path& path, std::string_view content, std::string_view reason,
                                     std::string_view created);
  // Like write_snapshot, unless a snapshot of the file already holds these
  // bytes and reads back verified: then that one (the newest such) is returned
  // as a duplicate and nothing is written. The lookup and the write are one
  // transaction, so concurrent imports store the same bytes once; a busy
  // database is waited for (a bounded time).
  Result<ImportedSnapshot> import_snapshot(const fs::path& path, std::string_view content, std::string_view reason,
                                           std::string_view created);
  // The content of one snapshot of this file, verified against its checksum.
  // A snapshot of another file is never returned.
  Result<std::string> read_snapshot(const fs::path& path, std::string_view id);
  // The file's snapshots, newest first (ties: later insertion first).
  Result<std::vector<Snapshot>> snapshots(const fs::path& path);
  // Writes `text` to a new file `target` (0600, flushed); never overwrites
  // anything, not even through a symbolic link. Does not use the database.
  Result<void> export_text(std::string_view text, const fs::path& target);

  // ---- Save ----

  // Writes the document's working copy over its file: refuses text that does
  // not parse or a file changed on disk, backs up the disk content first,
  // journals the operation, replaces the file atomically, verifies it, marks
  // the document saved and backs up the new content. Returns no report when
  // there was nothing to save. On failure the file holds its old content,
  // except for failures after the rename (the error says so).
  Result<std::optional<SaveReport>> save(document::Document& document, const SaveSeam* seam = nullptr);

  // ---- Drafts and recent files ----

  // Records the document's file in the recent list (or moves it to the top).
  Result<void> remember(const document::Document& document);
  // Writes the working copy as the file's draft, or deletes the draft when the
  // working copy equals the disk baseline.
  Result<void> save_draft(const document::Document& document);
  // The file's stored draft, or none.
  Result<std::optional<Draft>> draft(const document::Document& document);
  // Stores `draft` exactly as given (content, base digest and time) as the
  // draft of the file at `path`: puts back a draft that a save removed.
  Result<void> restore_draft(const fs::path& path, const Draft& draft);
  // The recent list, most recently opened first.
  Result<std::vector<RecentFile>> recent();
  // Takes a file off the recent list; its backups and draft stay.
  Result<void> remove_recent(const fs::path& path);

 private:
  friend class detail::SaveSteps;  // the save's steps, one function each (save.cpp)
  Store();
  Result<void> recover();
  // Lists the backup root's files that no snapshot names.
  Result<std::vector<fs::path>> find_unreferenced_backups();
  // The newest snapshot of this file with this checksum that reads back
  // verified, if any: a damaged or deleted backup is never reused.
  Result<std::optional<std::string>> find_snapshot(const fs::path& path, const std::string& checksum);
  // write_snapshot with the wording of a failed Directory write chosen by the
  // caller: an after-save backup must not claim the file was not written.
  Result<std::string> write_snapshot_saying(const fs::path& path, std::string_view content, std::string_view reason,
                                            std::string_view created, bool after_save);
  // write_snapshot's Directory half: the verified content file's path. A
  // content file that fails to be written or verified is removed again.
  Result<fs::path> write_content_file(const std::string& id_of_file, const std::string& id, std::string_view content,
                                      const std::string& checksum, bool after_save);

  std::unique_ptr<sql::Database> conn_;  // never null in an opened store
  fs::path state_dir_;
  fs::path backup_root_;
  Backend backend_ = Backend::Directory;
  std::optional<i18n::Lang> lang_;
  RecoveryReport recovery_;
};

}  // namespace tavrel::storage
