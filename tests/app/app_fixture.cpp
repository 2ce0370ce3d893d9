/*
 * Implements the key helpers and the AppTest fixture. type decodes UTF-8 into key presses and
 * sends each one through press, which reports a handler error without stopping the test. SetUp
 * saves the language and working directory, switches to English and moves into a canonical
 * temporary directory; TearDown drops the App before restoring both. start opens a fresh store.
 * restart moves the store out of the current App so a new App can be built without reopening it.
 * Both go through build, which aborts when App::create fails.
 */
#include "app_fixture.h"

#include "base/unicode.h"
#include "storage/sqlite.h"
#include "support/temp_dir.h"

namespace tavrel::app::testing {

void press(App& app, const term::Key& key) {
  Result<void> r = app.handle(key);
  // The streamed message is only evaluated when the expectation fails, so r.error() is never read
  // on success.
  EXPECT_TRUE(r.has_value()) << term::key_name(key) << ": " << r.error().text();
}

void type(App& app, std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    const base::Decoded d = base::decode_utf8(text, pos);
    // Advancing by the decoded length turns a multi-byte character into one key; a two-byte "é"
    // gives a single press.
    pos += d.length;
    if (d.code == U'\n') {
      press(app, enter());
    } else if (d.code == U'\t') {
      press(app, named(term::KeyCode::Tab));
    } else {
      press(app, ch(d.code));
    }
  }
}

void AppTest::SetUp() {
  previous_lang_ = i18n::current_lang();
  i18n::set_current_lang(i18n::Lang::English);
  previous_cwd_ = fs::current_path();
  // Canonical, so paths the app reports compare equal to the ones tests build
  // (the temporary directory may sit behind a symbolic link).
  work_ = fs::canonical(work_dir_.path());
  fs::current_path(work_);
}

void AppTest::TearDown() {
  // The App and the store it holds go first, while the temporary directories still exist.
  app_.reset();
  std::error_code ec;
  // The error_code overload keeps teardown from throwing if the previous directory has gone.
  fs::current_path(previous_cwd_, ec);
  i18n::set_current_lang(previous_lang_);
}

fs::path AppTest::write(std::string_view name, std::string_view bytes) {
  const fs::path path = work_ / name;
  fs::create_directories(path.parent_path());
  tavrel::testing::write_file(path, bytes);
  return fs::canonical(path);
}

storage::Store AppTest::open_store() {
  Result<storage::Store> store = storage::Store::open(state_dir_.path() / "state");
  if (!store) {
    ADD_FAILURE() << "Store::open: " << store.error().text();
    // This aborts instead of using ASSERT_*, because ASSERT_* can only return from void functions
    // and this one returns a Store.
    std::abort();
  }
  return std::move(*store);
}

void AppTest::sql(const char* statements) {
  Result<storage::sql::Database> db = storage::sql::Database::open(state_dir_.path() / "state" / "tavrel.sqlite3");
  ASSERT_TRUE(db.has_value()) << db.error().text();
  Result<void> done = db->exec(statements);
  ASSERT_TRUE(done.has_value()) << statements << ": " << done.error().text();
}

App& AppTest::start(const std::optional<fs::path>& path, bool emoji) {
  app_.reset();
  return build(open_store(), path, emoji);
}

App& AppTest::restart(const std::optional<fs::path>& path, bool emoji) {
  if (!app_) return start(path, emoji);
  // The store is moved out before the reset so it outlives the old App and can be handed to the
  // new one.
  storage::Store store = std::move(app_->store);
  app_.reset();
  return build(std::move(store), path, emoji);
}

App& AppTest::build(storage::Store store, const std::optional<fs::path>& path, bool emoji) {
  Result<App> made = App::create(std::move(store), path, emoji);
  if (!made) {
    ADD_FAILURE() << "App::create: " << made.error().text();
    std::abort();
  }
  app_.emplace(std::move(*made));
  return *app_;
}

}  // namespace tavrel::app::testing
