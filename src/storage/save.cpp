// The guarded save. Its promise: whatever happens, the file holds either its
// old or its new content, never a mix, and a verified backup of the old content
// exists before the file is touched. The steps run in a fixed order:
//
//   parse -> lock -> check disk -> metadata guards -> pre-save backup ->
//   journal 'pending' -> temp file (owner, mode, bytes, fsync) -> check disk
//   again -> rename -> fsync directory -> read back -> mark saved ->
//   journal 'committed' -> drop draft -> after-save backup
//
// The rename is the only moment the file changes. A crash before it leaves the
// old file ('aborted' at the next open), after it the new one
// ('recovered-committed'). Every system call of the file replacement goes
// through SaveCalls so that tests can fail it, and SaveSeam::observe is told at
// each step boundary so that tests can kill the process there.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/digest.h"
#include "base/files.h"
#include "formats/format.h"
#include "i18n/text.h"
#include "storage/internal.h"
#include "storage/store.h"

namespace tavrel::storage {

namespace {

// The seam between the save and the system: a call the test seam wants failed
// returns -1 with that errno, as the real call would.
class SaveCalls {
 public:
  explicit SaveCalls(const SaveSeam* seam) : seam_(seam) {}

  template <typename Call>
  auto run(SaveCall which, Call call) const -> decltype(call()) {
    if (int injected = injected_errno(which); injected != 0) {
      errno = injected;
      return -1;
    }
    return base::retry_eintr(call);
  }

  // close() is never retried: on Linux the descriptor is gone even after EINTR.
  int close(int fd) const {
    if (int injected = injected_errno(SaveCall::CloseFile); injected != 0) {
      ::close(fd);
      errno = injected;
      return -1;
    }
    if (::close(fd) != 0 && errno != EINTR) return -1;
    return 0;
  }

  void observe(SaveStep step) const {
    if (seam_ != nullptr && seam_->observe) seam_->observe(step);
  }

 private:
  int injected_errno(SaveCall which) const {
    return seam_ != nullptr && seam_->fail ? seam_->fail(which) : 0;
  }
  const SaveSeam* seam_;
};

// The temporary file beside the original. Removed when the save stops before
// the rename; disarmed once the rename made it the file itself.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    // Cleanup reports nothing: the save's own error is what the user needs,
    // and a leftover ".tmp" file next to the original harms nothing.
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
  void disarm() { path.clear(); }

  fs::path path;
  int fd = -1;
};

Result<void> write_through(const SaveCalls& calls, int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = calls.run(SaveCall::Write, [&] { return ::write(fd, bytes.data() + done, bytes.size() - done); });
    if (n < 0) return base::system_error(errno);
    if (n == 0) return base::system_error(EIO);
    done += static_cast<size_t>(n);
  }
  return {};
}

// The names of a file's extended attributes (ACLs are "system.posix_acl_*"
// attributes); none on a file system without them.
Result<std::vector<std::string>> attribute_names(const SaveCalls& calls, const fs::path& path) {
  std::string list;
  for (;;) {
    const ssize_t size = calls.run(SaveCall::CopyAttributes, [&] { return ::listxattr(path.c_str(), nullptr, 0); });
    if (size < 0) {
      if (errno == ENOTSUP) return std::vector<std::string>();
      return base::system_error(errno);
    }
    list.resize(static_cast<size_t>(size));
    const ssize_t got = calls.run(SaveCall::CopyAttributes, [&] { return ::listxattr(path.c_str(), list.data(), list.size()); });
    if (got >= 0) {
      list.resize(static_cast<size_t>(got));
      break;
    }
    if (errno != ERANGE) return base::system_error(errno);  // ERANGE: the list grew in between
  }
  std::vector<std::string> names;
  for (size_t at = 0; at < list.size();) {
    const size_t end = list.find('\0', at);
    names.push_back(list.substr(at, end - at));
    at = end == std::string::npos ? list.size() : end + 1;
  }
  return names;
}

// One attribute's value; `fd` when >= 0, otherwise `path`. None when absent.
Result<std::optional<std::string>> attribute_value(const SaveCalls& calls, const fs::path& path, int fd,
                                                   const std::string& name) {
  for (;;) {
    auto get = [&](void* data, size_t size) {
      return fd >= 0 ? ::fgetxattr(fd, name.c_str(), data, size) : ::getxattr(path.c_str(), name.c_str(), data, size);
    };
    const ssize_t size = calls.run(SaveCall::CopyAttributes, [&] { return get(nullptr, 0); });
    if (size < 0) {
      if (errno == ENODATA) return std::optional<std::string>();
      return base::system_error(errno);
    }
    std::string value(static_cast<size_t>(size), '\0');
    const ssize_t got = calls.run(SaveCall::CopyAttributes, [&] { return get(value.data(), value.size()); });
    if (got >= 0) {
      value.resize(static_cast<size_t>(got));
      return std::optional<std::string>(std::move(value));
    }
    if (errno != ERANGE) return base::system_error(errno);
  }
}

// Gives the temporary file every extended attribute of the original, ACLs
// included: without them a colleague given access by an ACL would lose it
// at the first save. An attribute the new file already carries with the same
// value (a security label it inherited) is left alone.
Result<void> copy_attributes(const SaveCalls& calls, const fs::path& original, int temp_fd) {
  const auto failed = [](Error cause) {
    return Error(i18n::tr("Could not copy the file's extended attributes (ACLs included) to the new version; nothing "
                          "was written",
                          "無法把原檔的延伸屬性（含 ACL）複製到新版本；未寫入"),
                 std::move(cause));
  };
  Result<std::vector<std::string>> names = attribute_names(calls, original);
  if (!names) return failed(std::move(names).error());
  for (const std::string& name : *names) {
    Result<std::optional<std::string>> value = attribute_value(calls, original, -1, name);
    if (!value) return failed(Error(name, std::move(value).error()));
    if (!*value) continue;  // removed in between
    Result<std::optional<std::string>> present = attribute_value(calls, {}, temp_fd, name);
    if (present && *present == *value) continue;
    if (calls.run(SaveCall::CopyAttributes, [&] {
          return ::fsetxattr(temp_fd, name.c_str(), (*value)->data(), (*value)->size(), 0);
        }) != 0) {
      return failed(Error(name, base::system_error(errno)));
    }
  }
  return {};
}

}  // namespace

Result<std::optional<SaveReport>> Store::save(document::Document& document, const SaveSeam* seam) {
  const SaveCalls calls(seam);
  using NoReport = std::optional<SaveReport>;

  // 1. Only text that parses is ever written.
  if (Result<std::vector<formats::Field>> parsed = formats::parse(document.format, document.work); !parsed) {
    return Error(i18n::tr("Syntax error; nothing was saved and the draft is kept", "語法錯誤，無法儲存；草稿仍保留"),
                 std::move(parsed).error());
  }
  // 2. Nothing to save: no lock, no backup, no journal.
  if (document.work == document.disk) return NoReport();

  // 3. One save of a file at a time across instances; the lock goes with the descriptor.
  const std::string id_of_file = file_id(document.real_path);
  const fs::path lock_path = state_dir_ / (id_of_file + ".lock");
  // A FIFO must not hang the open and a link must not carry the chmod to its
  // target: the type is checked on the descriptor before anything changes.
  base::UniqueFd lock(calls.run(SaveCall::OpenLock, [&] {
    return ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  }));
  if (!lock.valid()) {
    if (errno == ELOOP) return detail::refuse_unless_regular(lock_path).error();
    return base::system_error(errno);
  }
  {
    struct stat lock_st {};
    if (::fstat(lock.get(), &lock_st) != 0) return base::system_error(errno);
    if (!S_ISREG(lock_st.st_mode)) return detail::refuse_unless_regular(lock_path).error();
    if ((lock_st.st_mode & 07777) != 0600 &&
        calls.run(SaveCall::ChmodLock, [&] { return ::fchmod(lock.get(), 0600); }) != 0) {
      return base::system_error(errno);
    }
  }
  if (calls.run(SaveCall::Lock, [&] { return ::flock(lock.get(), LOCK_EX | LOCK_NB); }) != 0) {
    const int err = errno;
    if (err == EWOULDBLOCK) {
      return Error(i18n::tr("Another Tavrel instance is saving this file", "另一個 Tavrel 正在儲存此檔案"),
                   base::system_error(err));
    }
    return base::system_error(err);
  }
  calls.observe(SaveStep::Locked);

  // 4. The file must still be the one the document was opened from.
  if (Result<void> r = document.check_external(); !r) return std::move(r).error();

  // 5. Guards that would make an atomic replacement lose something.
  Result<struct stat> st = base::stat_path(document.real_path);
  if (!st) return std::move(st).error();
  const struct stat original = *st;
  if (original.st_nlink > 1) {
    // Replacing one name would split the links: the others keep the old content.
    return Error(i18n::tr("File has multiple hard links and cannot be replaced atomically; save a copy instead",
                          "檔案有多個 hard link，無法安全原子替換；請另存"));
  }
  if ((original.st_mode & 0222) == 0) {
    return Error(i18n::tr("File is read-only; nothing was written", "檔案為唯讀，未寫入"));
  }
  {
    const int probe = calls.run(SaveCall::ProbeWrite, [&] {
      return ::open(document.real_path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    });
    if (probe < 0) {
      return Error(i18n::tr("No write permission on the original file", "沒有原檔寫入權限"), base::system_error(errno));
    }
    ::close(probe);  // opened only to ask; nothing was written through it
  }
  calls.observe(SaveStep::Checked);

  // 6. A verified backup of what is on disk exists before the file is touched.
  std::string before;
  {
    Result<std::optional<std::string>> reuse = find_snapshot(document.real_path, document.disk_digest);
    if (!reuse) return std::move(reuse).error();
    if (*reuse) {
      before = std::move(**reuse);
    } else {
      Result<std::string> written =
          write_snapshot(document.real_path, document.disk, "before-save", base::store_timestamp());
      if (!written) return std::move(written).error();
      before = std::move(*written);
    }
  }
  calls.observe(SaveStep::BackedUp);

  // 7. Journal: from here on a crash is classified at the next open.
  const std::string operation = base::uuid_v4();
  const std::string after_hash = digest(document.work);
  {
    Result<sql::Statement> stmt = conn_.prepare(
        "INSERT INTO operations(id,path,before_hash,after_hash,snapshot_id,status) VALUES "
        "(?1,?2,?3,?4,?5,'pending')");
    if (!stmt) return std::move(stmt).error();
    stmt->bind_text(1, operation);
    // The exact bytes: recovery must find this very file again.
    detail::bind_path(*stmt, 2, document.real_path);
    stmt->bind_text(3, document.disk_digest)
        .bind_text(4, after_hash)
        .bind_text(5, before);
    if (Result<void> r = stmt->run(); !r) return std::move(r).error();
  }
  calls.observe(SaveStep::Journalled);

  // 8. The temporary file must live in the same directory: rename is atomic
  // only within one file system.
  const fs::path dir = document.real_path.parent_path();
  if (dir.empty()) return Error(i18n::tr("Parent directory is missing", "缺少父目錄"));

  // 9. Exclusive creation, 0600 until the original's mode is copied. The name
  // comes from the operation, so recovery can remove it after a crash.
  TempFile temp;
  for (int attempt = 0; temp.fd < 0; ++attempt) {
    const fs::path candidate = dir / detail::temp_name(operation, attempt);
    const int fd = calls.run(SaveCall::CreateTemp, [&] {
      return ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    });
    if (fd >= 0) {
      temp.fd = fd;
      temp.path = candidate;
    } else if (errno != EEXIST || attempt + 1 >= detail::kTempAttempts) {
      return Error(i18n::tr("Could not create a temporary file next to the original", "無法在原檔目錄建立暫存檔"),
                   base::system_error(errno));
    }
  }

  // 10. Owner and group first: fchown clears set-user-id and set-group-id bits.
  struct stat temp_st {};
  if (calls.run(SaveCall::StatTemp, [&] { return ::fstat(temp.fd, &temp_st); }) != 0) return base::system_error(errno);
  if (temp_st.st_uid != original.st_uid || temp_st.st_gid != original.st_gid) {
    if (calls.run(SaveCall::Chown, [&] { return ::fchown(temp.fd, original.st_uid, original.st_gid); }) != 0) {
      const int err = errno;
      return Error(i18n::tr("Could not preserve the original owner: {}", "無法保留原檔擁有者：{}",
                            base::system_error(err).message()));
    }
  }
  // 11. The bytes; then the attributes, since writing drops file capabilities.
  if (Result<void> r = write_through(calls, temp.fd, document.work); !r) return r.error();
  if (Result<void> r = copy_attributes(calls, document.real_path, temp.fd); !r) return r.error();
  // 12. All permission bits, set-user-id, set-group-id and sticky included;
  // last, because a write by a user without CAP_FSETID clears set-user-id.
  if (calls.run(SaveCall::Chmod, [&] { return ::fchmod(temp.fd, original.st_mode & 07777); }) != 0) {
    return base::system_error(errno);
  }
  // Without the fsync the rename could name a file whose data never reached the disk.
  if (calls.run(SaveCall::SyncFile, [&] { return ::fsync(temp.fd); }) != 0) return base::system_error(errno);
  {
    const int fd = temp.fd;
    temp.fd = -1;
    // A failed close can be a failed write (NFS reports them there).
    if (calls.close(fd) != 0) return base::system_error(errno);
  }
  calls.observe(SaveStep::TempWritten);

  // 13. Another program may have written the file while the backup and the
  // temporary file were made; its content must not be lost.
  if (Result<void> r = document.check_external(); !r) return std::move(r).error();
  calls.observe(SaveStep::Rechecked);

  // 14. The one moment the file changes.
  if (calls.run(SaveCall::Rename, [&] { return ::rename(temp.path.c_str(), document.real_path.c_str()); }) != 0) {
    return Error(i18n::tr("Atomic replace failed; the backup is kept", "原子替換失敗；備份已保留"),
                 base::system_error(errno));
  }
  temp.disarm();
  calls.observe(SaveStep::Renamed);

  // 15. Without this the renamed entry itself could be lost to a power cut.
  {
    base::UniqueFd dir_fd(
        calls.run(SaveCall::SyncDirectory, [&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!dir_fd.valid()) return base::system_error(errno);
    if (calls.run(SaveCall::SyncDirectory, [&] { return ::fsync(dir_fd.get()); }) != 0) {
      const int err = errno;
      // Some file systems cannot sync a directory at all; the rename happened,
      // and there is nothing more this program could do for it.
      if (err != EINVAL && err != ENOTSUP) return base::system_error(err);
    }
  }
  calls.observe(SaveStep::DirectorySynced);

  // 16. Read back exactly what was meant to be written (one byte more shows a longer file).
  {
    const Error failed(i18n::tr("Verification after saving failed; restore from a backup", "儲存後驗證失敗；請利用備份還原"));
    if (int injected = seam != nullptr && seam->fail ? seam->fail(SaveCall::ReadBack) : 0; injected != 0) {
      return Error(failed.message(), base::system_error(injected));
    }
    Result<base::BoundedRead> back = base::read_file_bounded(document.real_path, document.work.size());
    if (!back) return Error(failed.message(), std::move(back).error());
    if (!back->regular || back->over_limit || digest(back->bytes) != after_hash) return failed;
  }
  calls.observe(SaveStep::Verified);

  // 17. The working copy is the new baseline.
  if (Result<void> r = document.mark_saved(); !r) return std::move(r).error();
  calls.observe(SaveStep::MarkedSaved);

  // 18.
  {
    Result<sql::Statement> stmt = conn_.prepare("UPDATE operations SET status='committed' WHERE id=?1");
    if (!stmt) return std::move(stmt).error();
    stmt->bind_text(1, operation);
    if (Result<void> r = stmt->run(); !r) return std::move(r).error();
  }
  calls.observe(SaveStep::Committed);

  // 19. The draft held exactly what is now on disk.
  {
    Result<sql::Statement> stmt = conn_.prepare("DELETE FROM drafts WHERE file_id=?1");
    if (!stmt) return std::move(stmt).error();
    stmt->bind_text(1, id_of_file);
    if (Result<void> r = stmt->run(); !r) return std::move(r).error();
  }
  calls.observe(SaveStep::DraftDeleted);

  // 20. A backup of the new content; the save has succeeded whatever happens here.
  SaveReport report;
  report.before = std::move(before);
  Result<std::optional<std::string>> reuse = find_snapshot(document.real_path, document.disk_digest);
  if (reuse && *reuse) {
    report.after = std::move(**reuse);
  } else {
    Result<std::string> written =
        reuse ? write_snapshot_saying(document.real_path, document.disk, "after-save", base::store_timestamp(), true)
              : Result<std::string>(std::move(reuse).error());
    if (written) {
      report.after = std::move(*written);
    } else {
      report.warning = written.error().text();
    }
  }
  calls.observe(SaveStep::Done);
  return std::optional<SaveReport>(std::move(report));
}

}  // namespace tavrel::storage
