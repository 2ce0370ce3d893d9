// A small RAII wrapper over SQLite's C interface: one owning connection, one
// owning prepared statement, and errors as values carrying sqlite3_errmsg.
// Only what the state store needs: execute a batch, prepare, bind text, blobs,
// integers and NULL, step through rows and read columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tavrel::storage::sql {

using base::Error;
using base::Result;

class Statement;

// Bytes bound as a blob rather than as text.
struct Blob {
  std::string_view bytes;
};

// ---- Database ---------------------------------------------------------------

// One open connection, closed when the object goes away. Used by one thread.
class Database {
 public:
  Database() = default;
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Opens (creating if missing) a database file read-write for a single
  // thread. The error is the database's own message. (SQLITE_OPEN_NOFOLLOW is
  // not used: it refuses a link anywhere in the path, even a linked home
  // directory; the store checks the file itself before opening it.)
  static Result<Database> open(const std::filesystem::path& file);

  // Runs a batch of statements separated by ";".
  Result<void> exec(const char* sql);
  // Runs one statement that returns no rows, binding `args` to ?1, ?2, ...
  // in order: text (anything that converts to std::string_view), Blob,
  // integers, or nullptr for NULL.
  template <typename... Args>
  Result<void> run(std::string_view sql, const Args&... args);
  // Compiles one statement; the statement must not outlive the connection.
  Result<Statement> prepare(std::string_view sql);
  // Waits up to this long for another connection's lock before failing as busy.
  Result<void> set_busy_timeout(int milliseconds);

  // The connection's latest error message as an Error.
  Error last_error() const;
  bool valid() const { return db_ != nullptr; }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// ---- Statement --------------------------------------------------------------

// One prepared statement. Binding errors are kept and reported by the next
// step(), so a chain of binds needs one check. Parameters count from 1 and
// columns from 0, as in SQLite.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bind_text(int index, std::string_view text);
  Statement& bind_blob(int index, std::string_view bytes);
  Statement& bind_int64(int index, int64_t value);
  Statement& bind_null(int index);
  // The same by type, for Database::run.
  Statement& bind(int index, std::string_view text) { return bind_text(index, text); }
  Statement& bind(int index, Blob blob) { return bind_blob(index, blob.bytes); }
  Statement& bind(int index, int64_t value) { return bind_int64(index, value); }
  Statement& bind(int index, std::nullptr_t) { return bind_null(index); }

  // Advances to the next row: true when a row is ready, false when done.
  Result<bool> step();
  // Steps until done, for statements that return no rows.
  Result<void> run();

  bool is_null(int column) const;
  // Text or blob bytes of a column, exactly as stored (a NULL gives "").
  std::string bytes(int column) const;
  int64_t int64(int column) const;

 private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  void note_bind(int rc);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::optional<Error> bind_error_;  // the first failed bind, reported by step()
};

template <typename... Args>
Result<void> Database::run(std::string_view sql, const Args&... args) {
  Result<Statement> stmt = prepare(sql);
  if (!stmt) return std::move(stmt).error();
  int index = 0;
  (stmt->bind(++index, args), ...);
  return stmt->run();
}

}  // namespace tavrel::storage::sql
