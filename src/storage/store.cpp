// The store itself: identifiers, the shared helpers, opening the database
// (the type of every state file checked first, the schema only when it is not
// current, the settings, recovery of interrupted saves with their temporary
// files, the list of backup files no row names) and the settings writes.
#include "storage/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>

#include "base/digest.h"
#include "base/files.h"
#include "base/unicode.h"
#include "i18n/text.h"
#include "storage/detail/internal.h"

namespace tavrel::storage {

namespace {

// Executed exactly as written on every open of a store whose schema is not
// current (a new one): idempotent, and the only place the schema is defined.
constexpr const char* kSchema =
    "PRAGMA foreign_keys=ON;\n"
    "PRAGMA journal_mode=DELETE;\n"
    "PRAGMA synchronous=FULL;\n"
    "CREATE TABLE IF NOT EXISTS files(id TEXT PRIMARY KEY,path TEXT NOT NULL UNIQUE,format TEXT NOT NULL,opened TEXT "
    "NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS snapshots(id TEXT PRIMARY KEY,file_id TEXT NOT NULL REFERENCES files(id),created TEXT "
    "NOT NULL,reason TEXT NOT NULL,checksum TEXT NOT NULL,size INTEGER NOT NULL,backend TEXT NOT NULL,content "
    "BLOB,location TEXT);\n"
    "CREATE INDEX IF NOT EXISTS snapshot_file ON snapshots(file_id,created DESC);\n"
    "CREATE TABLE IF NOT EXISTS drafts(file_id TEXT PRIMARY KEY REFERENCES files(id),content TEXT NOT NULL,base_hash "
    "TEXT NOT NULL,updated TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS operations(id TEXT PRIMARY KEY,path TEXT NOT NULL,before_hash TEXT NOT NULL,after_hash "
    "TEXT NOT NULL,snapshot_id TEXT NOT NULL,status TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY,value TEXT NOT NULL);\n"
    "PRAGMA user_version=1;\n";

// Only the connection's own settings: what a store whose schema is current
// runs instead of the whole batch, so that opening it writes nothing (a full
// disk must not lock the user out of a store that needs no change).
constexpr const char* kConnectionPragmas =
    "PRAGMA foreign_keys=ON;\n"
    "PRAGMA journal_mode=DELETE;\n"
    "PRAGMA synchronous=FULL;\n";

// The schema's tables and index; all present with user_version 1 means current.
constexpr const char* kSchemaObjects =
    "SELECT (SELECT user_version FROM pragma_user_version)=1 AND (SELECT count(*) FROM sqlite_master WHERE name IN "
    "('files','snapshots','snapshot_file','drafts','operations','settings'))=6";

// The files SQLite may open beside the database (a rollback journal, or the
// files of write-ahead logging left by another tool).
constexpr const char* kDatabaseCompanions[] = {"-journal", "-wal", "-shm"};

// One setting's value, or none when the row is missing.
Result<std::optional<std::string>> read_setting(sql::Database& db, const char* query) {
  Result<sql::Statement> stmt = db.prepare(query);
  if (!stmt) return std::move(stmt).error();
  Result<bool> row = stmt->step();
  if (!row) return std::move(row).error();
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(stmt->bytes(0));
}

bool is_hex_digest(std::string_view name) {
  return name.size() == 64 && name.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The raw names of a directory's entries, "." and ".." left out; none when it cannot be read.
std::vector<std::string> entry_names(const fs::path& dir) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), &::closedir);
  if (!handle) return names;
  while (const dirent* entry = ::readdir(handle.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

}  // namespace

// ---- Identifiers ------------------------------------------------------------

std::string_view backend_name(Backend backend) { return backend == Backend::Sqlite ? "SQLite" : "Directory"; }

Backend backend_from_name(std::string_view name) { return name == "SQLite" ? Backend::Sqlite : Backend::Directory; }

std::optional<Backend> backend_from_option(std::string_view option) {
  if (option == "directory") return Backend::Directory;
  if (option == "sqlite") return Backend::Sqlite;
  return std::nullopt;
}

std::string digest(std::string_view bytes) { return base::sha256_hex(bytes); }

std::string file_id(const fs::path& canonical_path) { return digest(canonical_path.native()); }

// ---- Shared helpers ---------------------------------------------------------

namespace detail {

std::string path_text(const std::filesystem::path& path) { return base::lossy_utf8(path.native()); }

Error os_error(Op op, const std::filesystem::path& path, int errnum) {
  return os_error(op, path, base::system_error(errnum));
}

Error os_error(Op op, const std::filesystem::path& path, Error cause) {
  using i18n::tr;
  const std::string p = path_text(path);
  std::string message;
  switch (op) {
    case Op::Open: message = tr("Could not open {}", "無法開啟 {}", p); break;
    case Op::Lock: message = tr("Could not lock {}", "無法鎖定 {}", p); break;
    case Op::Stat: message = tr("Could not read the metadata of {}", "無法讀取 {} 的中繼資料", p); break;
    case Op::Chmod: message = tr("Could not set the permissions of {}", "無法設定 {} 的權限", p); break;
    case Op::Write: message = tr("Could not write {}", "無法寫入 {}", p); break;
    case Op::Sync: message = tr("Could not flush {} to disk", "無法將 {} 寫入磁碟", p); break;
    case Op::Close: message = tr("Could not close {}", "無法關閉 {}", p); break;
    case Op::SyncDirectory: message = tr("Could not flush the directory {} to disk", "無法將目錄 {} 寫入磁碟", p); break;
    case Op::Read: message = tr("Could not read {}", "無法讀取 {}", p); break;
    case Op::Create: message = tr("Could not create {}", "無法建立 {}", p); break;
    case Op::CreateDirectory: message = tr("Could not create the directory {}", "無法建立目錄 {}", p); break;
  }
  return Error(std::move(message), std::move(cause));
}

void bind_path(sql::Statement& stmt, int index, const std::filesystem::path& path) {
  if (base::find_invalid_utf8(path.native())) {
    stmt.bind_blob(index, path.native());
  } else {
    stmt.bind_text(index, path.native());
  }
}

Error not_regular(const std::filesystem::path& path) {
  return Error(i18n::tr("Not a regular file; left unchanged: {}", "不是一般檔案，未做任何變更：{}", path_text(path)));
}

Result<void> refuse_unless_regular(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return os_error(Op::Stat, path, errno);
  }
  if (!S_ISREG(st.st_mode)) return not_regular(path);
  return {};
}

Result<base::UniqueFd> open_private_file(const std::filesystem::path& path, bool create) {
  // O_NONBLOCK: a FIFO planted here must not hang the open; O_NOFOLLOW: a
  // link must not carry the chmod below to its target (even /dev/zero).
  const int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | (create ? O_CREAT : 0);
  base::UniqueFd fd(base::retry_eintr([&] { return ::open(path.c_str(), flags, 0600); }));
  if (!fd.valid()) {
    if (errno == ELOOP || errno == EISDIR) return not_regular(path);
    if (errno == ENOENT && !create) return base::UniqueFd();
    return os_error(Op::Open, path, errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_error(Op::Stat, path, errno);
  if (!S_ISREG(st.st_mode)) return not_regular(path);
  if ((st.st_mode & 07777) != 0600 && base::retry_eintr([&] { return ::fchmod(fd.get(), 0600); }) != 0) {
    return os_error(Op::Chmod, path, errno);
  }
  return fd;
}

std::string temp_name(const std::string& operation, int attempt) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::string hash = base::sha256_hex(operation + "/" + std::to_string(attempt));
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i) {
    // Two hexadecimal digits per letter: 256 values over 62 letters, as random as the identifier.
    const unsigned byte = static_cast<unsigned>(std::stoul(hash.substr(static_cast<size_t>(i) * 2, 2), nullptr, 16));
    name += kChars[byte % (sizeof(kChars) - 1)];
  }
  return name;
}

Error not_a_directory() { return Error(i18n::tr("Backup location is not a directory", "備份位置不是目錄")); }

Result<void> ensure_directory(const std::filesystem::path& dir) {
  Result<struct stat> st = base::stat_path(dir);
  if (st) {
    if (S_ISDIR(st->st_mode)) return {};
    return not_a_directory();
  }
  // The missing levels, outermost first: each new entry's parent is flushed.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path level = dir; !level.empty() && level != level.root_path(); level = level.parent_path()) {
    struct stat existing {};
    if (::stat(level.c_str(), &existing) == 0) break;
    missing.push_back(level);
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    // A parent that is a regular file says "Not a directory"; so does the
    // system, but ours names the backup location.
    if (ec == std::errc::not_a_directory) return not_a_directory();
    return os_error(Op::CreateDirectory, dir, Error(ec.message()));
  }
  if (base::retry_eintr([&] { return ::chmod(dir.c_str(), 0700); }) != 0) return os_error(Op::Chmod, dir, errno);
  // Without these a power cut could drop a new directory's entry, and with it
  // every backup written into it and already reported as durable.
  for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
    if (Result<void> r = base::sync_directory(level->parent_path()); !r) {
      return os_error(Op::SyncDirectory, level->parent_path(), std::move(r).error());
    }
  }
  return {};
}

Result<std::string> digest_file(const std::filesystem::path& path) {
  // O_NONBLOCK: a FIFO put where the file was must not hang the open.
  base::UniqueFd fd(base::retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); }));
  if (!fd.valid()) return base::system_error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return base::system_error(errno);
  if (!S_ISREG(st.st_mode)) return base::system_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return base::system_error(ENOMEM);
  std::string buffer(1 << 16, '\0');
  for (;;) {
    const ssize_t n = base::retry_eintr([&] { return ::read(fd.get(), buffer.data(), buffer.size()); });
    if (n < 0) return base::system_error(errno);
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n));
  }
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), hash, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out += kHex[hash[i] >> 4];
    out += kHex[hash[i] & 0x0F];
  }
  return out;
}

}  // namespace detail

// ---- Opening ----------------------------------------------------------------

Store::Store() = default;
Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;
Store::~Store() = default;

Result<Store> Store::open(const fs::path& state_dir) {
  if (Result<void> dir = detail::ensure_directory(state_dir); !dir) return std::move(dir).error();

  const fs::path db_file = state_dir / "tavrel.sqlite3";
  // Every file SQLite would open is looked at first: a FIFO at the journal
  // would hang the open, a link would carry the writes elsewhere.
  for (const char* suffix : kDatabaseCompanions) {
    if (Result<void> r = detail::refuse_unless_regular(fs::path(db_file.native() + suffix)); !r) return r.error();
  }
  {
    // Created and set to 0600 here, through the descriptor, after checking
    // its type; an empty new file is a new database to SQLite.
    Result<base::UniqueFd> fd = detail::open_private_file(db_file, true);
    if (!fd) return std::move(fd).error();
  }
  Result<sql::Database> db = sql::Database::open(db_file);
  if (!db) return std::move(db).error();
  if (Result<void> r = db->set_busy_timeout(detail::kBusyTimeoutMillis); !r) return std::move(r).error();
  // A file that is not a database fails here ("file is not a database") and
  // is left as it was: nothing is written before the schema runs.
  Result<sql::Statement> current = db->prepare(kSchemaObjects);
  if (!current) return std::move(current).error();
  Result<bool> row = current->step();
  if (!row) return std::move(row).error();
  const bool schema_current = *row && current->int64(0) == 1;
  current = sql::Statement();
  if (Result<void> r = db->exec(schema_current ? kConnectionPragmas : kSchema); !r) return std::move(r).error();

  Store store;
  store.conn_ = std::make_unique<sql::Database>(std::move(*db));
  store.state_dir_ = state_dir;

  Result<std::optional<std::string>> backend =
      read_setting(*store.conn_, "SELECT value FROM settings WHERE key='backend'");
  if (!backend) return std::move(backend).error();
  store.backend_ = *backend ? backend_from_name(**backend) : Backend::Directory;

  Result<std::optional<std::string>> root =
      read_setting(*store.conn_, "SELECT value FROM settings WHERE key='backup_root'");
  if (!root) return std::move(root).error();
  store.backup_root_ = *root ? fs::path(**root) : state_dir / "backups";

  Result<std::optional<std::string>> lang = read_setting(*store.conn_, "SELECT value FROM settings WHERE key='lang'");
  if (!lang) return std::move(lang).error();
  if (*lang) store.lang_ = i18n::Lang::from_code(**lang);

  if (Result<void> r = store.recover(); !r) return std::move(r).error();
  // Only a report: a backup root that cannot be listed must not stop the program.
  if (Result<std::vector<fs::path>> stray = store.find_unreferenced_backups()) {
    store.recovery_.unreferenced_backups = std::move(*stray);
  }
  return store;
}

// Classifies each save that an earlier run journalled but never committed,
// by what the file holds now, and removes that save's temporary file. A save
// another instance is running right now (its per-file lock is held) is left
// alone: its row is pending because it is not finished.
Result<void> Store::recover() {
  struct Pending {
    std::string id, path, before_hash, after_hash;
  };
  std::vector<Pending> pending;
  {
    Result<sql::Statement> stmt =
        conn_->prepare("SELECT id,path,before_hash,after_hash FROM operations WHERE status='pending'");
    if (!stmt) return std::move(stmt).error();
    for (;;) {
      Result<bool> row = stmt->step();
      if (!row) return std::move(row).error();
      if (!*row) break;
      pending.push_back({stmt->bytes(0), stmt->bytes(1), stmt->bytes(2), stmt->bytes(3)});
    }
  }
  for (const Pending& op : pending) {
    const fs::path target(op.path);  // the exact bytes the save journalled
    base::UniqueFd lock;
    if (Result<base::UniqueFd> fd = detail::open_private_file(state_dir_ / (file_id(target) + ".lock"), false)) {
      lock = std::move(*fd);
    }
    if (lock.valid() && ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;

    std::string status = "needs-review";  // missing, unreadable, or neither content
    if (Result<std::string> now = detail::digest_file(target)) {
      // The new content is checked first, so a save of identical bytes counts as done.
      if (*now == op.after_hash) {
        status = "recovered-committed";
      } else if (*now == op.before_hash) {
        status = "aborted";
      }
    }
    if (Result<void> r = conn_->run("UPDATE operations SET status=?1 WHERE id=?2", status, op.id); !r) return r;

    // Names drawn from this operation's identifier are this program's own;
    // only a plain file of ours with one link is removed.
    const fs::path dir = target.parent_path();
    for (int attempt = 0; attempt < detail::kTempAttempts && !dir.empty(); ++attempt) {
      const fs::path temp = dir / detail::temp_name(op.id, attempt);
      struct stat st {};
      if (::lstat(temp.c_str(), &st) != 0) continue;
      if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) continue;
      if (::unlink(temp.c_str()) == 0) recovery_.removed_temp_files.push_back(temp);
    }
  }
  return {};
}

Result<std::vector<fs::path>> Store::find_unreferenced_backups() {
  std::set<std::string> named;
  Result<sql::Statement> stmt = conn_->prepare("SELECT location FROM snapshots WHERE location IS NOT NULL");
  if (!stmt) return std::move(stmt).error();
  for (;;) {
    Result<bool> row = stmt->step();
    if (!row) return std::move(row).error();
    if (!*row) break;
    named.insert(stmt->bytes(0));
  }
  std::vector<fs::path> stray;
  for (const std::string& folder : entry_names(backup_root_)) {
    if (!is_hex_digest(folder)) continue;  // not a per-file folder of ours
    const fs::path dir = backup_root_ / folder;
    for (const std::string& name : entry_names(dir)) {
      const fs::path file = dir / name;
      struct stat st {};
      if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (!named.contains(file.native()) && !named.contains(detail::path_text(file))) stray.push_back(file);
    }
  }
  std::sort(stray.begin(), stray.end());
  return stray;
}

// ---- Settings ---------------------------------------------------------------

Result<void> Store::configure(Backend backend, const fs::path& backup_root) {
  if (backup_root.empty() || !backup_root.native().starts_with('/')) {
    return Error(i18n::tr("Backup directory must be an absolute path", "備份目錄必須是絕對路徑"));
  }
  if (backend == Backend::Directory) {
    if (Result<void> dir = detail::ensure_directory(backup_root); !dir) return std::move(dir).error();
  }

  if (Result<void> r = conn_->exec("BEGIN DEFERRED"); !r) return std::move(r).error();
  auto write = [&]() -> Result<void> {
    if (Result<void> r = conn_->run("INSERT OR REPLACE INTO settings VALUES ('backend',?1)", backend_name(backend)); !r) {
      return r;
    }
    Result<sql::Statement> root = conn_->prepare("INSERT OR REPLACE INTO settings VALUES ('backup_root',?1)");
    if (!root) return std::move(root).error();
    detail::bind_path(*root, 1, backup_root);
    if (Result<void> r = root->run(); !r) return std::move(r).error();
    return conn_->exec("COMMIT");
  };
  if (Result<void> r = write(); !r) {
    // The rollback's own failure would only hide the first error.
    (void)conn_->exec("ROLLBACK");
    return r;
  }
  backend_ = backend;
  backup_root_ = backup_root;
  return {};
}

Result<void> Store::set_lang(i18n::Lang lang) {
  if (Result<void> r = conn_->run("INSERT OR REPLACE INTO settings VALUES ('lang',?1)", lang.code()); !r) return r;
  lang_ = lang;
  return {};
}

}  // namespace tavrel::storage
