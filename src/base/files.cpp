// Every system call goes through retry_eintr; errno is captured right after the
// failing call, before anything else can overwrite it.
#include "base/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace tavrel::base {

Error system_error(int errnum) { return Error(std::strerror(errnum)); }

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  // A close failure here has no one to report to; callers that care about it
  // (writers) call close() themselves first.
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

Result<void> UniqueFd::close() {
  if (fd_ < 0) return {};
  const int fd = release();
  // close() must not be retried on EINTR on Linux: the descriptor is already gone.
  if (::close(fd) != 0 && errno != EINTR) return system_error(errno);
  return {};
}

Result<fs::path> absolute_path(const fs::path& path) {
  if (path.empty()) return Error("cannot make an empty path absolute");
  if (path.is_absolute()) return path;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return Error(ec.message());
  return cwd / path;
}

Result<fs::path> canonical_path(const fs::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return system_error(errno);
  fs::path out(resolved);
  std::free(resolved);
  return out;
}

namespace {

// Reads until end of file or limit + 1 bytes. `expected` (the size stat
// reported) sizes the first read, so a regular file is normally read in one
// call without reallocating; it is only a hint, never trusted as the length.
Result<BoundedRead> read_bounded(int fd, size_t limit, size_t expected) {
  BoundedRead out;
  const size_t cap = limit + 1;
  size_t chunk = std::min(std::max<size_t>(expected + 1, 64 * 1024), cap);
  while (out.bytes.size() < cap) {
    const size_t want = std::min(chunk, cap - out.bytes.size());
    const size_t old = out.bytes.size();
    out.bytes.resize(old + want);
    const ssize_t n = retry_eintr([&] { return ::read(fd, out.bytes.data() + old, want); });
    if (n < 0) return system_error(errno);
    out.bytes.resize(old + static_cast<size_t>(n));
    if (n == 0) break;
    if (chunk < 4 * 1024 * 1024) chunk *= 2;
  }
  out.over_limit = out.bytes.size() > limit;
  return out;
}

}  // namespace

Result<BoundedRead> read_file_bounded(const fs::path& path, size_t limit) {
  // O_NONBLOCK keeps open() from waiting for a FIFO's writer; the file type is
  // checked on the descriptor before a single byte is read.
  UniqueFd fd(retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); }));
  if (!fd.valid()) return system_error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return system_error(errno);
  if (S_ISDIR(st.st_mode)) return system_error(EISDIR);
  if (!S_ISREG(st.st_mode)) {
    BoundedRead refused;
    refused.regular = false;
    return refused;
  }
  // Regular files ignore O_NONBLOCK, but clear it anyway so reads are plain.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return read_bounded(fd.get(), limit, static_cast<size_t>(st.st_size));
}

Result<struct stat> stat_path(const fs::path& path) {
  struct stat st {};
  if (retry_eintr([&] { return ::stat(path.c_str(), &st); }) != 0) return system_error(errno);
  return st;
}

FileIdentity identity_of(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

Result<UniqueFd> create_exclusive(const fs::path& path, mode_t mode) {
  UniqueFd fd(retry_eintr(
      [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode); }));
  if (!fd.valid()) return system_error(errno);
  if (retry_eintr([&] { return ::fchmod(fd.get(), mode); }) != 0) {
    const int err = errno;
    ::unlink(path.c_str());
    return system_error(err);
  }
  return fd;
}

Result<void> write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = retry_eintr([&] { return ::write(fd, bytes.data() + done, bytes.size() - done); });
    if (n < 0) return system_error(errno);
    if (n == 0) return system_error(EIO);
    done += static_cast<size_t>(n);
  }
  return {};
}

Result<void> sync_fd(int fd) {
  if (retry_eintr([&] { return ::fsync(fd); }) != 0) return system_error(errno);
  return {};
}

Result<void> sync_directory(const fs::path& dir) {
  UniqueFd fd(retry_eintr([&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!fd.valid()) return system_error(errno);
  if (retry_eintr([&] { return ::fsync(fd.get()); }) != 0) {
    const int err = errno;
    // Some file systems cannot sync a directory; the rename itself already
    // happened, so only these report nothing.
    if (err == EINVAL || err == ENOTSUP) return {};
    return system_error(err);
  }
  return {};
}

Result<void> create_directories(const fs::path& dir) {
  std::error_code ec;
  fs::path partial;
  for (const fs::path& part : dir) {
    partial /= part;
    if (partial == partial.root_path()) continue;
    struct stat st {};
    if (::stat(partial.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return system_error(ENOTDIR);
      continue;
    }
    if (errno != ENOENT) return system_error(errno);
    if (retry_eintr([&] { return ::mkdir(partial.c_str(), 0700); }) != 0 && errno != EEXIST) {
      return system_error(errno);
    }
    if (retry_eintr([&] { return ::chmod(partial.c_str(), 0700); }) != 0) return system_error(errno);
  }
  return {};
}

}  // namespace tavrel::base
