// Helpers shared by the store's source files; not part of the module's interface.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "base/files.h"
#include "base/result.h"
#include "storage/sqlite.h"

namespace tavrel::storage::detail {

using base::Error;
using base::Result;

// How long a statement waits for another instance's database lock before
// failing as busy.
inline constexpr int kBusyTimeoutMillis = 2000;

// A path as text for the database: its bytes with invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Binds a path the store must find again (journal, backup location, backup
// root): valid UTF-8 as text, anything else as a blob of the exact bytes, so
// that a name with byte 0xE9 or 0xFF reads back as the same file.
void bind_path(sql::Statement& stmt, int index, const std::filesystem::path& path);

// What a failed system call was doing, for the message that names it.
enum class Op {
  Open,
  Lock,
  Stat,
  Chmod,
  Write,
  Sync,
  Close,
  SyncDirectory,
  Read,
  Create,
  CreateDirectory,
};

// An operating-system error naming the operation and the path, in the
// interface language, with the system's text (strerror(errnum)) as its cause.
Error os_error(Op op, const std::filesystem::path& path, int errnum);
// The same over an error a helper already made (its text becomes the cause).
Error os_error(Op op, const std::filesystem::path& path, Error cause);

// "Backup location is not a directory", used for the state directory too.
Error not_a_directory();

// Makes sure `dir` is a directory: an existing one is left as it is (its mode
// too); a missing one is created with its missing parents (system default
// mode) and then set to 0700, and the parent of every new directory is
// flushed so the new entries survive a power loss. An existing non-directory fails.
Result<void> ensure_directory(const std::filesystem::path& dir);

// The digest of a regular file's content, read in chunks so that a file of
// any size costs no memory. Anything but a readable regular file fails.
Result<std::string> digest_file(const std::filesystem::path& path);

// "Not a regular file; left unchanged: {path}".
Error not_regular(const std::filesystem::path& path);

// Refuses anything at `path` but a regular file (a symbolic link, FIFO,
// directory or device) without opening or changing it; a missing path passes.
// Checked before the store opens one of its own files, so that a FIFO cannot
// hang the open and a link cannot redirect a chmod or a write.
Result<void> refuse_unless_regular(const std::filesystem::path& path);

// Opens (creating with 0600 when `create`) one of the store's own files
// without following a symbolic link and without blocking on a FIFO; refuses
// anything but a regular file before changing it, then sets 0600 if it has
// another mode. A missing file without `create` gives an invalid descriptor.
Result<base::UniqueFd> open_private_file(const std::filesystem::path& path, bool create);

// The temporary file name a save uses beside its target: ".tmp" and six
// letters and digits drawn from the operation identifier and the attempt
// number, so that recovery can find the leftovers of an interrupted save
// without touching any other program's files.
std::string temp_name(const std::string& operation, int attempt);
// How many names a save tries before giving up on a crowded directory.
inline constexpr int kTempAttempts = 100;

}  // namespace tavrel::storage::detail
