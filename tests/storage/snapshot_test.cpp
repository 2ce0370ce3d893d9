// Snapshots in both backends, read back verified, and exports.
#include <unistd.h>

#include "store_fixture.h"

namespace tavrel::storage::testing {
namespace {

using SnapshotTest = StoreTest;

// Writes one snapshot with the default Directory backend and one after switching to SQLite, then
// checks that both are listed and that the Directory one still reads back byte for byte.
TEST_F(SnapshotTest, BothBackendsStoreAndVerifyContent) {
  const fs::path real = fs::canonical(file());
  // The length argument keeps the embedded NUL; without it the string would stop after "a".
  const std::string bytes("a\0b\r\n\xff", 6);  // any bytes, not only text

  base::Result<std::string> in_dir = store->write_snapshot(real, bytes, "manual", "2024-01-01T00:00:00+00:00");
  ASSERT_TRUE(in_dir.has_value()) << in_dir.error().text();
  // With no configured root, Directory snapshots go under the state directory's backups folder:
  // one subfolder per file_id of the canonical path, each snapshot stored as its identifier plus
  // ".bak".
  const fs::path per_file = state() / "backups" / file_id(real);
  const fs::path bak = per_file / (*in_dir + ".bak");
  EXPECT_EQ(read_file(bak), bytes);
  EXPECT_EQ(mode_of(per_file), 0700u);
  EXPECT_EQ(mode_of(bak), 0600u);

  // Passing the current root changes only the backend, so the next write goes into the database.
  ASSERT_TRUE(store->configure(Backend::Sqlite, store->backup_root()).has_value());
  base::Result<std::string> in_db = store->write_snapshot(real, "", "manual", "2024-01-02T00:00:00+00:00");
  ASSERT_TRUE(in_db.has_value()) << in_db.error().text();
  // quote() renders an empty blob as X'' and NULL as NULL, so this check tells an empty snapshot
  // apart from a missing one.
  EXPECT_EQ(column(state(), "SELECT quote(content) FROM snapshots WHERE id='" + *in_db + "'"),
            std::vector<std::string>{"X''"});  // an empty blob, not NULL

  // The older Directory snapshot stays readable after the switch.
  base::Result<std::string> back = store->read_snapshot(real, *in_dir);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, bytes);
  base::Result<std::vector<Snapshot>> list = store->snapshots(real);
  ASSERT_TRUE(list.has_value());
  // The list is newest first: the SQLite snapshot is dated a day later, so it comes before the
  // Directory one.
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, *in_db);
  EXPECT_EQ((*list)[0].backend, Backend::Sqlite);
  EXPECT_EQ((*list)[1].backend, Backend::Directory);
  EXPECT_EQ((*list)[1].size, 6);
  EXPECT_EQ((*list)[1].checksum, digest(bytes));
  // The test expects identifiers to be 36 characters long.
  EXPECT_EQ(in_dir->size(), 36u);
}

// Snapshots with the same timestamp list the later insertion first. An older timestamp still sorts
// last, even though it was inserted last.
TEST_F(SnapshotTest, EqualTimesListTheLaterInsertionFirst) {
  const fs::path real = fs::canonical(file());
  const std::string t = "2024-01-01T00:00:00Z";
  base::Result<std::string> a = store->write_snapshot(real, "a", "x", t);
  base::Result<std::string> b = store->write_snapshot(real, "b", "x", t);
  base::Result<std::string> old = store->write_snapshot(real, "c", "x", "2023-01-01T00:00:00Z");
  ASSERT_TRUE(a && b && old);
  base::Result<std::vector<Snapshot>> list = store->snapshots(real);
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].id, *b);
  EXPECT_EQ((*list)[1].id, *a);
  EXPECT_EQ((*list)[2].id, *old);
}

TEST_F(SnapshotTest, DamagedBackupsAreNeverReturned) {
  const fs::path real = fs::canonical(file());
  base::Result<std::string> edited = store->write_snapshot(real, "one", "manual", "t1");
  base::Result<std::string> deleted = store->write_snapshot(real, "two", "manual", "t2");
  ASSERT_TRUE(edited && deleted);
  const fs::path per_file = state() / "backups" / file_id(real);
  // "One" has the same length as "one", so only the checksum, not the size, can catch this edit.
  write_file(per_file / (*edited + ".bak"), "One");
  fs::remove(per_file / (*deleted + ".bak"));

  // Reading must fail rather than return the edited bytes.
  base::Result<std::string> r = store->read_snapshot(real, *edited);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "Backup checksum verification failed; operation aborted");
  // The row still exists but its file is gone; the message carries the system error text.
  r = store->read_snapshot(real, *deleted);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "Backup file is missing or unreadable: No such file or directory");

  // A valid identifier with another file's path finds nothing.
  r = store->read_snapshot(real.parent_path() / "other.ini", *edited);
  // Snapshots are looked up by file as well as by identifier.
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "No backup of this file was found");
}

TEST_F(SnapshotTest, ARowWithoutContentOrLocationIsReported) {
  const fs::path real = fs::canonical(file());
  // After location is cleared below, the store must report the row instead of returning nothing.
  base::Result<std::string> id = store->write_snapshot(real, "x", "manual", "t");
  ASSERT_TRUE(id.has_value());
  {
    // The block closes this second connection before the store reads the row.
    base::Result<sql::Database> db = sql::Database::open(state() / "tavrel.sqlite3");
    ASSERT_TRUE(db && db->exec("UPDATE snapshots SET location=NULL"));
  }
  base::Result<std::string> r = store->read_snapshot(real, *id);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "Backup record has no content");
}

// Importing bytes the store already holds returns the existing snapshot marked as a duplicate; the
// second call's reason and time are not recorded.
TEST_F(SnapshotTest, ImportReusesTheNewestSnapshotWithTheSameBytes) {
  const fs::path real = fs::canonical(file());
  base::Result<ImportedSnapshot> first = store->import_snapshot(real, "v1", "app.ini.20240101", "2024-01-01T00:00:00Z");
  ASSERT_TRUE(first.has_value()) << first.error().text();
  EXPECT_FALSE(first->duplicate);
  base::Result<ImportedSnapshot> again = store->import_snapshot(real, "v1", "other", "2025-01-01T00:00:00Z");
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->duplicate);
  EXPECT_EQ(again->id, first->id);
  base::Result<std::vector<Snapshot>> list = store->snapshots(real);
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 1u);
  // The first import's reason and timestamp are the ones kept.
  EXPECT_EQ((*list)[0].reason, "app.ini.20240101");
  EXPECT_EQ((*list)[0].created, "2024-01-01T00:00:00Z");
}

TEST_F(SnapshotTest, SnapshotsNeedARememberedFile) {
  // The path was never remembered, so the snapshot row's reference to the files table fails, and
  // the database's own message is returned.
  base::Result<std::string> r = store->write_snapshot(tmp / "unknown.ini", "x", "manual", "t");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "FOREIGN KEY constraint failed");
}

TEST_F(SnapshotTest, BackupRootProblemsFailTheBackup) {
  const fs::path real = fs::canonical(file());
  // Another program puts a file where the configured root was.
  ASSERT_TRUE(store->configure(Backend::Directory, tmp / "root").has_value());
  // configure created tmp/root as an empty directory, so remove succeeds and a plain file can take
  // its place.
  fs::remove(tmp / "root");
  write_file(tmp / "root", "x");
  base::Result<std::string> r = store->write_snapshot(real, "x", "manual", "t");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(),
            "Could not create the backup; the original file was not written: Backup location is not a directory");

  // A relative root edited into the settings by hand is refused, not used against the working directory.
  {
    base::Result<sql::Database> db = sql::Database::open(state() / "tavrel.sqlite3");
    // The store reads its settings when opened, so the reopen below is needed for the edited value
    // to take effect.
    ASSERT_TRUE(db && db->exec("UPDATE settings SET value='rel/root' WHERE key='backup_root'"));
  }
  reopen();
  r = store->write_snapshot(real, "x", "manual", "t");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(),
            "Could not create the backup; the original file was not written: Backup directory must be an absolute path");
  // Neither failed attempt leaves a snapshot row behind.
  EXPECT_TRUE(column(state(), "SELECT id FROM snapshots").empty());
}

TEST_F(SnapshotTest, ExportCreatesAPrivateNewFileAndNeverOverwrites) {
  // Export creates the target with mode 0600.
  ASSERT_TRUE(store->export_text("exported\n", tmp / "out.ini").has_value());
  EXPECT_EQ(read_file(tmp / "out.ini"), "exported\n");
  EXPECT_EQ(mode_of(tmp / "out.ini"), 0600u);

  // A second export to the same path fails with the system's error text and leaves the first
  // content unchanged.
  base::Result<void> r = store->export_text("again", tmp / "out.ini");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "Export target already exists or cannot be created: File exists");
  EXPECT_EQ(read_file(tmp / "out.ini"), "exported\n");

  // Not through a symbolic link either, dangling or not.
  fs::create_symlink(tmp / "out.ini", tmp / "link");
  fs::create_symlink(tmp / "nowhere", tmp / "dangling");
  // This link points at the existing export; refusing it keeps out.ini unchanged.
  EXPECT_FALSE(store->export_text("x", tmp / "link").has_value());
  EXPECT_FALSE(store->export_text("x", tmp / "dangling").has_value());
  EXPECT_EQ(read_file(tmp / "out.ini"), "exported\n");
  // The dangling link's target must not be created through the link.
  EXPECT_FALSE(fs::exists(tmp / "nowhere"));
}

}  // namespace
}  // namespace tavrel::storage::testing
