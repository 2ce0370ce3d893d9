// The shared fixture of the app tests: a temporary state directory and a
// temporary working directory (the test runs inside it and the previous
// directory comes back at teardown), English messages, an App built on a store
// in that state directory, and helpers that send keys the way a terminal
// delivers them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "i18n/lang.h"
#include "support/temp_dir.h"
#include "term/event.h"

namespace tavrel::app::testing {

namespace fs = std::filesystem;
using tavrel::testing::read_file;
using tavrel::testing::TempDir;

// ---- Keys -----------------------------------------------------------------

inline term::Key ch(char32_t c, term::Modifiers m = {}) { return term::Key::character(c, m); }
inline term::Key ctrl(char32_t c) { return term::Key::character(c, term::kCtrl); }
inline term::Key alt(char32_t c) { return term::Key::character(c, term::kAlt); }
inline term::Key fkey(uint8_t n, term::Modifiers m = {}) { return term::Key::function(n, m); }
inline term::Key named(term::KeyCode code, term::Modifiers m = {}) { return term::Key::named(code, m); }
inline term::Key enter() { return named(term::KeyCode::Enter); }
inline term::Key esc() { return named(term::KeyCode::Esc); }

// Sends one key; the test fails (without stopping) when handle returns an error.
void press(App& app, const term::Key& key);
// Sends each character of a UTF-8 text as a key press ("\n" as Enter, "\t" as Tab).
void type(App& app, std::string_view text);

// ---- Fixture ----------------------------------------------------------------

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The working directory (canonical): the current directory during the test.
  const fs::path& work() const { return work_; }
  // The state directory the store lives in (absolute).
  fs::path state() const { return state_dir_.path(); }

  // Writes `bytes` to `name` under the working directory (parents created)
  // and returns the file's canonical path.
  fs::path write(std::string_view name, std::string_view bytes);

  // Opens a store on the state directory; ASSERT-fails the test on error.
  storage::Store open_store();
  // Builds the App (App::create) into app(), replacing one built before;
  // ASSERT-fails the test on error.
  App& start(const std::optional<fs::path>& path = std::nullopt, bool emoji = true);
  // Builds a new App like start(), reusing the store of the App built last
  // (opening a store costs a few hundred milliseconds of synchronous writes).
  App& restart(const std::optional<fs::path>& path = std::nullopt, bool emoji = true);
  // The App built last; start() must have succeeded.
  App& app() { return *app_; }
  bool started() const { return app_.has_value(); }
  // Drops the App (closing its store), as quitting would.
  void stop() { app_.reset(); }

  // Runs SQL statements on the state database through a second connection,
  // as another program could (for example to make a later write fail).
  void sql(const char* statements);

  // Sets the current language for the rest of the test (restored at teardown).
  void use_lang(i18n::Lang lang) { i18n::set_current_lang(lang); }

 private:
  App& build(storage::Store store, const std::optional<fs::path>& path, bool emoji);

  TempDir state_dir_;
  TempDir work_dir_;
  fs::path work_;
  fs::path previous_cwd_;
  i18n::Lang previous_lang_;
  std::optional<App> app_;
};

}  // namespace tavrel::app::testing
