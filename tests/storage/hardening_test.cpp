// The store against what a crash, a full disk, another instance or a planted
// file leaves in its way: state files that are not regular files, a damaged
// backup offered for reuse, partial backups, paths that are not UTF-8,
// extended attributes, leftovers of interrupted saves, concurrent imports.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "store_fixture.h"

namespace tavrel::storage::testing {
namespace {

using HardeningTest = StoreTest;

std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  if (!fs::exists(dir)) return out;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) out.push_back(e.path());
  return out;
}

std::vector<std::string> temp_files(const fs::path& dir) {
  std::vector<std::string> out;
  for (const fs::path& p : files_in(dir)) {
    if (p.filename().string().starts_with(".tmp")) out.push_back(p.filename());
  }
  return out;
}

// ---- State files that are not regular files ---------------------------------

// A link at the database used to get its target chmodded to 0600 (even
// /dev/zero) or turned into a database; a FIFO at the journal hung the open.
TEST(StoreFiles, AnythingButARegularFileIsRefusedUnchanged) {
  i18n::set_current_lang(i18n::Lang::English);
  struct Case {
    const char* name;  // the state file put in the way
    const char* kind;  // "link", "fifo" or "dir"
  };
  const Case cases[] = {
      {"tavrel.sqlite3", "link"},         {"tavrel.sqlite3", "fifo"}, {"tavrel.sqlite3", "dir"},
      {"tavrel.sqlite3-journal", "link"}, {"tavrel.sqlite3-journal", "fifo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.kind);
    TempDir tmp;
    const fs::path state = tmp / "state";
    fs::create_directory(state);
    const fs::path planted = state / c.name;
    const fs::path target = tmp / "target";
    write_file(target, "");
    ::chmod(target.c_str(), 0644);
    const std::string kind = c.kind;
    if (kind == "link") {
      fs::create_symlink(target, planted);
    } else if (kind == "fifo") {
      ASSERT_EQ(::mkfifo(planted.c_str(), 0644), 0);
    } else {
      fs::create_directory(planted);
    }

    base::Result<Store> store = Store::open(state);
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error().text(), "Not a regular file; left unchanged: " + planted.string());
    EXPECT_EQ(read_file(target), "");
    EXPECT_EQ(mode_of(target), 0644u);
    if (kind != "dir") {
      EXPECT_EQ(mode_of(planted) & 0777, kind == "link" ? 0777u : 0644u);
    }
  }
}

TEST_F(HardeningTest, ALockThatIsNotARegularFileRefusesTheSave) {
  const fs::path target = tmp / "target";
  for (const char* kind : {"link", "fifo"}) {
    SCOPED_TRACE(kind);
    document::Document doc = edited(kNew);
    const fs::path lock = state() / (file_id(doc.real_path) + ".lock");
    fs::remove(lock);
    write_file(target, "");
    ::chmod(target.c_str(), 0644);
    if (std::string(kind) == "link") {
      fs::create_symlink(target, lock);
    } else {
      ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0);
    }
    base::Result<std::optional<SaveReport>> saved = store->save(doc);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().text(), "Not a regular file; left unchanged: " + lock.string());
    EXPECT_EQ(mode_of(target), 0644u);
    EXPECT_EQ(read_file(file()), kOld);
  }
}

// ---- Opening writes nothing when nothing needs writing ------------------------

// Opening always wrote user_version, so a full disk made every open fail.
TEST_F(HardeningTest, OpeningACurrentStoreLeavesTheDatabaseByteForByte) {
  const std::string before = read_file(state() / "tavrel.sqlite3");
  reopen();
  EXPECT_EQ(read_file(state() / "tavrel.sqlite3"), before);
}

// ---- Reused backups are verified --------------------------------------------

// The save reused the after-save snapshot of the disk content as its pre-save
// backup without reading it, and replaced the file although that backup was gone.
TEST_F(HardeningTest, ABrokenReusableBackupIsReplacedBeforeTheFileIsTouched) {
  struct Case {
    const char* name;
    Backend backend;
    std::function<void(HardeningTest&, const std::string& id)> damage;
  };
  const std::vector<Case> cases = {
      {"deleted .bak", Backend::Directory,
       [](HardeningTest& t, const std::string& id) {
         fs::remove(column(t.state(), "SELECT location FROM snapshots WHERE id='" + id + "'")[0]);
       }},
      {"edited .bak", Backend::Directory,
       [](HardeningTest& t, const std::string& id) {
         write_file(column(t.state(), "SELECT location FROM snapshots WHERE id='" + id + "'")[0], "[edited]\n");
       }},
      {"damaged row", Backend::Sqlite,
       [](HardeningTest& t, const std::string& id) {
         base::Result<sql::Database> db = sql::Database::open(t.state() / "tavrel.sqlite3");
         ASSERT_TRUE(db && db->exec(("UPDATE snapshots SET content=X'00' WHERE id='" + id + "'").c_str()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(store->configure(c.backend, store->backup_root()).has_value());
    write_file(file(), kOld);
    document::Document doc = edited(kNew);
    base::Result<std::optional<SaveReport>> first = store->save(doc);
    ASSERT_TRUE(first && *first && (*first)->after);
    c.damage(*this, *(*first)->after);

    doc.set_work("[server]\nport = 3\n");
    base::Result<std::optional<SaveReport>> second = store->save(doc);
    ASSERT_TRUE(second && *second) << (second ? "" : second.error().text());
    EXPECT_NE((*second)->before, *(*first)->after);
    base::Result<std::string> kept = store->read_snapshot(doc.real_path, (*second)->before);
    ASSERT_TRUE(kept.has_value()) << kept.error().text();
    EXPECT_EQ(*kept, kNew);
  }
}

// ---- Backups that fail ------------------------------------------------------

// A failed Directory backup left its partial .bak behind (on a full disk, the
// very space the next attempt needed).
TEST_F(HardeningTest, APartialBackupFileIsRemoved) {
  const fs::path real = fs::canonical(file());
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 64 * 1024;
  void (*old_handler)(int) = ::signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of a signal
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  base::Result<std::string> written = store->write_snapshot(real, std::string(256 * 1024, 'x'), "manual", "t");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(written.has_value());
  // The message names the operation and the file, over the system's text.
  const std::string text = written.error().text();
  EXPECT_TRUE(text.starts_with("Could not create the backup; the original file was not written: Could not write " +
                               (state() / "backups" / file_id(real)).string() + "/"))
      << text;
  EXPECT_TRUE(text.ends_with(".bak: File too large")) << text;
  EXPECT_EQ(files_in(state() / "backups" / file_id(real)), std::vector<fs::path>{});
  EXPECT_TRUE(column(state(), "SELECT id FROM snapshots").empty());
}

// ---- Paths that are not UTF-8 ------------------------------------------------

// The journal held the path with U+FFFD in place of the byte, so recovery
// could not find the file and said "needs-review".
TEST_F(HardeningTest, RecoveryFindsAFileUnderANameThatIsNotUtf8) {
  const fs::path odd = tmp / "caf\xE9";
  fs::create_directory(odd);
  write_file(odd / "app.ini", kOld);
  base::Result<document::Document> doc = open_doc(odd / "app.ini");
  ASSERT_TRUE(doc && store->remember(*doc));
  doc->set_work(kNew);
  SaveSeam seam;  // stops after the rename, as a crash there would
  seam.fail = [](SaveCall call) { return call == SaveCall::SyncDirectory ? EIO : 0; };
  ASSERT_FALSE(store->save(*doc, &seam).has_value());
  EXPECT_EQ(read_file(odd / "app.ini"), kNew);
  reopen();
  EXPECT_EQ(statuses(), std::vector<std::string>{"recovered-committed"});
}

// A backup root with byte 0xFF made every save fail with "Backup file is
// missing or unreadable", leaving a row and a .bak behind each time.
TEST_F(HardeningTest, ABackupRootThatIsNotUtf8Works) {
  const fs::path root = tmp / "backups\xFF";
  ASSERT_TRUE(store->configure(Backend::Directory, root).has_value());
  reopen();
  EXPECT_EQ(store->backup_root(), root);
  document::Document doc = edited(kNew);
  base::Result<std::optional<SaveReport>> saved = store->save(doc);
  ASSERT_TRUE(saved && *saved) << (saved ? "" : saved.error().text());
  EXPECT_EQ(*store->read_snapshot(doc.real_path, (*saved)->before), kOld);
  EXPECT_EQ(files_in(root / file_id(doc.real_path)).size(), 2u);
}

// ---- Extended attributes ------------------------------------------------------

// The save dropped extended attributes and ACLs (a colleague given write
// access by an ACL lost it after the first save).
TEST_F(HardeningTest, ExtendedAttributesSurviveTheSave) {
  const std::string value = "kept";
  if (::setxattr(file().c_str(), "user.tavrel.test", value.data(), value.size(), 0) != 0) {
    GTEST_SKIP() << "the temporary directory's file system has no user attributes";
  }
  document::Document doc = edited(kNew);
  base::Result<std::optional<SaveReport>> saved = store->save(doc);
  ASSERT_TRUE(saved && *saved) << (saved ? "" : saved.error().text());
  char back[16] = {};
  const ssize_t n = ::getxattr(file().c_str(), "user.tavrel.test", back, sizeof back);
  EXPECT_EQ(std::string(back, n > 0 ? static_cast<size_t>(n) : 0), value);
  EXPECT_EQ(read_file(file()), kNew);
}

// ---- Leftovers of interrupted saves ---------------------------------------------

TEST_F(HardeningTest, RecoveryRemovesItsOwnTemporaryFileOnly) {
  write_file(dir() / ".tmpABCDEF", "another program's");
  document::Document doc = edited(kNew);
  fs::path temp;
  SaveSeam seam;  // a crash after the temporary file was written leaves it behind
  seam.observe = [&](SaveStep step) {
    if (step != SaveStep::TempWritten) return;
    for (const std::string& name : temp_files(dir())) {
      if (name != ".tmpABCDEF") fs::copy_file(dir() / name, tmp / "kept");
      if (name != ".tmpABCDEF") temp = dir() / name;
    }
  };
  seam.fail = [](SaveCall call) { return call == SaveCall::Rename ? EIO : 0; };
  ASSERT_FALSE(store->save(doc, &seam).has_value());
  ASSERT_FALSE(temp.empty());
  fs::rename(tmp / "kept", temp);  // as the killed process would have left it

  reopen();
  EXPECT_EQ(statuses(), std::vector<std::string>{"aborted"});
  EXPECT_EQ(store->recovery().removed_temp_files, std::vector<fs::path>{temp});
  EXPECT_EQ(temp_files(dir()), std::vector<std::string>{".tmpABCDEF"});
  EXPECT_EQ(read_file(file()), kOld);
}

// Another instance opening the store in the middle of a save must neither
// classify that save nor take its temporary file away.
TEST_F(HardeningTest, RecoveryLeavesASaveInProgressAlone) {
  document::Document doc = edited(kNew);
  std::vector<std::string> seen_statuses;
  std::vector<std::string> seen_temps;
  size_t removed = 1;
  SaveSeam seam;
  seam.observe = [&](SaveStep step) {
    if (step != SaveStep::TempWritten) return;
    base::Result<Store> other = Store::open(state());
    ASSERT_TRUE(other.has_value()) << other.error().text();
    removed = other->recovery().removed_temp_files.size();
    seen_statuses = statuses();
    seen_temps = temp_files(dir());
  };
  base::Result<std::optional<SaveReport>> saved = store->save(doc, &seam);
  ASSERT_TRUE(saved && *saved) << (saved ? "" : saved.error().text());
  EXPECT_EQ(removed, 0u);
  EXPECT_EQ(seen_statuses, std::vector<std::string>{"pending"});
  EXPECT_EQ(seen_temps.size(), 1u);
  EXPECT_EQ(statuses(), std::vector<std::string>{"committed"});
}

TEST_F(HardeningTest, BackupFilesNoRowNamesAreReportedNotDeleted) {
  document::Document doc = edited(kNew);
  ASSERT_TRUE(store->save(doc).has_value());
  const fs::path stray = state() / "backups" / file_id(doc.real_path) / "00000000-0000-4000-8000-000000000000.bak";
  write_file(stray, "left by a crash");
  reopen();
  EXPECT_EQ(store->recovery().unreferenced_backups, std::vector<fs::path>{stray});
  EXPECT_TRUE(fs::exists(stray));
}

// ---- Concurrent imports ----------------------------------------------------------

// Two imports of the same files into one store wrote some contents twice, or
// stopped half-way with "database is locked".
TEST_F(HardeningTest, ConcurrentImportsStoreEachContentOnce) {
  constexpr int kContents = 60;
  const fs::path real = fs::canonical(file());
  for (Backend backend : {Backend::Directory, Backend::Sqlite}) {
    SCOPED_TRACE(std::string(backend_name(backend)));
    fs::remove_all(state());
    reopen();
    ASSERT_TRUE(store->configure(backend, state() / "backups").has_value());
    ASSERT_TRUE(store->remember(edited(kOld)).has_value());
    store.reset();  // no connection is carried across fork

    pid_t children[2];
    for (pid_t& child : children) {
      child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        base::Result<Store> s = Store::open(state());
        if (!s) ::_exit(3);
        for (int i = 0; i < kContents; ++i) {
          if (!s->import_snapshot(real, "v = " + std::to_string(i) + "\n", "old", "2024-01-01T00:00:00Z")) ::_exit(4);
        }
        ::_exit(0);
      }
    }
    for (pid_t child : children) {
      int status = 0;
      ::waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(column(state(), "SELECT count(*) FROM snapshots"), std::vector<std::string>{std::to_string(kContents)});
    EXPECT_EQ(files_in(state() / "backups" / file_id(real)).size(),
              backend == Backend::Directory ? static_cast<size_t>(kContents) : 0u);
  }
}

}  // namespace
}  // namespace tavrel::storage::testing
