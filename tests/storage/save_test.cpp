// The guarded save: what a successful save leaves behind, each guard that
// refuses, system calls failing at every step, and a second instance.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store_fixture.h"

namespace tavrel::storage::testing {
namespace {

using SaveTest = StoreTest;

// Names of the temporary files left in a directory.
std::vector<std::string> temp_files(const fs::path& dir) {
  // Only direct entries whose name starts with ".tmp" are counted; the directory must exist,
  // because directory_iterator throws otherwise.
  std::vector<std::string> out;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().starts_with(".tmp")) out.push_back(e.path().filename());
  }
  return out;
}

// A full successful save: the file mode is kept, a before-save and an after-save snapshot exist,
// the journal row ends committed, the draft is gone and the state files get private modes.
TEST_F(SaveTest, SavesWithBackupsJournalAndKeptMode) {
  ::chmod(file().c_str(), 0640);
  document::Document doc = edited(kNew);
  // A draft exists beforehand, so the empty drafts table checked below shows that the save deleted
  // it.
  ASSERT_TRUE(store->save_draft(doc).has_value());
  const uint64_t old_inode = doc.inode;

  base::Result<std::optional<SaveReport>> saved = store->save(doc);
  ASSERT_TRUE(saved.has_value()) << saved.error().text();
  ASSERT_TRUE(saved->has_value());
  const SaveReport& report = **saved;
  // No warning means the after-save backup also succeeded.
  EXPECT_FALSE(report.warning.has_value());
  ASSERT_TRUE(report.after.has_value());

  EXPECT_EQ(read_file(file()), kNew);
  EXPECT_EQ(mode_of(file()), 0640u);
  EXPECT_EQ(doc.disk, kNew);
  EXPECT_NE(doc.inode, old_inode);  // replaced by rename, identity refreshed
  // Passes only because the save refreshed the stored identity after the rename; with the old
  // inode, the file would look replaced.
  EXPECT_TRUE(doc.check_external().has_value());
  EXPECT_EQ(statuses(), std::vector<std::string>{"committed"});
  EXPECT_TRUE(column(state(), "SELECT file_id FROM drafts").empty());
  EXPECT_TRUE(temp_files(dir()).empty());

  const fs::path real = doc.real_path;
  base::Result<std::vector<Snapshot>> list = store->snapshots(real);
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 2u);
  // Snapshots are listed newest first, so the after-save backup precedes the before-save one.
  EXPECT_EQ((*list)[0].id, *report.after);
  EXPECT_EQ((*list)[0].reason, "after-save");
  EXPECT_EQ((*list)[1].id, report.before);
  EXPECT_EQ((*list)[1].reason, "before-save");
  EXPECT_EQ(*store->read_snapshot(real, report.before), kOld);
  EXPECT_EQ(*store->read_snapshot(real, *report.after), kNew);
  // The journal row points at the pre-save backup, which is what recovery can restore from.
  EXPECT_EQ(column(state(), "SELECT snapshot_id FROM operations"), std::vector<std::string>{report.before});

  // The lock file is 0600 and the per-file backup directory is 0700, while the file itself kept
  // its own 0640.
  EXPECT_EQ(mode_of(state() / (file_id(real) + ".lock")), 0600u);
  for (const fs::directory_entry& e : fs::directory_iterator(state() / "backups" / file_id(real))) {
    EXPECT_EQ(mode_of(e.path()), 0600u);
  }
  EXPECT_EQ(mode_of(state() / "backups" / file_id(real)), 0700u);
}

// With the Sqlite backend, the second save's before-save backup is the first save's after-save
// snapshot, since the disk still holds exactly those bytes.
TEST_F(SaveTest, ConsecutiveSavesReuseTheAfterSaveBackup) {
  ASSERT_TRUE(store->configure(Backend::Sqlite, store->backup_root()).has_value());
  document::Document doc = edited(kNew);
  base::Result<std::optional<SaveReport>> first = store->save(doc);
  ASSERT_TRUE(first && *first) << (first ? "" : first.error().text());
  doc.set_work("[server]\nport = 3\n");
  base::Result<std::optional<SaveReport>> second = store->save(doc);
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->before, *(*first)->after);
  // Three rows: the first save's before and after, plus the second save's after; all are stored
  // inline (content set, location empty).
  EXPECT_EQ(column(state(), "SELECT count(*) FROM snapshots"), std::vector<std::string>{"3"});
  EXPECT_EQ(column(state(), "SELECT count(*) FROM snapshots WHERE content IS NOT NULL AND location IS NULL"),
            std::vector<std::string>{"3"});
}

// The work equals the disk, so save returns an empty optional without creating a lock file, a
// snapshot or a journal row.
TEST_F(SaveTest, NothingToSaveTouchesNothing) {
  document::Document doc = edited(kOld);
  base::Result<std::optional<SaveReport>> saved = store->save(doc);
  ASSERT_TRUE(saved.has_value());
  EXPECT_FALSE(saved->has_value());
  EXPECT_FALSE(fs::exists(state() / (file_id(doc.real_path) + ".lock")));
  EXPECT_TRUE(column(state(), "SELECT id FROM snapshots").empty());
  EXPECT_TRUE(statuses().empty());
}

// Guards that refuse before any backup or journal row exists.
TEST_F(SaveTest, GuardsRefuseBeforeAnythingIsWritten) {
  // Each case alters the document or the file after the draft is saved; the save must refuse with
  // the exact message, leaving the file, the draft and the tables as they were.
  struct Case {
    const char* name;
    std::function<void(StoreTest&, document::Document&)> arrange;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"syntax error", [](StoreTest&, document::Document& d) { d.set_work("[broken\n"); },
       "Syntax error; nothing was saved and the draft is kept: INI line 1: section is missing ]"},
      {"second hard link",
       [](StoreTest& t, document::Document&) { fs::create_hard_link(t.file(), t.tmp / "link.ini"); },
       "File has multiple hard links and cannot be replaced atomically; save a copy instead"},
      {"read-only", [](StoreTest& t, document::Document&) { ::chmod(t.file().c_str(), 0444); },
       "File is read-only; nothing was written"},
      {"changed on disk", [](StoreTest& t, document::Document&) { write_file(t.file(), "[other]\n"); },
       "File on disk was modified externally; reload and compare before saving. Nothing was written"},
      {"replaced on disk",
       [](StoreTest& t, document::Document&) {
         // Same bytes but a new inode through rename, so only the identity check can catch it.
         write_file(t.tmp / "copy", kOld);
         fs::rename(t.tmp / "copy", t.file());
       },
       "File identity on disk changed; reload and compare before saving. Nothing was written"},
  };
  // Each case starts from a fresh directory, and the hard link from the earlier case is removed so
  // that the link count is back to one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir());
    fs::create_directory(dir());
    fs::remove(tmp / "link.ini");
    write_file(file(), kOld);
    document::Document doc = edited(kNew);
    ASSERT_TRUE(store->save_draft(doc).has_value());
    c.arrange(*this, doc);
    // Read after arrange, since "changed on disk" alters the file, and the save must leave
    // whatever is there.
    const std::string on_disk = read_file(file());
    base::Result<std::optional<SaveReport>> saved = store->save(doc);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().text(), c.message);
    EXPECT_EQ(read_file(file()), on_disk);
    // A refused save keeps the draft.
    EXPECT_EQ(column(state(), "SELECT count(*) FROM drafts"), std::vector<std::string>{"1"});
    EXPECT_TRUE(column(state(), "SELECT id FROM snapshots").empty());
    EXPECT_TRUE(statuses().empty());
  }
}

// The link is pointed at another file with the same content, so a content check alone would pass;
// the save must notice that the target changed and write neither file.
TEST_F(SaveTest, ARetargetedSymbolicLinkIsRefused) {
  write_file(dir() / "b.ini", kOld);
  fs::create_symlink("app.ini", dir() / "link.ini");
  base::Result<document::Document> doc = open_doc(dir() / "link.ini");
  ASSERT_TRUE(doc.has_value());
  doc->set_work(kNew);
  fs::remove(dir() / "link.ini");
  fs::create_symlink("b.ini", dir() / "link.ini");  // same content, other file
  base::Result<std::optional<SaveReport>> saved = store->save(*doc);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().text(), "Symlink target changed; reopen the file");
  EXPECT_EQ(read_file(dir() / "app.ini"), kOld);
  EXPECT_EQ(read_file(dir() / "b.ini"), kOld);
}

// The save replaces app.ini, the file the link points at, and leaves link.ini a symbolic link.
TEST_F(SaveTest, SavingThroughALinkReplacesTheTargetAndKeepsTheLink) {
  fs::create_symlink("app.ini", dir() / "link.ini");
  base::Result<document::Document> doc = open_doc(dir() / "link.ini");
  ASSERT_TRUE(doc.has_value());
  doc->set_work(kNew);
  base::Result<std::optional<SaveReport>> saved = store->save(*doc);
  ASSERT_TRUE(saved && *saved);
  EXPECT_TRUE(fs::is_symlink(dir() / "link.ini"));
  EXPECT_EQ(read_file(file()), kNew);
}

TEST_F(SaveTest, KeepsOwnerGroupAndSpecialModeBits) {
  // Handing the file to other ids needs root, so the test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another user";
  ASSERT_EQ(::chown(file().c_str(), 65534, 65534), 0);
  // 07754 includes the setuid, setgid and sticky bits, so the check shows that the special bits
  // survive the replace along with rwxr-xr--.
  ASSERT_EQ(::chmod(file().c_str(), 07754), 0);
  document::Document doc = edited(kNew);
  base::Result<std::optional<SaveReport>> saved = store->save(doc);
  ASSERT_TRUE(saved && *saved) << (saved ? "" : saved.error().text());
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 07754u);
  EXPECT_EQ(read_file(file()), kNew);
}

// A file changed by another program while the backup and the temporary file
// were being made keeps that program's content.
TEST_F(SaveTest, AChangeBetweenTheChecksStopsBeforeTheRename) {
  // At TempWritten, another program rewrites the file; the recheck before the rename catches it,
  // removes the temporary file and leaves doc.disk at kOld.
  document::Document doc = edited(kNew);
  SaveSeam seam;
  seam.observe = [&](SaveStep step) {
    if (step == SaveStep::TempWritten) write_file(file(), "[theirs]\n");
  };
  base::Result<std::optional<SaveReport>> saved = store->save(doc, &seam);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().text(),
            "File on disk was modified externally; reload and compare before saving. Nothing was written");
  EXPECT_EQ(read_file(file()), "[theirs]\n");
  EXPECT_TRUE(temp_files(dir()).empty());
  EXPECT_EQ(doc.disk, kOld);
  // While this store is open, the row stays pending; the next open classifies it, and because the
  // disk holds neither old nor new bytes, it becomes needs-review.
  EXPECT_EQ(statuses(), std::vector<std::string>{"pending"});
  reopen();
  EXPECT_EQ(statuses(), std::vector<std::string>{"needs-review"});
}

// The warning used to say "the original file was not written" after the file
// had been written.
TEST_F(SaveTest, AFailingAfterSaveBackupIsOnlyAWarningThatSaysTheFileWasSaved) {
  // The warning text is checked in both languages; the second string is the same message in the
  // other language.
  struct Case {
    i18n::Lang lang;
    const char* warning;
  };
  const Case cases[] = {
      {i18n::Lang::English,
       "Could not create the backup; the file itself was saved: Backup location is not a directory"},
      {i18n::Lang::Chinese, "建立備份失敗；檔案本身已儲存: 備份位置不是目錄"},
  };
  for (const Case& c : cases) {
    i18n::set_current_lang(c.lang);
    write_file(file(), kOld);
    document::Document doc = edited(kNew);
    ASSERT_TRUE(store->save_draft(doc).has_value());
    // The per-file backup directory is removed, so the save itself creates it at the backup step.
    const fs::path per_file = state() / "backups" / file_id(doc.real_path);
    fs::remove_all(per_file);
    SaveSeam seam;
    // At DraftDeleted, after the file is saved, the directory is replaced by a regular file, so
    // only the after-save backup fails.
    seam.observe = [&](SaveStep step) {
      if (step != SaveStep::DraftDeleted) return;
      fs::remove_all(per_file);
      write_file(per_file, "not a directory");
    };
    base::Result<std::optional<SaveReport>> saved = store->save(doc, &seam);
    // The language is reset before the assertions, so a failing iteration cannot leave later tests
    // in another language.
    i18n::set_current_lang(i18n::Lang::English);
    ASSERT_TRUE(saved && *saved) << (saved ? "" : saved.error().text());
    EXPECT_FALSE((*saved)->after.has_value());
    EXPECT_EQ((*saved)->warning, c.warning);
    EXPECT_EQ(read_file(file()), kNew);
    // The state is not cleared between iterations, so journal rows accumulate; only the latest
    // must be committed.
    EXPECT_EQ(statuses().back(), "committed");
    EXPECT_TRUE(column(state(), "SELECT file_id FROM drafts").empty());
    // The planted regular file is removed so the next iteration's save can create the directory
    // again.
    fs::remove(per_file);
  }
}

// Each system call of the save failing (the nth time it is made): the file
// keeps its old bytes before the rename, no temporary file is left, the next
// open knows, and the message names what failed and where. In the expected
// messages {lock}, {file}, {dir} and {temp} stand for the paths.
TEST_F(SaveTest, FailingSystemCallsLeaveOldOrNewContentNeverAMix) {
  // Each case makes one kind of system call fail with err on its nth use and names the resulting
  // message, whether the file already holds the new bytes and the journal status at the next open.
  struct Case {
    SaveCall call;
    int nth;  // which call of that kind fails, from 1
    int err;
    std::string message;
    bool replaced;             // the file holds the new bytes afterwards
    const char* after_reopen;  // journal status at the next open; "" for no row
  };
  // Up to ProbeWrite nothing is journalled (no row); from CreateTemp to Rename the file keeps kOld
  // and the row becomes aborted; from SyncDirectory on the rename has happened, so it is
  // recovered-committed.
  const Case cases[] = {
      {SaveCall::OpenLock, 1, EACCES, "Could not open {lock}: Permission denied", false, ""},
      {SaveCall::OpenLock, 2, EIO, "Could not read the metadata of {lock}: Input/output error", false, ""},
      {SaveCall::ChmodLock, 1, EPERM, "Could not set the permissions of {lock}: Operation not permitted", false, ""},
      {SaveCall::Lock, 1, ENOLCK, "Could not lock {lock}: No locks available", false, ""},
      {SaveCall::StatOriginal, 1, EIO, "Could not read the metadata of {file}: Input/output error", false, ""},
      {SaveCall::ProbeWrite, 1, EACCES, "No write permission on the original file: Permission denied", false, ""},
      {SaveCall::CreateTemp, 1, ENOSPC,
       "Could not create a temporary file next to the original: No space left on device", false, "aborted"},
      {SaveCall::StatTemp, 1, EIO, "Could not read the metadata of {temp}: Input/output error", false, "aborted"},
      {SaveCall::Chown, 1, EPERM, "Could not preserve the original owner: Operation not permitted", false, "aborted"},
      {SaveCall::Write, 1, ENOSPC, "Could not write {temp}: No space left on device", false, "aborted"},
      {SaveCall::CopyAttributes, 1, EPERM,
       "Could not copy the file's extended attributes (ACLs included) to the new version; nothing was written: "
       "Operation not permitted",
       false, "aborted"},
      {SaveCall::Chmod, 1, EPERM, "Could not set the permissions of {temp}: Operation not permitted", false, "aborted"},
      {SaveCall::SyncFile, 1, EIO, "Could not flush {temp} to disk: Input/output error", false, "aborted"},
      {SaveCall::CloseFile, 1, EIO, "Could not close {temp}: Input/output error", false, "aborted"},
      {SaveCall::Rename, 1, EXDEV, "Atomic replace failed; the backup is kept: Invalid cross-device link", false,
       "aborted"},
      {SaveCall::SyncDirectory, 1, EMFILE, "Could not open {dir}: Too many open files", true, "recovered-committed"},
      {SaveCall::SyncDirectory, 2, EIO, "Could not flush the directory {dir} to disk: Input/output error", true,
       "recovered-committed"},
      {SaveCall::ReadBack, 1, EIO,
       "Verification after saving failed; restore from a backup: Could not open {file}: Input/output error", true,
       "recovered-committed"},
      {SaveCall::ReadBack, 2, EIO,
       "Verification after saving failed; restore from a backup: Could not read the metadata of {file}: "
       "Input/output error",
       true, "recovered-committed"},
      {SaveCall::ReadBack, 3, EIO,
       "Verification after saving failed; restore from a backup: Could not read {file}: Input/output error", true,
       "recovered-committed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.call) << " #" << c.nth);
    // Without root the file keeps the caller's owner, so Chown is never made and the case could
    // not fail.
    if (c.call == SaveCall::Chown && ::geteuid() != 0) continue;  // only root can hand the file to another user
    // A fresh state directory per case, so the operations table holds only this save's row.
    fs::remove_all(state());
    reopen();
    write_file(file(), kOld);
    // As root, the file is given to other ids so the save has to restore the owner on the
    // temporary file.
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(file().c_str(), 65534, 65534), 0);  // so that Chown is called
    }
    document::Document doc = edited(kNew);
    ASSERT_TRUE(store->remember(doc).has_value());
    const fs::path lock = state() / (file_id(doc.real_path) + ".lock");
    // The lock is created beforehand with 0644, so the save must open the existing file, read its
    // metadata and tighten its mode.
    write_file(lock, "");
    ::chmod(lock.c_str(), 0644);  // so that ChmodLock is called
    SaveSeam seam;
    int seen = 0;
    // seen advances only on calls of the chosen kind, thanks to the short-circuit; a 0 lets the
    // call proceed. For SyncDirectory with nth 2, the first call passes with seen at 1 and the
    // second fails with EIO.
    seam.fail = [&](SaveCall call) { return call == c.call && ++seen == c.nth ? c.err : 0; };
    base::Result<std::optional<SaveReport>> saved = store->save(doc, &seam);
    ASSERT_FALSE(saved.has_value());

    std::string expected = c.message;
    for (const auto& [token, path] : {std::pair<std::string, fs::path>{"{lock}", lock}, {"{file}", doc.real_path},
                                      {"{dir}", doc.real_path.parent_path()}, {"{temp}", dir() / ".tmpXXXXXX"}}) {
      // Each placeholder is replaced at its first occurrence only, which is enough because no
      // message uses one twice.
      if (size_t at = expected.find(token); at != std::string::npos) expected.replace(at, token.size(), path.string());
    }
    std::string actual = saved.error().text();
    // The temporary name ends in six random characters; the five after the found position,
    // "/.tmp", are skipped and the next six are masked, so the comparison does not depend on them.
    if (size_t at = actual.find("/.tmp"); at != std::string::npos) actual.replace(at + 5, 6, "XXXXXX");
    EXPECT_EQ(actual, expected);
    // replaced is true exactly for the cases from SyncDirectory on, after the rename.
    EXPECT_EQ(read_file(file()), c.replaced ? kNew : kOld);
    EXPECT_EQ(doc.disk, kOld);  // the baseline only moves after verification
    // Even a failure after CreateTemp leaves no temporary file next to the original.
    EXPECT_TRUE(temp_files(dir()).empty());
    reopen();
    EXPECT_EQ(statuses(), c.after_reopen[0] ? std::vector<std::string>{c.after_reopen} : std::vector<std::string>{});
    if (c.after_reopen[0]) {
      // Whenever a row exists, its snapshot_id reads back the old bytes, so the backup was made
      // before anything could fail.
      const std::string before = column(state(), "SELECT snapshot_id FROM operations")[0];
      EXPECT_EQ(*store->read_snapshot(doc.real_path, before), kOld);
    }
  }
}

// A child takes the exclusive flock on the lock file and holds it; the parent's save must fail at
// once with the lock's error, not wait, and must leave no backup.
TEST_F(SaveTest, ASecondInstanceHoldingTheLockMakesTheSaveFailAtOnce) {
  document::Document doc = edited(kNew);
  const fs::path lock = state() / (file_id(doc.real_path) + ".lock");
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(release[1]);  // or the read below would never see the parent's close
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    // '1' is reported only when the child really holds the lock, so the parent never tests an
    // unlocked file.
    const char ok = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? '1' : '0';
    (void)!::write(ready[1], &ok, 1);
    char byte;
    (void)!::read(release[0], &byte, 1);  // hold the lock until the parent is done
    ::_exit(0);
  }
  char ok = 0;
  // Blocks until the child has tried the lock.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');
  base::Result<std::optional<SaveReport>> saved = store->save(doc);
  ::close(release[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().text(), "Another Tavrel instance is saving this file: Resource temporarily unavailable");
  EXPECT_EQ(read_file(file()), kOld);
  // The lock is taken before any backup, so no snapshot row exists.
  EXPECT_TRUE(column(state(), "SELECT id FROM snapshots").empty());

  // Once the other instance is gone the save goes through.
  base::Result<std::optional<SaveReport>> retry = store->save(doc);
  ASSERT_TRUE(retry && *retry);
  // release[1] was closed already; the remaining ends are closed here.
  for (int fd : {ready[0], ready[1], release[0]}) ::close(fd);
}

}  // namespace
}  // namespace tavrel::storage::testing
