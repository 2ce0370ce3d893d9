// Opening the store (directory, database, schema, settings) and configuring
// the backup settings, with the bad inputs a user can put in their way.
#include "store_fixture.h"

namespace tavrel::storage::testing {
namespace {

// Opening a store under a missing path also creates the missing parent. The state directory gets
// mode 0700, the database gets 0600, and the schema has five tables at user_version 1.
TEST(StoreOpen, CreatesPrivateStateDirectoryDatabaseAndSchema) {
  TempDir tmp;
  const fs::path state = tmp / "a" / "state";
  base::Result<Store> store = Store::open(state);
  ASSERT_TRUE(store.has_value()) << store.error().text();
  EXPECT_EQ(mode_of(state), 0700u);
  EXPECT_EQ(mode_of(state / "tavrel.sqlite3"), 0600u);
  EXPECT_EQ(column(state, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
            (std::vector<std::string>{"drafts", "files", "operations", "settings", "snapshots"}));
  EXPECT_EQ(column(state, "PRAGMA user_version"), std::vector<std::string>{"1"});
  // Defaults: Directory backend under the state directory, not created yet, no language.
  EXPECT_EQ(store->backend(), Backend::Directory);
  // The default root is derived from the state directory but is created only when a Directory
  // snapshot needs it.
  EXPECT_EQ(store->backup_root(), state / "backups");
  EXPECT_FALSE(fs::exists(state / "backups"));
  EXPECT_FALSE(store->lang().has_value());
  // Opening again must neither fail on the existing schema nor save the defaults as settings rows.
  store = Store::open(state);  // a second open changes nothing
  ASSERT_TRUE(store.has_value());
  EXPECT_TRUE(column(state, "SELECT key FROM settings").empty());
}

// Mode 0700 is applied only to a directory the store creates itself; an existing one keeps 0755.
TEST(StoreOpen, KeepsTheModeOfAnExistingStateDirectory) {
  TempDir tmp;
  fs::create_directory(tmp / "state");
  ::chmod((tmp / "state").c_str(), 0755);
  ASSERT_TRUE(Store::open(tmp / "state").has_value());
  EXPECT_EQ(mode_of(tmp / "state"), 0755u);
}

// A file in place of the state directory is refused with the same message used for a bad backup
// location.
TEST(StoreOpen, RefusesAStateDirectoryThatIsAFile) {
  i18n::set_current_lang(i18n::Lang::English);
  TempDir tmp;
  write_file(tmp / "state", "x");
  base::Result<Store> store = Store::open(tmp / "state");
  ASSERT_FALSE(store.has_value());
  EXPECT_EQ(store.error().text(), "Backup location is not a directory");
}

// SQLite's own message is passed through, and the 4096 bytes of junk are left as they were.
TEST(StoreOpen, RefusesADatabaseFileThatIsNotADatabaseWithoutOverwritingIt) {
  TempDir tmp;
  fs::create_directory(tmp / "state");
  const std::string junk(4096, 'j');
  write_file(tmp / "state" / "tavrel.sqlite3", junk);
  base::Result<Store> store = Store::open(tmp / "state");
  ASSERT_FALSE(store.has_value());
  EXPECT_EQ(store.error().text(), "file is not a database");
  EXPECT_EQ(read_file(tmp / "state" / "tavrel.sqlite3"), junk);
}

// Settings rows as a user or an older version may have left them.
TEST(StoreOpen, ReadsSettingsByTheirExactSpelling) {
  struct Case {
    const char* backend;
    const char* lang;
    Backend want_backend;
    std::optional<i18n::Lang> want_lang;
  };
  // Only the exact spelling "SQLite" selects the SQLite backend, so "sqlite" falls back to
  // Directory. "en" and "tw" map to languages, an unknown code gives no language, and the stored
  // root is used as is.
  const Case cases[] = {
      {"SQLite", "en", Backend::Sqlite, i18n::Lang::English},
      {"sqlite", "tw", Backend::Directory, i18n::Lang::Chinese},
      {"Directory", "xx", Backend::Directory, std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    // The Store returned here is a temporary that closes at once, leaving only the created
    // database.
    ASSERT_TRUE(Store::open(tmp / "s").has_value());
    {
      // The rows are inserted directly, so the next open has to parse the raw text.
      base::Result<sql::Database> db = sql::Database::open(tmp / "s" / "tavrel.sqlite3");
      ASSERT_TRUE(db.has_value());
      const std::string sql = std::string("INSERT INTO settings VALUES ('backend','") + c.backend +
                              "'),('lang','" + c.lang + "'),('backup_root','/elsewhere')";
      ASSERT_TRUE(db->exec(sql.c_str()).has_value());
    }
    base::Result<Store> store = Store::open(tmp / "s");
    ASSERT_TRUE(store.has_value());
    EXPECT_EQ(store->backend(), c.want_backend) << c.backend;
    EXPECT_EQ(store->lang(), c.want_lang) << c.lang;
    EXPECT_EQ(store->backup_root(), fs::path("/elsewhere"));
  }
}

// set_lang writes "en" to the settings table, and a fresh open reads it back.
TEST(StoreSettings, LanguageIsSavedAndReadBack) {
  TempDir tmp;
  {
    base::Result<Store> store = Store::open(tmp / "s");
    ASSERT_TRUE(store.has_value());
    ASSERT_TRUE(store->set_lang(i18n::Lang::English).has_value());
    EXPECT_EQ(store->lang(), i18n::Lang::English);
  }
  EXPECT_EQ(column(tmp / "s", "SELECT value FROM settings WHERE key='lang'"), std::vector<std::string>{"en"});
  base::Result<Store> again = Store::open(tmp / "s");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->lang(), i18n::Lang::English);
}

// A Directory configure creates the root and its missing parent with mode 0700, then stores both
// keys, with the backend under its stored spelling.
TEST(StoreConfigure, WritesBothSettingsAndCreatesADirectoryRoot) {
  TempDir tmp;
  base::Result<Store> store = Store::open(tmp / "s");
  ASSERT_TRUE(store.has_value());
  const fs::path root = tmp / "b" / "root";
  ASSERT_TRUE(store->configure(Backend::Directory, root).has_value());
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_EQ(mode_of(root), 0700u);
  EXPECT_EQ(store->backup_root(), root);
  EXPECT_EQ(column(tmp / "s", "SELECT key||'='||value FROM settings ORDER BY key"),
            (std::vector<std::string>{"backend=Directory", "backup_root=" + root.string()}));

  // Sqlite leaves a missing root alone.
  const fs::path missing = tmp / "never";
  // The SQLite backend keeps the root only as a setting, and a reopened store reads both values
  // back.
  ASSERT_TRUE(store->configure(Backend::Sqlite, missing).has_value());
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(store->backend(), Backend::Sqlite);
  base::Result<Store> again = Store::open(tmp / "s");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->backend(), Backend::Sqlite);
  EXPECT_EQ(again->backup_root(), missing);
}

// Each bad root fails before anything is saved: the settings table stays empty, and the store
// keeps its default backend and root.
TEST(StoreConfigure, RefusesARelativeOrFileRootAndWritesNothing) {
  i18n::set_current_lang(i18n::Lang::English);
  TempDir tmp;
  base::Result<Store> store = Store::open(tmp / "s");
  ASSERT_TRUE(store.has_value());
  write_file(tmp / "file", "x");
  struct Case {
    Backend backend;
    fs::path root;
    const char* message;
  };
  // An empty root counts as relative even for SQLite, and a path below a file is reported the same
  // way as the file itself.
  const Case cases[] = {
      {Backend::Directory, "relative/dir", "Backup directory must be an absolute path"},
      {Backend::Sqlite, "", "Backup directory must be an absolute path"},
      {Backend::Directory, tmp / "file", "Backup location is not a directory"},
      {Backend::Directory, tmp / "file" / "below", "Backup location is not a directory"},
  };
  for (const Case& c : cases) {
    base::Result<void> r = store->configure(c.backend, c.root);
    ASSERT_FALSE(r.has_value()) << c.root;
    EXPECT_EQ(r.error().text(), c.message) << c.root;
  }
  EXPECT_TRUE(column(tmp / "s", "SELECT key FROM settings").empty());
  EXPECT_EQ(store->backend(), Backend::Directory);
  EXPECT_EQ(store->backup_root(), tmp / "s" / "backups");
}

// file_id hashes the path text it is given, so files with the same name in different directories
// get different identifiers.
TEST(FileId, IsTheDigestOfTheCanonicalPath) {
  EXPECT_EQ(file_id("/etc/app.ini"), digest("/etc/app.ini"));
  EXPECT_NE(file_id("/a/app.ini"), file_id("/b/app.ini"));
  // Pins digest's output for empty input to a fixed hex string.
  EXPECT_EQ(digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace tavrel::storage::testing

namespace tavrel::storage::testing {
namespace {

// Stored names are "SQLite" and "Directory". When reading them back, anything but the exact
// "SQLite", including empty text, means Directory. Command-line options are lowercase, and an
// unknown spelling gives no backend rather than a default.
TEST(BackendNames, StoredAndCommandLineSpellingsMapInOnePlace) {
  EXPECT_EQ(backend_name(Backend::Sqlite), "SQLite");
  EXPECT_EQ(backend_name(Backend::Directory), "Directory");
  EXPECT_EQ(backend_from_name("SQLite"), Backend::Sqlite);
  for (const char* other : {"sqlite", "Directory", ""}) EXPECT_EQ(backend_from_name(other), Backend::Directory);
  EXPECT_EQ(backend_from_option("sqlite"), Backend::Sqlite);
  EXPECT_EQ(backend_from_option("directory"), Backend::Directory);
  EXPECT_EQ(backend_from_option("SQLite"), std::nullopt);
}

// run binds each argument by its C++ type: std::string as text, sql::Blob as blob, int64_t as
// integer and nullptr as NULL.
TEST(SqliteRun, BindsEachArgumentByItsType) {
  TempDir tmp;
  fs::create_directory(tmp / "state");
  base::Result<sql::Database> db = sql::Database::open(tmp / "state" / "tavrel.sqlite3");
  ASSERT_TRUE(db && db->exec("CREATE TABLE t(a,b,c,d)"));
  const std::string text = "caf\xC3\xA9";
  ASSERT_TRUE(db->run("INSERT INTO t VALUES (?1,?2,?3,?4)", text, sql::Blob{std::string_view("\0x", 2)},
                      int64_t{7}, nullptr));
  EXPECT_EQ(column(tmp / "state", "SELECT typeof(a)||typeof(b)||typeof(c)||typeof(d) FROM t"),
            std::vector<std::string>{"textblobintegernull"});
  // The blob holds a NUL and 'x', so hex(b) is "0078"; with c = 7 appended, the row reads "00787".
  EXPECT_EQ(column(tmp / "state", "SELECT hex(b)||c FROM t"), std::vector<std::string>{"00787"});
  // A failing statement reports the database's message.
  EXPECT_EQ(db->run("INSERT INTO missing VALUES (?1)", text).error().text(), "no such table: missing");
}

}  // namespace
}  // namespace tavrel::storage::testing

namespace tavrel::storage::testing {
namespace {

// Only the database file itself must not be a link: a state directory reached
// through a linked parent (a home directory moved elsewhere) is normal.
TEST(StoreOpen, AStateDirectoryBehindALinkedParentOpens) {
  // The state path runs through a directory symlink, and the database lands in the real directory
  // behind it.
  TempDir tmp;
  fs::create_directory(tmp / "real");
  fs::create_directory_symlink(tmp / "real", tmp / "link");
  base::Result<Store> store = Store::open(tmp / "link" / "state");
  ASSERT_TRUE(store.has_value()) << store.error().text();
  EXPECT_TRUE(fs::exists(tmp / "real" / "state" / "tavrel.sqlite3"));
}

}  // namespace
}  // namespace tavrel::storage::testing
