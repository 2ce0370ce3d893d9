// POSIX file helpers: absolute and canonical paths, bounded whole-file reads,
// file identity, exclusive creation, syncing, locking and a small owning fd.
//
// Paths are std::filesystem::path and are never converted. Every failure is
// the bare system error (strerror's text): this floor sits below the
// interface language, so the caller, which knows what it was doing and in
// which language to say it, wraps it with the operation and the path (the
// store's messages read "Could not flush {path} to disk: Input/output error").
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tavrel::base {

namespace fs = std::filesystem;

// ---- System errors ---------------------------------------------------------

// An Error whose message is strerror(errnum), e.g. "No such file or directory".
Error system_error(int errnum);

// Runs a system call again while it fails with EINTR; returns its last result.
template <typename Call>
auto retry_eintr(Call call) {
  decltype(call()) rc;
  do {
    rc = call();
  } while (rc == -1 && errno == EINTR);
  return rc;
}

// ---- Owning file descriptor ------------------------------------------------

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  // Closes now and reports a failed close (a failed close can be a failed write).
  Result<void> close();

 private:
  int fd_ = -1;
};

// ---- Paths -----------------------------------------------------------------

// The path made absolute against the current directory; no symbolic link is
// resolved and nothing is normalised. Fails with "cannot make an empty path
// absolute" for an empty path.
Result<fs::path> absolute_path(const fs::path& path);

// The canonical path (realpath: every symbolic link resolved). The error is the
// bare system error, so callers can wrap it in their own message.
Result<fs::path> canonical_path(const fs::path& path);

// ---- Reading ---------------------------------------------------------------

// What read_file_bounded read.
struct BoundedRead {
  std::string bytes;       // at most limit + 1 bytes
  bool over_limit = false;  // the file holds more than `limit` bytes
  bool regular = true;      // false: not a regular file, nothing was read
};

// Reads a regular file whole, but never more than limit + 1 bytes, whatever
// stat says (so /proc files and growing files cannot run away). Anything that
// is not a regular file (FIFO, device, socket) is reported through `regular`
// without reading and without blocking; a directory fails with EISDIR's text.
Result<BoundedRead> read_file_bounded(const fs::path& path, size_t limit);

// ---- Metadata --------------------------------------------------------------

// The device and inode that identify a file.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// stat() following symbolic links; the error is the bare system error.
Result<struct stat> stat_path(const fs::path& path);
FileIdentity identity_of(const struct stat& st);

// ---- Writing ---------------------------------------------------------------

// Creates a new file exclusively (O_EXCL) and sets its mode with fchmod, so the
// umask cannot widen or narrow it. Fails if the file exists.
Result<UniqueFd> create_exclusive(const fs::path& path, mode_t mode);

// Writes all bytes, looping over short writes and EINTR. ENOSPC is reported as
// the system's "No space left on device".
Result<void> write_all(int fd, std::string_view bytes);

// Flushes a file's data and metadata to stable storage.
Result<void> sync_fd(int fd);

// Flushes a directory so that entries created or renamed in it survive a power loss.
Result<void> sync_directory(const fs::path& dir);

// Creates `dir` and its missing parents with mode 0700 (existing ones are left
// alone). Fails when a component exists and is not a directory.
Result<void> create_directories(const fs::path& dir);

}  // namespace tavrel::base
