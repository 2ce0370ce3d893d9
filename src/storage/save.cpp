// The guarded save. Its promise: whatever happens, the file holds either its
// old or its new content, never a mix, and a verified backup of the old content
// exists before the file is touched. The steps run in a fixed order, one
// function each, listed in kSteps at the end of this file:
//
//   parse -> (nothing to save?) -> lock -> check disk -> metadata guards ->
//   pre-save backup -> journal 'pending' -> temp file -> owner -> bytes,
//   attributes, mode, fsync -> check disk again -> rename -> fsync directory
//   -> read back -> mark saved -> journal 'committed' -> drop draft ->
//   after-save backup
//
// The rename is the only moment the file changes. A crash before it leaves the
// old file ('aborted' at the next open), after it the new one
// ('recovered-committed'). Every system call of the save goes through
// SaveCalls so that tests can fail it, and SaveSeam::observe is told at each
// step boundary so that tests can kill the process there. This file holds,
// in order: the seam, the temporary file, the context the steps share, the
// steps, and Store::save running them.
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
#include "storage/detail/internal.h"
#include "storage/sqlite.h"
#include "storage/store.h"

namespace tavrel::storage {

namespace detail {

// ---- The seam ---------------------------------------------------------------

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
  int injected_errno(SaveCall which) const { return seam_ != nullptr && seam_->fail ? seam_->fail(which) : 0; }
  const SaveSeam* seam_;
};

// ---- The temporary file -----------------------------------------------------

// The temporary file beside the original. Removed when the save stops before
// the rename; disarmed once the rename made it the file itself.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    // Cleanup reports nothing: the save's own error is what the user needs,
    // and a leftover is removed by the recovery at the next open.
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
  void disarm() { path.clear(); }

  fs::path path;
  int fd = -1;
};

// ---- Extended attributes ------------------------------------------------------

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
    const ssize_t got =
        calls.run(SaveCall::CopyAttributes, [&] { return ::listxattr(path.c_str(), list.data(), list.size()); });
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

// One attribute's value; of `fd` when >= 0, otherwise of `path`. None when absent.
Result<std::optional<std::string>> attribute_value(const SaveCalls& calls, const fs::path& path, int fd,
                                                   const std::string& name) {
  auto get = [&](void* data, size_t size) {
    return fd >= 0 ? ::fgetxattr(fd, name.c_str(), data, size) : ::getxattr(path.c_str(), name.c_str(), data, size);
  };
  for (;;) {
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

// ---- The context the steps share --------------------------------------------

// One save in progress: its inputs, and what each step leaves for the next.
struct SaveRun {
  SaveRun(Store& store, document::Document& document, const SaveSeam* seam)
      : store(store), document(document), calls(seam) {}

  Store& store;
  document::Document& document;  // the file's canonical path, its baseline and the new text
  SaveCalls calls;               // every system call, through the test seam
  std::string id_of_file;        // file_id of the canonical path
  base::UniqueFd lock;           // the per-file lock, held until the save returns
  struct stat original {};       // the file's metadata before the save
  std::string operation;         // the journal row's identifier
  std::string after_hash;        // digest of the new text
  fs::path dir;                  // the file's directory, where the temporary file lives
  TempFile temp;                 // the new version until the rename
  SaveReport report;             // `before` from the pre-save backup; `after` or `warning` at the end
};

// The steps, one function each, in the order Store::save runs them. Each
// returns the error that ends the save; none does anything a later one needs
// undone (the lock and the temporary file clean up after themselves).
class SaveSteps {
 public:
  // Only text that parses is ever written.
  static Result<void> check_syntax(SaveRun& run) {
    if (Result<formats::FieldList> parsed = formats::parse(run.document.format, run.document.work); !parsed) {
      return Error(i18n::tr("Syntax error; nothing was saved and the draft is kept", "語法錯誤，無法儲存；草稿仍保留"),
                   std::move(parsed).error());
    }
    return {};
  }

  // One save of a file at a time across instances; the lock goes with the
  // descriptor. A FIFO must not hang the open and a link must not carry the
  // chmod to its target: the type is checked before anything changes.
  static Result<void> take_lock(SaveRun& run) {
    run.id_of_file = file_id(run.document.real_path);
    const fs::path path = run.store.state_dir_ / (run.id_of_file + ".lock");
    run.lock = base::UniqueFd(run.calls.run(SaveCall::OpenLock, [&] {
      return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    }));
    if (!run.lock.valid()) {
      if (errno == ELOOP) return not_regular(path);
      return os_error(Op::Open, path, errno);
    }
    struct stat st {};
    if (run.calls.run(SaveCall::OpenLock, [&] { return ::fstat(run.lock.get(), &st); }) != 0) {
      return os_error(Op::Stat, path, errno);
    }
    if (!S_ISREG(st.st_mode)) return not_regular(path);
    if ((st.st_mode & 07777) != 0600 &&
        run.calls.run(SaveCall::ChmodLock, [&] { return ::fchmod(run.lock.get(), 0600); }) != 0) {
      return os_error(Op::Chmod, path, errno);
    }
    if (run.calls.run(SaveCall::Lock, [&] { return ::flock(run.lock.get(), LOCK_EX | LOCK_NB); }) != 0) {
      const int err = errno;
      if (err == EWOULDBLOCK) {
        return Error(i18n::tr("Another Tavrel instance is saving this file", "另一個 Tavrel 正在儲存此檔案"),
                     base::system_error(err));
      }
      return os_error(Op::Lock, path, err);
    }
    return {};
  }

  // The file must still be the one the document was opened from: before the
  // backup, and again after the temporary file was made, because another
  // program may have written it meanwhile and its content must not be lost.
  static Result<void> check_disk(SaveRun& run) { return run.document.check_external(); }

  // Guards that would make an atomic replacement lose something.
  static Result<void> check_metadata(SaveRun& run) {
    const fs::path& path = run.document.real_path;
    if (run.calls.run(SaveCall::StatOriginal, [&] { return ::stat(path.c_str(), &run.original); }) != 0) {
      return os_error(Op::Stat, path, errno);
    }
    if (run.original.st_nlink > 1) {
      // Replacing one name would split the links: the others keep the old content.
      return Error(i18n::tr("File has multiple hard links and cannot be replaced atomically; save a copy instead",
                            "檔案有多個 hard link，無法安全原子替換；請另存"));
    }
    if ((run.original.st_mode & 0222) == 0) {
      return Error(i18n::tr("File is read-only; nothing was written", "檔案為唯讀，未寫入"));
    }
    const int probe = run.calls.run(SaveCall::ProbeWrite, [&] {
      return ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    });
    if (probe < 0) {
      return Error(i18n::tr("No write permission on the original file", "沒有原檔寫入權限"), base::system_error(errno));
    }
    ::close(probe);  // opened only to ask; nothing was written through it
    return {};
  }

  // A verified backup of what is on disk exists before the file is touched:
  // an existing snapshot is reused only if it reads back verified.
  static Result<void> back_up_disk(SaveRun& run) {
    Result<std::optional<std::string>> reuse = run.store.find_snapshot(run.document.real_path, run.document.disk_digest);
    if (!reuse) return std::move(reuse).error();
    if (*reuse) {
      run.report.before = std::move(**reuse);
      return {};
    }
    Result<std::string> written =
        run.store.write_snapshot(run.document.real_path, run.document.disk, "before-save", base::store_timestamp());
    if (!written) return std::move(written).error();
    run.report.before = std::move(*written);
    return {};
  }

  // From here on a crash is classified at the next open.
  static Result<void> journal_pending(SaveRun& run) {
    run.operation = base::uuid_v4();
    run.after_hash = digest(run.document.work);
    Result<sql::Statement> stmt = run.store.conn_->prepare(
        "INSERT INTO operations(id,path,before_hash,after_hash,snapshot_id,status) VALUES "
        "(?1,?2,?3,?4,?5,'pending')");
    if (!stmt) return std::move(stmt).error();
    stmt->bind_text(1, run.operation);
    bind_path(*stmt, 2, run.document.real_path);  // the exact bytes: recovery must find this very file
    stmt->bind_text(3, run.document.disk_digest).bind_text(4, run.after_hash).bind_text(5, run.report.before);
    return stmt->run();
  }

  // In the file's own directory, because rename is atomic only within one
  // file system; exclusive, 0600 until the original's mode is copied; named
  // from the operation, so that recovery can remove it after a crash.
  static Result<void> create_temp(SaveRun& run) {
    run.dir = run.document.real_path.parent_path();
    if (run.dir.empty()) return Error(i18n::tr("Parent directory is missing", "缺少父目錄"));
    for (int attempt = 0; run.temp.fd < 0; ++attempt) {
      const fs::path candidate = run.dir / temp_name(run.operation, attempt);
      const int fd = run.calls.run(SaveCall::CreateTemp, [&] {
        return ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      });
      if (fd >= 0) {
        run.temp.fd = fd;
        run.temp.path = candidate;
      } else if (errno != EEXIST || attempt + 1 >= kTempAttempts) {
        return Error(i18n::tr("Could not create a temporary file next to the original", "無法在原檔目錄建立暫存檔"),
                     base::system_error(errno));
      }
    }
    return {};
  }

  // Owner and group before anything else: fchown clears set-user-id and
  // set-group-id bits, which the mode step sets again.
  static Result<void> copy_owner(SaveRun& run) {
    struct stat st {};
    if (run.calls.run(SaveCall::StatTemp, [&] { return ::fstat(run.temp.fd, &st); }) != 0) {
      return os_error(Op::Stat, run.temp.path, errno);
    }
    if (st.st_uid == run.original.st_uid && st.st_gid == run.original.st_gid) return {};
    if (run.calls.run(SaveCall::Chown, [&] { return ::fchown(run.temp.fd, run.original.st_uid, run.original.st_gid); }) !=
        0) {
      const int err = errno;
      return Error(i18n::tr("Could not preserve the original owner: {}", "無法保留原檔擁有者：{}",
                            base::system_error(err).message()));
    }
    return {};
  }

  // The bytes; then the extended attributes, since a write drops file
  // capabilities; then the mode, since a write by a user without CAP_FSETID
  // clears set-user-id; then the fsync, without which the rename could name a
  // file whose data never reached the disk; then the close, which can report
  // a failed write (NFS does).
  static Result<void> write_temp(SaveRun& run) {
    const fs::path& path = run.temp.path;
    const std::string_view bytes = run.document.work;
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = run.calls.run(SaveCall::Write, [&] {
        return ::write(run.temp.fd, bytes.data() + done, bytes.size() - done);
      });
      if (n < 0) return os_error(Op::Write, path, errno);
      if (n == 0) return os_error(Op::Write, path, EIO);
      done += static_cast<size_t>(n);
    }
    if (Result<void> r = copy_attributes(run.calls, run.document.real_path, run.temp.fd); !r) return r;
    // All permission bits, set-user-id, set-group-id and sticky included.
    if (run.calls.run(SaveCall::Chmod, [&] { return ::fchmod(run.temp.fd, run.original.st_mode & 07777); }) != 0) {
      return os_error(Op::Chmod, path, errno);
    }
    if (run.calls.run(SaveCall::SyncFile, [&] { return ::fsync(run.temp.fd); }) != 0) {
      return os_error(Op::Sync, path, errno);
    }
    const int fd = std::exchange(run.temp.fd, -1);
    if (run.calls.close(fd) != 0) return os_error(Op::Close, path, errno);
    return {};
  }

  // The one moment the file changes.
  static Result<void> rename_over(SaveRun& run) {
    if (run.calls.run(SaveCall::Rename, [&] {
          return ::rename(run.temp.path.c_str(), run.document.real_path.c_str());
        }) != 0) {
      return Error(i18n::tr("Atomic replace failed; the backup is kept", "原子替換失敗；備份已保留"),
                   base::system_error(errno));
    }
    run.temp.disarm();
    return {};
  }

  // Without this the renamed entry itself could be lost to a power cut.
  static Result<void> sync_directory(SaveRun& run) {
    base::UniqueFd fd(run.calls.run(SaveCall::SyncDirectory, [&] {
      return ::open(run.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }));
    if (!fd.valid()) return os_error(Op::Open, run.dir, errno);
    if (run.calls.run(SaveCall::SyncDirectory, [&] { return ::fsync(fd.get()); }) != 0) {
      const int err = errno;
      // Some file systems cannot sync a directory at all; the rename happened,
      // and there is nothing more this program could do for it.
      if (err != EINVAL && err != ENOTSUP) return os_error(Op::SyncDirectory, run.dir, err);
    }
    return {};
  }

  // Reads back exactly what was meant to be written; one byte more shows a
  // longer file, and anything but a regular file is refused unread.
  static Result<void> verify(SaveRun& run) {
    const Error failed(i18n::tr("Verification after saving failed; restore from a backup", "儲存後驗證失敗；請利用備份還原"));
    const fs::path& path = run.document.real_path;
    base::UniqueFd fd(run.calls.run(SaveCall::ReadBack, [&] {
      return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    }));
    if (!fd.valid()) return Error(failed.message(), os_error(Op::Open, path, errno));
    struct stat st {};
    if (run.calls.run(SaveCall::ReadBack, [&] { return ::fstat(fd.get(), &st); }) != 0) {
      return Error(failed.message(), os_error(Op::Stat, path, errno));
    }
    if (!S_ISREG(st.st_mode)) return failed;
    const size_t limit = run.document.work.size() + 1;
    std::string back(limit, '\0');
    size_t got = 0;
    while (got < limit) {
      const ssize_t n = run.calls.run(SaveCall::ReadBack, [&] { return ::read(fd.get(), back.data() + got, limit - got); });
      if (n < 0) return Error(failed.message(), os_error(Op::Read, path, errno));
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    back.resize(got);
    if (back != run.document.work) return failed;
    return {};
  }

  // The working copy is the new baseline.
  static Result<void> mark_saved(SaveRun& run) { return run.document.mark_saved(); }

  static Result<void> journal_committed(SaveRun& run) {
    return run.store.conn_->run("UPDATE operations SET status='committed' WHERE id=?1", run.operation);
  }

  // The draft held exactly what is now on disk.
  static Result<void> drop_draft(SaveRun& run) {
    return run.store.conn_->run("DELETE FROM drafts WHERE file_id=?1", run.id_of_file);
  }

  // A backup of the new content. The save has succeeded whatever happens
  // here, so a failure becomes the report's warning, worded so that it does
  // not claim the file was left unwritten.
  static Result<void> back_up_saved(SaveRun& run) {
    const document::Document& doc = run.document;
    Result<std::optional<std::string>> reuse = run.store.find_snapshot(doc.real_path, doc.disk_digest);
    if (reuse && *reuse) {
      run.report.after = std::move(**reuse);
      return {};
    }
    Result<std::string> written =
        reuse ? run.store.write_snapshot_saying(doc.real_path, doc.disk, "after-save", base::store_timestamp(), true)
              : Result<std::string>(std::move(reuse).error());
    if (written) {
      run.report.after = std::move(*written);
    } else {
      run.report.warning = written.error().text();
    }
    return {};
  }
};

}  // namespace detail

// ---- Running the steps ------------------------------------------------------

namespace {

using Steps = detail::SaveSteps;

// One step of the save and the boundary a test is told of after it, if any.
struct Step {
  Result<void> (*run)(detail::SaveRun&);
  std::optional<SaveStep> reached;
};

// After the lock, the save is this list, in this order.
constexpr Step kSteps[] = {
    {Steps::take_lock, SaveStep::Locked},
    {Steps::check_disk, std::nullopt},
    {Steps::check_metadata, SaveStep::Checked},
    {Steps::back_up_disk, SaveStep::BackedUp},
    {Steps::journal_pending, SaveStep::Journalled},
    {Steps::create_temp, std::nullopt},
    {Steps::copy_owner, std::nullopt},
    {Steps::write_temp, SaveStep::TempWritten},
    {Steps::check_disk, SaveStep::Rechecked},
    {Steps::rename_over, SaveStep::Renamed},
    {Steps::sync_directory, SaveStep::DirectorySynced},
    {Steps::verify, SaveStep::Verified},
    {Steps::mark_saved, SaveStep::MarkedSaved},
    {Steps::journal_committed, SaveStep::Committed},
    {Steps::drop_draft, SaveStep::DraftDeleted},
    {Steps::back_up_saved, SaveStep::Done},
};

}  // namespace

Result<std::optional<SaveReport>> Store::save(document::Document& document, const SaveSeam* seam) {
  detail::SaveRun run(*this, document, seam);
  if (Result<void> r = Steps::check_syntax(run); !r) return std::move(r).error();
  // Nothing to save: no lock, no backup, no journal.
  if (document.work == document.disk) return std::optional<SaveReport>();
  for (const Step& step : kSteps) {
    if (Result<void> r = step.run(run); !r) return std::move(r).error();
    if (step.reached) run.calls.observe(*step.reached);
  }
  return std::optional<SaveReport>(std::move(run.report));
}

}  // namespace tavrel::storage
