// The store itself: identifiers, the shared helpers, opening the database
// (schema, settings, recovery of interrupted saves) and the settings writes.
#include "storage/store.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "base/digest.h"
#include "base/files.h"
#include "base/unicode.h"
#include "i18n/text.h"
#include "storage/internal.h"

namespace tavrel::storage {

namespace {

// Executed on every open, exactly as written: idempotent, and the only place
// the schema is defined.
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

constexpr int kBusyTimeoutMillis = 2000;

// One setting's value, or none when the row is missing.
Result<std::optional<std::string>> read_setting(sql::Database& db, const char* query) {
  Result<sql::Statement> stmt = db.prepare(query);
  if (!stmt) return std::move(stmt).error();
  Result<bool> row = stmt->step();
  if (!row) return std::move(row).error();
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(stmt->bytes(0));
}

Backend backend_from_text(std::string_view text) { return text == "SQLite" ? Backend::Sqlite : Backend::Directory; }

}  // namespace

// ---- Identifiers ------------------------------------------------------------

std::string_view backend_name(Backend backend) { return backend == Backend::Sqlite ? "SQLite" : "Directory"; }

std::string digest(std::string_view bytes) { return base::sha256_hex(bytes); }

std::string file_id(const fs::path& canonical_path) { return digest(canonical_path.native()); }

// ---- Shared helpers ---------------------------------------------------------

namespace detail {

std::string path_text(const std::filesystem::path& path) { return base::lossy_utf8(path.native()); }

Error not_a_directory() { return Error(i18n::tr("Backup location is not a directory", "備份位置不是目錄")); }

Result<void> ensure_directory(const std::filesystem::path& dir) {
  Result<struct stat> st = base::stat_path(dir);
  if (st) {
    if (S_ISDIR(st->st_mode)) return {};
    return not_a_directory();
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    // A parent that is a regular file says "Not a directory"; so does the
    // system, but ours names the backup location.
    if (ec == std::errc::not_a_directory) return not_a_directory();
    return Error(ec.message());
  }
  if (base::retry_eintr([&] { return ::chmod(dir.c_str(), 0700); }) != 0) return base::system_error(errno);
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

Result<Store> Store::open(const fs::path& state_dir) {
  if (Result<void> dir = detail::ensure_directory(state_dir); !dir) return std::move(dir).error();

  const fs::path db_file = state_dir / "tavrel.sqlite3";
  Result<sql::Database> db = sql::Database::open(db_file);
  if (!db) return std::move(db).error();
  if (base::retry_eintr([&] { return ::chmod(db_file.c_str(), 0600); }) != 0) return base::system_error(errno);
  if (Result<void> r = db->set_busy_timeout(kBusyTimeoutMillis); !r) return std::move(r).error();
  // A file that is not a database fails here ("file is not a database") and
  // is left as it was: nothing is written before the schema runs.
  if (Result<void> r = db->exec(kSchema); !r) return std::move(r).error();

  Store store;
  store.conn_ = std::move(*db);
  store.state_dir_ = state_dir;

  Result<std::optional<std::string>> backend =
      read_setting(store.conn_, "SELECT value FROM settings WHERE key='backend'");
  if (!backend) return std::move(backend).error();
  store.backend_ = *backend ? backend_from_text(**backend) : Backend::Directory;

  Result<std::optional<std::string>> root =
      read_setting(store.conn_, "SELECT value FROM settings WHERE key='backup_root'");
  if (!root) return std::move(root).error();
  store.backup_root_ = *root ? fs::path(**root) : state_dir / "backups";

  Result<std::optional<std::string>> lang = read_setting(store.conn_, "SELECT value FROM settings WHERE key='lang'");
  if (!lang) return std::move(lang).error();
  if (*lang) store.lang_ = i18n::Lang::from_code(**lang);

  if (Result<void> r = store.recover(); !r) return std::move(r).error();
  return store;
}

// Classifies each save that an earlier run journalled but never committed,
// by what the file holds now. Only the journal changes.
Result<void> Store::recover() {
  struct Pending {
    std::string id, path, before_hash, after_hash;
  };
  std::vector<Pending> pending;
  {
    Result<sql::Statement> stmt =
        conn_.prepare("SELECT id,path,before_hash,after_hash FROM operations WHERE status='pending'");
    if (!stmt) return std::move(stmt).error();
    for (;;) {
      Result<bool> row = stmt->step();
      if (!row) return std::move(row).error();
      if (!*row) break;
      pending.push_back({stmt->bytes(0), stmt->bytes(1), stmt->bytes(2), stmt->bytes(3)});
    }
  }
  for (const Pending& op : pending) {
    std::string status = "needs-review";  // missing, unreadable, or neither content
    if (Result<std::string> now = detail::digest_file(op.path)) {
      // The new content is checked first, so a save of identical bytes counts as done.
      if (*now == op.after_hash) {
        status = "recovered-committed";
      } else if (*now == op.before_hash) {
        status = "aborted";
      }
    }
    Result<sql::Statement> update = conn_.prepare("UPDATE operations SET status=?1 WHERE id=?2");
    if (!update) return std::move(update).error();
    update->bind_text(1, status).bind_text(2, op.id);
    if (Result<void> r = update->run(); !r) return std::move(r).error();
  }
  return {};
}

// ---- Settings ---------------------------------------------------------------

Result<void> Store::configure(Backend backend, const fs::path& backup_root) {
  if (backup_root.empty() || !backup_root.native().starts_with('/')) {
    return Error(i18n::tr("Backup directory must be an absolute path", "備份目錄必須是絕對路徑"));
  }
  if (backend == Backend::Directory) {
    if (Result<void> dir = detail::ensure_directory(backup_root); !dir) return std::move(dir).error();
  }

  if (Result<void> r = conn_.exec("BEGIN DEFERRED"); !r) return std::move(r).error();
  auto write = [&]() -> Result<void> {
    Result<sql::Statement> b = conn_.prepare("INSERT OR REPLACE INTO settings VALUES ('backend',?1)");
    if (!b) return std::move(b).error();
    b->bind_text(1, backend_name(backend));
    if (Result<void> r = b->run(); !r) return std::move(r).error();
    Result<sql::Statement> root = conn_.prepare("INSERT OR REPLACE INTO settings VALUES ('backup_root',?1)");
    if (!root) return std::move(root).error();
    root->bind_text(1, detail::path_text(backup_root));
    if (Result<void> r = root->run(); !r) return std::move(r).error();
    return conn_.exec("COMMIT");
  };
  if (Result<void> r = write(); !r) {
    // The rollback's own failure would only hide the first error.
    (void)conn_.exec("ROLLBACK");
    return r;
  }
  backend_ = backend;
  backup_root_ = backup_root;
  return {};
}

Result<void> Store::set_lang(i18n::Lang lang) {
  Result<sql::Statement> stmt = conn_.prepare("INSERT OR REPLACE INTO settings VALUES ('lang',?1)");
  if (!stmt) return std::move(stmt).error();
  stmt->bind_text(1, lang.code());
  if (Result<void> r = stmt->run(); !r) return std::move(r).error();
  lang_ = lang;
  return {};
}

}  // namespace tavrel::storage
