/*
 * Implements the SQLite wrapper declared in sqlite.h. Database owns a sqlite3 connection and opens
 * it with extended result codes. It runs batches, compiles statements and sets the busy timeout.
 * Statement holds a prepared handle plus the raw connection pointer, which it uses only to fetch
 * error messages. Each failed bind is recorded and reported by the next step(), and run() loops
 * over step() until SQLITE_DONE. A move nulls the source's handle, so only one object ever closes
 * or finalises it.
 */
#include "storage/sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace tavrel::storage::sql {

// ---- Database ---------------------------------------------------------------

Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

// The self-check matters: without it, moving into itself would close the connection and then keep
// the dangling handle.
Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Database::~Database() {
  // close_v2 defers the close until every statement is finalised, so an
  // unusual destruction order cannot leak the connection.
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

Result<Database> Database::open(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite hands back a connection even on failure, only to carry the message.
    Error error(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // Also reached when db is null, which sqlite3_close_v2 accepts as a no-op.
    sqlite3_close_v2(db);
    return error;
  }
  // Checks against SQLITE_OK, SQLITE_ROW and SQLITE_DONE still hold, because those primary codes
  // have no extended variants.
  sqlite3_extended_result_codes(db, 1);
  return Database(db);
}

Result<void> Database::exec(const char* sql) {
  char* message = nullptr;
  // sqlite3_exec allocates the message with SQLite's allocator, so it is freed with sqlite3_free
  // after being copied into the Error.
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    Error error(message != nullptr ? message : sqlite3_errmsg(db_));
    sqlite3_free(message);
    return error;
  }
  return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed explicitly, so a string_view that is not NUL-terminated compiles
  // correctly; any SQL after the first statement is ignored.
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    return last_error();
  }
  return Statement(db_, stmt);
}

Result<void> Database::set_busy_timeout(int milliseconds) {
  if (sqlite3_busy_timeout(db_, milliseconds) != SQLITE_OK) return last_error();
  return {};
}

Error Database::last_error() const { return Error(sqlite3_errmsg(db_)); }

// ---- Statement --------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), bind_error_(std::move(other.bind_error_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // db_ is copied rather than exchanged because the statement only borrows the connection and
    // never closes it.
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

void Statement::note_bind(int rc) {
  // Only the first failure is kept, so a later failed bind cannot replace the root cause reported
  // by step().
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = Error(sqlite3_errmsg(db_));
}

Statement& Statement::bind_text(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's view may end right after this
  // call.
  note_bind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind_blob(int index, std::string_view bytes) {
  // A zero-length blob must still be a blob, not NULL: sqlite3_bind_blob64
  // with a null pointer would store NULL.
  static const char kEmpty = 0;
  const char* data = bytes.empty() ? &kEmpty : bytes.data();
  note_bind(sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_TRANSIENT));
  return *this;
}

Statement& Statement::bind_int64(int index, int64_t value) {
  note_bind(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind_null(int index) {
  note_bind(sqlite3_bind_null(stmt_, index));
  return *this;
}

Result<bool> Statement::step() {
  // Returning before sqlite3_step keeps a statement with a failed bind from ever executing.
  if (bind_error_) return *bind_error_;
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Error(sqlite3_errmsg(db_));
}

Result<void> Statement::run() {
  for (;;) {
    Result<bool> row = step();
    if (!row) return std::move(row).error();
    if (!*row) return {};
  }
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string Statement::bytes(int column) const {
  // Asking for the blob first keeps the bytes as stored (no text conversion);
  // the length must be read after the pointer.
  const void* data = sqlite3_column_blob(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  // A NULL column and an empty value both yield "".
  if (data == nullptr || size <= 0) return {};
  return std::string(static_cast<const char*>(data), static_cast<size_t>(size));
}

// A NULL column reads as 0.
int64_t Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

}  // namespace tavrel::storage::sql
