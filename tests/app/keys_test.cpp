// The key tables of every screen and overlay, as tables of (screen, key,
// expected effect). Each row starts from a fresh App with config.yaml open on
// the row's screen, runs its setup, sends the key and checks the outcome.
#include <functional>

#include "app/detail/actions.h"
#include "app_fixture.h"
#include "base/unicode.h"

namespace tavrel::app::testing {
namespace {

using term::KeyCode;

// Fields, in order: 0 server, 1 server.host, 2 server.port, 3 db,
// 4 db.password, 5 db.list, 6 db.list[0], 7 name, 8 note (a block scalar).
constexpr const char* kConfig =
    "server:\n"
    "  host: example.org\n"
    "  port: 8080\n"
    "db:\n"
    "  password: secret\n"
    "  list:\n"
    "    - a\n"
    "name: demo\n"
    "note: |\n"
    "  text\n";

// Field ids are the path's keys in a JSON-style array, so this is the id of the top-level server
// mapping, and "[\"server\",\"host\"]" is the id of its host field; both the fold set and the edit
// prompt's field use ids in this form.
const std::string kServer = "[\"server\"]";

// One row of a key table: a label for the trace, the screen the App is put on, the key sent to
// handle, the checks run after it, an optional setup run before the key, and the error text handle
// must return. expect runs even when an error is expected, so a row can check that a refused key
// left things unchanged.
struct KeyCase {
  const char* what;
  Screen screen;
  term::Key key;
  std::function<void(App&)> expect;
  std::function<void(App&)> setup = nullptr;
  const char* error = nullptr;  // the error handle must return, if any
};

// Checks the open prompt's kind, title, confirmation flag and input text; text defaults to empty,
// so a prompt opened with a prefilled value must pass that value. The ASSERT ends only this helper
// when no prompt is open.
template <typename Kind>
void expect_prompt(const App& app, std::string_view title, bool confirm, std::string_view text = "") {
  ASSERT_TRUE(app.prompt.has_value());
  EXPECT_TRUE(std::holds_alternative<Kind>(app.prompt->kind));
  EXPECT_EQ(app.prompt->title, title);
  EXPECT_EQ(app.prompt->confirm, confirm);
  EXPECT_EQ(app.prompt->input.text(), text);
}

// A screen reached with no prompt left open over it.
void expect_screen(const App& app, Screen screen) {
  EXPECT_EQ(app.screen, screen);
  EXPECT_FALSE(app.prompt.has_value());
}

// The same key marked as a release; the first global row expects handle to ignore it.
term::Key release(term::Key key) {
  key.kind = term::KeyKind::Release;
  return key;
}

// Runs key tables against config.yaml holding kConfig, next to an empty directory sub that the
// explorer and Settings rows move into.
class KeysTest : public AppTest {
 protected:
  // SetUp runs once per TEST_F, so each table gets new files, while the rows inside one table
  // share them and the store.
  void SetUp() override {
    AppTest::SetUp();
    config_ = write("config.yaml", kConfig);
    fs::create_directory(work() / "sub");
  }

  // Every row starts from restart(config_), so edits, prompts and screen changes never carry over
  // from one row to the next; only the files and the store do.
  void run(const std::vector<KeyCase>& cases) {
    for (const KeyCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " [" + term::key_name(c.key) + "]");
      // The Settings l row leaves the process language set to Chinese, and later rows compare
      // English texts, so the language is reset before each restart.
      use_lang(i18n::Lang::English);
      App& app = restart(config_);
      // The screen is set directly rather than reached by keys, so only the row's key is under
      // test; setup may still change it.
      app.screen = c.screen;
      if (c.setup) c.setup(app);
      Result<void> handled = app.handle(c.key);
      // A row with error needs handle to fail with exactly that text; any other row fails if
      // handle returns an error, and that error's text is printed.
      if (c.error) {
        ASSERT_FALSE(handled.has_value());
        EXPECT_EQ(handled.error().text(), c.error);
      } else {
        EXPECT_TRUE(handled.has_value()) << handled.error().text();
      }
      // expect runs in both cases, after the error check.
      c.expect(app);
    }
  }

  fs::path config_;
};

// ---- Global keys: release, Alt+digit, quit, About, home, settings, function keys ------

TEST_F(KeysTest, GlobalKeys) {
  // Each row sends one key; rows that leave Help, Settings or About set their way back in setup so
  // the expected screen is known.
  run({
      {"a release does nothing", Screen::Structure, release(ctrl('q')), [](App& a) { EXPECT_FALSE(a.quit); }},
      {"Alt+1 is F1", Screen::Structure, alt('1'),
       [](App& a) {
         // Alt with a digit acts as the function key of that number, and 0 stands for F10, as the
         // next row shows.
         EXPECT_EQ(a.screen, Screen::Help);
         EXPECT_EQ(a.return_screen, Screen::Structure);
       }},
      {"Alt+0 is F10", Screen::Structure, alt('0'),
       [](App& a) {
         // F10's Save As prompt opens with an empty input and is not a confirmation.
         expect_prompt<prompt::SaveAs>(
             a, "Save the working copy elsewhere (new path; existing files are never overwritten)", false);
       }},
      {"Ctrl+q quits", Screen::Backups, ctrl('q'), [](App& a) { EXPECT_TRUE(a.quit); }},
      {"Ctrl+h shows About", Screen::Source, ctrl('h'),
       [](App& a) {
         EXPECT_EQ(a.screen, Screen::About);
         EXPECT_EQ(a.about_return_screen, Screen::Source);
         // Opening About resets the scroll that setup left at 7.
         EXPECT_EQ(a.about_scroll, 0);
         EXPECT_EQ(a.document->work, kConfig);  // never the editor's Backspace
       },
       [](App& a) { a.about_scroll = 7; }},
      {"Ctrl+h leaves About", Screen::About, ctrl('h'), [](App& a) { EXPECT_EQ(a.screen, Screen::Backups); },
       [](App& a) { a.about_return_screen = Screen::Backups; }},
      {"Ctrl+o goes home", Screen::Structure, ctrl('o'),
       [](App& a) {
         // Going home clears the filter set in setup and reloads the recent list, which holds
         // config.yaml from the restart.
         EXPECT_EQ(a.screen, Screen::Recent);
         EXPECT_TRUE(a.filter.empty());
         EXPECT_EQ(a.recent.size(), 1u);
       },
       [](App& a) { a.filter = "x"; }},
      {"Ctrl+p opens Settings", Screen::Backups, ctrl('p'),
       [](App& a) {
         EXPECT_EQ(a.screen, Screen::Settings);
         EXPECT_EQ(a.return_screen, Screen::Backups);
         // Settings opens on row 0 whatever row was selected before.
         EXPECT_EQ(a.settings_selected, 0u);
       },
       [](App& a) { a.settings_selected = 2; }},
      {"F12 opens Settings", Screen::Compare, fkey(12),
       [](App& a) {
         EXPECT_EQ(a.screen, Screen::Settings);
         EXPECT_EQ(a.return_screen, Screen::Compare);
       }},
      {"F1 shows Help", Screen::Recent, fkey(1),
       [](App& a) {
         EXPECT_EQ(a.screen, Screen::Help);
         EXPECT_EQ(a.return_screen, Screen::Recent);
       }},
      // Remembering Help itself would make Esc lead back to Help.
      {"F1 on Help keeps the way back", Screen::Help, fkey(1),
       [](App& a) { EXPECT_EQ(a.return_screen, Screen::Structure); },
       [](App& a) { a.return_screen = Screen::Structure; }},
      {"F12 from Help keeps the way back", Screen::Help, fkey(12),
       [](App& a) {
         // From Help, Settings keeps Help's own way back instead of recording Help.
         EXPECT_EQ(a.screen, Screen::Settings);
         EXPECT_EQ(a.return_screen, Screen::Structure);
       },
       [](App& a) { a.return_screen = Screen::Structure; }},
      {"F5 to Source", Screen::Structure, fkey(5),
       [](App& a) {
         EXPECT_EQ(a.screen, Screen::Source);
         EXPECT_EQ(a.editor.cursor(), ui::Position{});
         EXPECT_EQ(a.editor_top, 0u);
       },
       [](App& a) {
         a.editor.set_cursor({3, 2});
         a.editor_top = 5;
       }},
      {"F5 back to Structure", Screen::Source, fkey(5), [](App& a) { EXPECT_EQ(a.screen, Screen::Structure); }},
      {"F5 without a document", Screen::Recent, fkey(5), [](App& a) { EXPECT_EQ(a.screen, Screen::Recent); },
       [](App& a) { a.document.reset(); }},
      {"F9 reviews, then asks to save", Screen::Structure, fkey(9),
       [](App& a) {
         // No stored version is set as the right side, and the confirmation names the document's
         // real path.
         EXPECT_EQ(a.screen, Screen::Compare);
         ASSERT_TRUE(a.compare.has_value());
         EXPECT_FALSE(a.compare->right_version.has_value());
         expect_prompt<prompt::Save>(a, "Back up and save to " + a.document->real_path.string() + "?", true);
       }},
      {"F9 without a document", Screen::Recent, fkey(9), [](App& a) { expect_screen(a, Screen::Recent); },
       [](App& a) { a.document.reset(); }},
  });
}

TEST_F(KeysTest, AboutTable) {
  // Puts the App on About with Settings as the way back and the given scroll.
  auto on_about = [](uint16_t scroll) {
    return [scroll](App& a) {
      a.about_return_screen = Screen::Settings;
      a.about_scroll = scroll;
    };
  };
  auto scroll_is = [](uint16_t expected) {
    return [expected](App& a) {
      EXPECT_EQ(a.screen, Screen::About);
      EXPECT_EQ(a.about_scroll, expected);
    };
  };
  // The numbers show the steps: Down adds 1 and stops at 65535, the uint16_t maximum, instead of
  // wrapping to 0; PageDown from 5 gives 15, a page of ten; PageUp from 5 gives 0 because it stops
  // at zero; End jumps to the maximum.
  run({
      {"Enter returns", Screen::About, enter(), [](App& a) { EXPECT_EQ(a.screen, Screen::Settings); }, on_about(0)},
      {"Esc returns", Screen::About, esc(), [](App& a) { EXPECT_EQ(a.screen, Screen::Settings); }, on_about(0)},
      {"Up stops at 0", Screen::About, named(KeyCode::Up), scroll_is(0), on_about(0)},
      {"Down", Screen::About, named(KeyCode::Down), scroll_is(4), on_about(3)},
      {"Down stops at 65535", Screen::About, named(KeyCode::Down), scroll_is(65535), on_about(65535)},
      {"PageUp", Screen::About, named(KeyCode::PageUp), scroll_is(0), on_about(5)},
      {"PageDown", Screen::About, named(KeyCode::PageDown), scroll_is(15), on_about(5)},
      {"Home", Screen::About, named(KeyCode::Home), scroll_is(0), on_about(5)},
      {"End", Screen::About, named(KeyCode::End), scroll_is(65535), on_about(5)},
      {"F1 is ignored", Screen::About, fkey(1), scroll_is(5), on_about(5)},
      {"Ctrl+o is ignored", Screen::About, ctrl('o'), scroll_is(5), on_about(5)},
  });
}

TEST_F(KeysTest, EscTable) {
  run({
      {"Recent reloads and clears the filter", Screen::Recent, esc(),
       [](App& a) {
         // Esc on Recent stays there, but it clears the filter and reloads the list that setup
         // emptied.
         EXPECT_EQ(a.screen, Screen::Recent);
         EXPECT_TRUE(a.filter.empty());
         EXPECT_EQ(a.recent.size(), 1u);
       },
       [](App& a) {
         a.filter = "zzz";
         a.recent.clear();
       }},
      {"Explorer cancels an import pick", Screen::Explorer, esc(),
       [](App& a) {
         // Cancelling an import pick returns to Backups, drops the pick and reports Cancelled.
         EXPECT_EQ(a.screen, Screen::Backups);
         EXPECT_FALSE(a.pending_pick.has_value());
         EXPECT_EQ(a.status, "Cancelled");
       },
       [](App& a) { a.pending_pick = Pick::ImportDir; }},
      {"Explorer cancels a backup-directory pick", Screen::Explorer, esc(),
       [](App& a) { EXPECT_EQ(a.screen, Screen::Settings); }, [](App& a) { a.pending_pick = Pick::BackupDir; }},
      {"Explorer goes home", Screen::Explorer, esc(), [](App& a) { EXPECT_EQ(a.screen, Screen::Recent); }},
      {"Structure clears its filter first", Screen::Structure, esc(),
       [](App& a) {
         // The first Esc only clears the filter; with no filter, as in the next row, Esc goes
         // home.
         EXPECT_EQ(a.screen, Screen::Structure);
         EXPECT_TRUE(a.filter.empty());
       },
       [](App& a) { a.filter = "port"; }},
      {"Structure goes home", Screen::Structure, esc(), [](App& a) { EXPECT_EQ(a.screen, Screen::Recent); }},
      {"Source", Screen::Source, esc(),
       [](App& a) {
         // Leaving Source also clears the filter set in setup.
         EXPECT_EQ(a.screen, Screen::Structure);
         EXPECT_TRUE(a.filter.empty());
       },
       [](App& a) { a.filter = "port"; }},
      {"Compare", Screen::Compare, esc(), [](App& a) { EXPECT_EQ(a.screen, Screen::Structure); }},
      {"Backups", Screen::Backups, esc(), [](App& a) { EXPECT_EQ(a.screen, Screen::Structure); }},
      {"Settings", Screen::Settings, esc(), [](App& a) { EXPECT_EQ(a.screen, Screen::Backups); },
       [](App& a) { a.return_screen = Screen::Backups; }},
      {"Help", Screen::Help, esc(), [](App& a) { EXPECT_EQ(a.screen, Screen::Source); },
       [](App& a) { a.return_screen = Screen::Source; }},
  });
}

// ---- Paging and the document's undo ------------------------------------------------------

TEST_F(KeysTest, PagingAndUndo) {
  // PageDown from field 0 lands on field 8, the last of the nine, so paging stops at the end of a
  // short list.
  run({
      {"PageDown stops at the last field", Screen::Structure, named(KeyCode::PageDown),
       [](App& a) { EXPECT_EQ(a.field_selected, 8u); }},
      {"PageUp", Screen::Structure, named(KeyCode::PageUp), [](App& a) { EXPECT_EQ(a.field_selected, 0u); },
       [](App& a) { a.field_selected = 8; }},
      {"PageDown on a one-row list", Screen::Recent, named(KeyCode::PageDown),
       [](App& a) { EXPECT_EQ(a.selected, 0u); }, [](App& a) { ASSERT_TRUE(a.go_home().has_value()); }},
      {"PageDown in the explorer", Screen::Explorer, named(KeyCode::PageDown),
       [](App& a) { EXPECT_EQ(a.selected, 1u); }, [](App& a) { ASSERT_TRUE(a.browse(".").has_value()); }},
      {"Ctrl+z undoes the document", Screen::Structure, ctrl('z'),
       [](App& a) {
         // Undoing setup's set_work restores kConfig, marks the draft dirty and reloads the
         // editor's lines.
         EXPECT_EQ(a.document->work, kConfig);
         EXPECT_TRUE(a.draft_dirty);
         EXPECT_EQ(a.editor.lines()[0], "server:");
       },
       [](App& a) {
         a.document->set_work("x: 1\n");
         a.reload_editor();
       }},
      {"Ctrl+y redoes on Source", Screen::Source, ctrl('y'),
       [](App& a) {
         EXPECT_EQ(a.document->work, "x: 1\n");
         EXPECT_EQ(a.editor.lines()[0], "x: 1");
       },
       [](App& a) {
         // set_work then undo_step leaves "x: 1" on the redo stack for Ctrl+y.
         a.document->set_work("x: 1\n");
         a.document->undo_step();
       }},
      {"Ctrl+z on Source keeps the cursor, clamped to the text", Screen::Source, ctrl('z'),
       [](App& a) {
         EXPECT_EQ(a.document->work, kConfig);
         EXPECT_EQ(a.editor.cursor().line, 2u);
         EXPECT_EQ(a.editor.cursor().column, a.editor.lines()[2].size());
       },
       [](App& a) {
         a.document->set_work(std::string(kConfig) + "extra: 1\n");
         a.reload_editor();
         a.editor.set_cursor(ui::Position{2, 99});
       }},
      {"Ctrl+z on Compare refreshes the comparison", Screen::Compare, ctrl('z'),
       [](App& a) {
         EXPECT_EQ(a.document->work, kConfig);
         ASSERT_TRUE(a.compare.has_value());
         // After the undo the working copy equals the disk text, so the refreshed comparison has
         // no hunks.
         EXPECT_TRUE(a.compare->comparison.hunks.empty());
       },
       [](App& a) {
         a.document->set_work("x: 1\n");
         // Opens Compare against the disk while the working copy holds the edited text.
         ASSERT_TRUE(detail::compare_with(a, std::nullopt).has_value());
       }},
      {"Ctrl+z elsewhere is z", Screen::Recent, ctrl('z'), [](App& a) { EXPECT_EQ(a.document->work, "x: 1\n"); },
       [](App& a) { a.document->set_work("x: 1\n"); }},
  });
}

// ---- Recent -------------------------------------------------------------------------------

TEST_F(KeysTest, RecentTable) {
  auto home = [](App& a) { ASSERT_TRUE(a.go_home().has_value()); };
  // Dropping the document after going home lets the Enter row show that opening the row brings a
  // document back.
  auto home_without_document = [](App& a) {
    ASSERT_TRUE(a.go_home().has_value());
    a.document.reset();
  };
  // Each row starts from go_home, so Recent holds the one row for config.yaml from the restart.
  run({
      {"Enter opens the row", Screen::Recent, enter(),
       [](App& a) {
         ASSERT_TRUE(a.document.has_value());
         EXPECT_EQ(a.screen, Screen::Structure);
       },
       home_without_document},
      {"Down stays within the list", Screen::Recent, named(KeyCode::Down),
       [](App& a) { EXPECT_EQ(a.selected, 0u); }, home},
      {"Delete asks to remove the row", Screen::Recent, named(KeyCode::Delete),
       [this](App& a) {
         expect_prompt<prompt::RemoveRecent>(
             a, "Remove from the recent list? The file, backups and draft are kept", true);
         // The prompt carries the row's path as a string, here the test's config.yaml.
         EXPECT_EQ(std::get<prompt::RemoveRecent>(a.prompt->kind).path, config_.string());
       },
       home},
      {"Delete with no row", Screen::Recent, named(KeyCode::Delete),
       [](App& a) { EXPECT_FALSE(a.prompt.has_value()); },
       [](App& a) {
         // A filter that matches nothing leaves no row, so Delete opens no prompt.
         ASSERT_TRUE(a.go_home().has_value());
         a.filter = "nothing matches";
       }},
      {"F3 asks for a path", Screen::Recent, fkey(3),
       [](App& a) { expect_prompt<prompt::OpenPath>(a, "Enter an absolute or relative path to open", false); }},
      {"o asks for a path", Screen::Recent, ch('o'),
       [](App& a) { expect_prompt<prompt::OpenPath>(a, "Enter an absolute or relative path to open", false); }},
      {"b browses", Screen::Recent, ch('b'),
       [this](App& a) {
         EXPECT_EQ(a.screen, Screen::Explorer);
         // Browsing starts in the working directory.
         EXPECT_EQ(a.explorer_dir, work());
       }},
      {"Alt+b is b", Screen::Recent, alt('b'), [](App& a) { EXPECT_EQ(a.screen, Screen::Explorer); }},
      {"F2 browses", Screen::Recent, fkey(2), [](App& a) { EXPECT_EQ(a.screen, Screen::Explorer); }},
      {"/ searches", Screen::Recent, ch('/'),
       [](App& a) { expect_prompt<prompt::Search>(a, "Search recent file names and paths", false); }},
      {"q quits", Screen::Recent, ch('q'), [](App& a) { EXPECT_TRUE(a.quit); }},
  });
}

// ---- Explorer -----------------------------------------------------------------------------

TEST_F(KeysTest, ExplorerTable) {
  // The listing of the working directory: sub, then config.yaml.
  auto listed = [](App& a) { ASSERT_TRUE(a.browse(".").has_value()); };
  // Lists the empty directory sub.
  auto in_sub = [](App& a) { ASSERT_TRUE(a.browse("sub").has_value()); };
  // Selects row 1, config.yaml, in the working directory's listing.
  auto on_file = [](App& a) {
    ASSERT_TRUE(a.browse(".").has_value());
    a.selected = 1;
  };
  // Each row first builds a listing through listed, in_sub or on_file, so the key acts on known
  // entries.
  run({
      {"Down", Screen::Explorer, named(KeyCode::Down), [](App& a) { EXPECT_EQ(a.selected, 1u); }, listed},
      {"Up stops at 0", Screen::Explorer, named(KeyCode::Up), [](App& a) { EXPECT_EQ(a.selected, 0u); }, listed},
      {"Enter enters a directory", Screen::Explorer, enter(),
       [this](App& a) { EXPECT_EQ(a.explorer_dir, work() / "sub"); }, listed},
      {"Right enters a directory", Screen::Explorer, named(KeyCode::Right),
       [this](App& a) { EXPECT_EQ(a.explorer_dir, work() / "sub"); }, listed},
      {"Right leaves a file alone", Screen::Explorer, named(KeyCode::Right),
       [this](App& a) {
         EXPECT_EQ(a.screen, Screen::Explorer);
         EXPECT_EQ(a.explorer_dir, work());
       },
       [](App& a) {
         ASSERT_TRUE(a.browse(".").has_value());
         a.selected = 1;
         // With the document dropped, a Right that opened the file would leave a document open and
         // change the screen.
         a.document.reset();
       }},
      {"Enter opens a file", Screen::Explorer, enter(),
       [](App& a) {
         ASSERT_TRUE(a.document.has_value());
         EXPECT_EQ(a.screen, Screen::Structure);
       },
       [&](App& a) {
         // on_file is captured by reference, and the lambda runs inside run while on_file still
         // exists.
         on_file(a);
         a.document.reset();
       }},
      {"Enter on a file while picking", Screen::Explorer, enter(),
       [](App& a) {
         // While picking, Enter on a file neither opens it nor leaves the explorer.
         EXPECT_FALSE(a.document.has_value());
         EXPECT_EQ(a.screen, Screen::Explorer);
       },
       [](App& a) {
         ASSERT_TRUE(a.browse(".").has_value());
         a.pending_pick = Pick::ImportDir;
         // The pick lists directories only; put a file row back to be sure it is not opened.
         a.entries.push_back(Entry{"config.yaml", fs::path("config.yaml"), false, false});
         a.selected = 1;
         a.document.reset();
       }},
      {"Backspace goes up to the directory we came from", Screen::Explorer, named(KeyCode::Backspace),
       [this](App& a) {
         // Going up from sub selects sub's row in the parent listing.
         EXPECT_EQ(a.explorer_dir, work());
         ASSERT_LT(a.selected, a.entries.size());
         EXPECT_EQ(a.entries[a.selected].name, "sub");
       },
       in_sub},
      {"Left goes up", Screen::Explorer, named(KeyCode::Left),
       [this](App& a) { EXPECT_EQ(a.explorer_dir, work().parent_path()); }, listed},
      {"Left at the root", Screen::Explorer, named(KeyCode::Left),
       [](App& a) { EXPECT_EQ(a.explorer_dir, fs::path("/")); },
       [](App& a) { ASSERT_TRUE(a.browse("/").has_value()); }},
      {"F3 asks for a file path", Screen::Explorer, fkey(3),
       [this](App& a) { expect_prompt<prompt::OpenPath>(a, "Open a file path", false, work().string() + "/"); },
       listed},
      {"F3 while picking asks for a directory", Screen::Explorer, fkey(3),
       [this](App& a) {
         // The directory prompt is prefilled with the current directory, without the slash.
         expect_prompt<prompt::BackupDir>(a, "Type a directory path (absolute)", false, work().string());
       },
       [](App& a) {
         ASSERT_TRUE(a.browse(".").has_value());
         a.pending_pick = Pick::BackupDir;
       }},
      {"h shows hidden names", Screen::Explorer, ch('h'),
       [](App& a) {
         // With hidden names shown, the listing has three entries: .hidden, sub and config.yaml.
         EXPECT_TRUE(a.show_hidden);
         EXPECT_EQ(a.entries.size(), 3u);
       },
       [this](App& a) {
         // .hidden is written before browse so that it is in the listing that h then reveals.
         write(".hidden", "");
         ASSERT_TRUE(a.browse(".").has_value());
       }},
      {"F2 without a pick", Screen::Explorer, fkey(2), [](App& a) { EXPECT_EQ(a.screen, Screen::Explorer); },
       listed},
      {"F2 accepts an import pick", Screen::Explorer, fkey(2),
       [this](App& a) {
         // F2 accepts the directory shown, sub, and opens the mode prompt for it on Backups.
         EXPECT_EQ(a.screen, Screen::Backups);
         EXPECT_FALSE(a.pending_pick.has_value());
         ASSERT_TRUE(a.prompt.has_value());
         ASSERT_TRUE(std::holds_alternative<prompt::ImportMode>(a.prompt->kind));
         EXPECT_EQ(std::get<prompt::ImportMode>(a.prompt->kind).dir, work() / "sub");
       },
       [](App& a) {
         a.pending_pick = Pick::ImportDir;
         ASSERT_TRUE(a.browse("sub").has_value());
       }},
  });
}

// ---- Structure ----------------------------------------------------------------------------

TEST_F(KeysTest, StructureTable) {
  // field_selected indexes the visible rows; select(40) in a later row is past the nine fields,
  // and the App treats it as the last one, note.
  auto select = [](size_t index) { return [index](App& a) { a.field_selected = index; }; };
  auto selected_is = [](size_t index) { return [index](App& a) { EXPECT_EQ(a.field_selected, index); }; };
  // With nothing folded, the indexes follow kConfig's field order given above it.
  run({
      {"Enter folds a container", Screen::Structure, enter(),
       [](App& a) { EXPECT_TRUE(a.collapsed.contains(kServer)); }, select(0)},
      {"F2 unfolds it again", Screen::Structure, fkey(2),
       [](App& a) { EXPECT_FALSE(a.collapsed.contains(kServer)); },
       [](App& a) { a.collapsed.insert(kServer); }},
      {"Enter edits a scalar", Screen::Structure, enter(),
       [](App& a) {
         // Enter on a scalar opens an edit prompt titled with the dotted path and the value's
         // type, prefilled with the value and carrying the field's id.
         expect_prompt<prompt::EditField>(a, "Edit server.host (string)", false, "example.org");
         EXPECT_EQ(std::get<prompt::EditField>(a.prompt->kind).field.id(), "[\"server\",\"host\"]");
       },
       select(1)},
      {"Enter on a complex value", Screen::Structure, enter(), [](App& a) { EXPECT_FALSE(a.prompt); }, select(8),
       "Edit this complex value in source mode (F5)"},
      {"Enter while the source does not parse", Screen::Structure, enter(), [](App& a) { EXPECT_FALSE(a.prompt); },
       [](App& a) {
         // While the source does not parse, even a scalar row is refused.
         a.document->set_work("server: [\n");
         a.field_selected = 1;
       },
       "Fix the syntax error in source mode first"},
      {"a stale selection means the last field", Screen::Structure, enter(),
       [](App& a) { EXPECT_FALSE(a.prompt); }, select(40), "Edit this complex value in source mode (F5)"},
      {"Left folds an open container", Screen::Structure, named(KeyCode::Left),
       [](App& a) { EXPECT_TRUE(a.collapsed.contains(kServer)); }, select(0)},
      {"Left on a folded container goes to its parent", Screen::Structure, named(KeyCode::Left), selected_is(3),
       [](App& a) {
         // With db.list folded, Left on it (row 5) moves to its parent db, row 3.
         a.collapsed.insert("[\"db\",\"list\"]");
         a.field_selected = 5;
       }},
      {"Left on a scalar goes to its parent", Screen::Structure, named(KeyCode::Left), selected_is(0), select(2)},
      {"Left on a top-level scalar stays", Screen::Structure, named(KeyCode::Left), selected_is(7), select(7)},
      {"Right unfolds", Screen::Structure, named(KeyCode::Right),
       [](App& a) { EXPECT_TRUE(a.collapsed.empty()); },
       [](App& a) { a.collapsed.insert(kServer); }},
      {"Up", Screen::Structure, named(KeyCode::Up), selected_is(1), select(2)},
      {"a repeat acts as a press", Screen::Structure,
       term::Key{KeyCode::Down, 0, 0, {}, term::KeyKind::Repeat}, selected_is(3), select(2)},
      {"Down stops at the last field", Screen::Structure, named(KeyCode::Down), selected_is(8), select(8)},
      {"Home", Screen::Structure, named(KeyCode::Home), selected_is(0), select(5)},
      {"End", Screen::Structure, named(KeyCode::End), selected_is(8), select(0)},
      {"- collapses all, keeping the nearest visible ancestor", Screen::Structure, ch('-'),
       [](App& a) {
         // - folds the three containers server, db and db.list, leaving four rows (server, db,
         // name, note); the selection on db.list[0] moves to db, now row 1.
         EXPECT_EQ(a.collapsed.size(), 3u);
         EXPECT_EQ(a.visible_fields().size(), 4u);
         EXPECT_EQ(a.field_selected, 1u);  // db
         EXPECT_EQ(a.status, "Collapsed all nodes");
       },
       select(6)},
      {"+ expands all, keeping the field", Screen::Structure, ch('+'),
       [](App& a) {
         // With server and db folded, row 1 is db; after + expands everything, db is row 3 again,
         // so the same field stays selected.
         EXPECT_TRUE(a.collapsed.empty());
         EXPECT_EQ(a.field_selected, 3u);  // db again
         EXPECT_EQ(a.status, "Expanded all nodes");
       },
       [](App& a) {
         for (const char* id : {"[\"server\"]", "[\"db\"]"}) a.collapsed.insert(id);
         a.field_selected = 1;
       }},
      {"* expands all", Screen::Structure, ch('*'), [](App& a) { EXPECT_TRUE(a.collapsed.empty()); },
       [](App& a) { a.collapsed.insert(kServer); }},
      {"v reveals sensitive values", Screen::Structure, ch('v'), [](App& a) { EXPECT_TRUE(a.reveal_sensitive); }},
      {"an unbound key does nothing", Screen::Structure, ch('x'),
       [](App& a) {
         // x is unbound on Structure: no prompt opens, and the screen and the text stay as they
         // were.
         expect_screen(a, Screen::Structure);
         EXPECT_EQ(a.document->work, kConfig);
       }},
  });
}

// ---- The fallback table, from each screen that reaches it ----------------------------------

TEST_F(KeysTest, FallbackTable) {
  // The prompt title each search key is expected to open.
  const std::string search = "Search paths or content (source mode accepts regular expressions)";
  auto searches = [search](App& a) { expect_prompt<prompt::Search>(a, search, false); };
  auto saves_as = [](App& a) {
    expect_prompt<prompt::SaveAs>(a, "Save the working copy elsewhere (new path; existing files are never overwritten)",
                                  false);
  };
  // The store outlives each row, so rows look at the newest snapshot only.
  auto backed_up = [](App& a) {
    // The id's first eight characters follow the 30-character prefix "Backed up the file on disk
    // as ", hence substr(30, 8).
    EXPECT_TRUE(a.status.starts_with("Backed up the file on disk as "));
    EXPECT_TRUE(a.status.ends_with("; unsaved changes stay in the draft"));
    Result<std::vector<storage::Snapshot>> rows = a.store.snapshots(a.document->real_path);
    ASSERT_TRUE(rows.has_value());
    ASSERT_FALSE(rows->empty());
    // rows[0] is the newest snapshot, the one this F7 wrote.
    EXPECT_EQ((*rows)[0].reason, "manual");
    EXPECT_EQ(a.status.substr(30, 8), (*rows)[0].id.substr(0, 8));
  };
  // Opens a comparison against the disk, so the / row on Compare runs with a comparison present.
  auto compared = [](App& a) { ASSERT_TRUE(detail::compare_with(a, std::nullopt).has_value()); };
  run({
      {"/ on Structure", Screen::Structure, ch('/'), searches},
      {"F3 on Structure", Screen::Structure, fkey(3), searches},
      {"F3 on Source", Screen::Source, fkey(3), searches},
      {"/ on Compare", Screen::Compare, ch('/'), searches, compared},
      {"r asks to reload", Screen::Structure, ch('r'),
       [](App& a) {
         // r on Structure asks for confirmation before reloading.
         expect_prompt<prompt::ReloadBaseline>(a,
                                               "Reload the disk file as the save baseline? The working copy is kept; "
                                               "compare again before saving",
                                               true);
       }},
      {"F4 opens the version picker", Screen::Structure, fkey(4),
       [](App& a) { EXPECT_TRUE(a.version_picker.has_value()); }},
      {"F6 shows the backups", Screen::Structure, fkey(6), [](App& a) { expect_screen(a, Screen::Backups); }},
      {"F8 shows the backups from Source", Screen::Source, fkey(8),
       [](App& a) { expect_screen(a, Screen::Backups); }},
      {"F6 without a document", Screen::Structure, fkey(6), [](App& a) { EXPECT_EQ(a.screen, Screen::Structure); },
       [](App& a) { a.document.reset(); }},
      {"F7 backs up the disk", Screen::Structure, fkey(7), backed_up},
      {"F7 backs up the disk, not the working copy", Screen::Source, fkey(7),
       [](App& a) {
         // The F7 snapshot holds kConfig, the disk text, although setup changed the working copy.
         Result<std::vector<storage::Snapshot>> rows = a.store.snapshots(a.document->real_path);
         ASSERT_TRUE(rows.has_value() && !rows->empty());
         Result<std::string> content = a.store.read_snapshot(a.document->real_path, (*rows)[0].id);
         ASSERT_TRUE(content.has_value());
         EXPECT_EQ(*content, kConfig);
       },
       [](App& a) { a.document->set_work("x: 1\n"); }},
      {"F7 without a document", Screen::Structure, fkey(7), [](App&) {}, [](App& a) { a.document.reset(); },
       "No file is open"},
      {"F10 saves a copy", Screen::Structure, fkey(10), saves_as},
      {"F10 on Source", Screen::Source, fkey(10), saves_as},
      {"F7 refuses a file changed on disk (last: it rewrites the file)", Screen::Structure, fkey(7),
       [](App& a) { EXPECT_TRUE(a.status.starts_with("Opened ")); },
       [this](App&) { write("config.yaml", "changed: 1\n"); },
       "File on disk was modified externally; reload and compare before saving. Nothing was written"},
  });
}

// ---- Source: the editor takes every key the main handling leaves -------------------------

TEST_F(KeysTest, SourceTable) {
  run({
      {"a character edits the working copy", Screen::Source, ch('#'),
       [](App& a) {
         EXPECT_EQ(a.document->work, std::string("#") + kConfig);
         EXPECT_TRUE(a.draft_dirty);
       }},
      {"Enter splits the line", Screen::Source, enter(),
       [](App& a) { EXPECT_EQ(a.document->work, std::string("\n") + kConfig); }},
      {"a cursor key changes nothing", Screen::Source, named(KeyCode::Down),
       [](App& a) {
         // Moving the cursor adds no undo step and leaves the draft clean.
         EXPECT_EQ(a.editor.cursor().line, 1u);
         EXPECT_EQ(a.document->undo.size(), 0u);
         EXPECT_FALSE(a.draft_dirty);
       }},
      {"PageDown moves the cursor, not a list", Screen::Source, named(KeyCode::PageDown),
       [](App& a) { EXPECT_EQ(a.editor.cursor().line, 10u); }},
      {"r is typed", Screen::Source, ch('r'),
       [](App& a) {
         // r is typed into the editor, so no reload prompt opens.
         EXPECT_FALSE(a.prompt.has_value());
         EXPECT_EQ(a.document->work, std::string("r") + kConfig);
       }},
      {"F11 goes to the widget", Screen::Source, fkey(11), [](App& a) { expect_screen(a, Screen::Source); }},
      {"Ctrl+Enter checks the source", Screen::Source, named(KeyCode::Enter, term::kCtrl),
       [](App& a) {
         // Ctrl+Enter checks the source and returns to Structure without changing the text.
         EXPECT_EQ(a.screen, Screen::Structure);
         EXPECT_EQ(a.status, "Source validated and the structure refreshed; F9 saves");
         EXPECT_EQ(a.document->work, kConfig);
       }},
  });
  // Outside the table: F2 on Source with text that does not parse fails, and its message is the
  // document's own parse error.
  App& app = restart(config_);
  app.document->set_work("a: [\n");
  app.screen = Screen::Source;
  Result<void> checked = app.handle(fkey(2));
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().text(), *app.document->error);
}

// ---- Backups --------------------------------------------------------------------------------

TEST_F(KeysTest, BackupsTable) {
  // Writes two snapshots of the disk text, "one" then "two", and show_backups loads them into the
  // list.
  auto with_backups = [](App& a) {
    for (const char* reason : {"one", "two"}) {
      ASSERT_TRUE(a.store.write_snapshot(a.document->real_path, a.document->disk, reason, "2024-01-01").has_value());
    }
    ASSERT_TRUE(a.show_backups().has_value());
  };
  // Rows with with_backups act on the first of two backups; the others run with an empty list.
  run({
      {"Down", Screen::Backups, named(KeyCode::Down), [](App& a) { EXPECT_EQ(a.selected, 1u); }, with_backups},
      {"Enter compares with the backup", Screen::Backups, enter(),
       [](App& a) {
         EXPECT_EQ(a.screen, Screen::Compare);
         ASSERT_TRUE(a.compare.has_value());
         // Enter compares with the selected backup, row 0, whose id becomes the right version.
         EXPECT_EQ(a.compare->right_version, a.backups[0].id);
       },
       with_backups},
      {"F4 compares too", Screen::Backups, fkey(4), [](App& a) { EXPECT_EQ(a.screen, Screen::Compare); },
       with_backups},
      {"F8 asks to load it", Screen::Backups, fkey(8),
       [](App& a) {
         expect_prompt<prompt::LoadBackup>(
             a, "Load the selected backup into the working copy? Only F9 writes it back", true);
         // LoadBackup carries the id of the selected backup.
         EXPECT_EQ(std::get<prompt::LoadBackup>(a.prompt->kind).id, a.backups[0].id);
       },
       with_backups},
      {"F10 asks where to export it", Screen::Backups, fkey(10),
       [](App& a) {
         expect_prompt<prompt::ExportBackup>(
             a, "Export the backup (new path; existing files are never overwritten)", false);
       },
       with_backups},
      {"F8 with no backup", Screen::Backups, fkey(8), [](App& a) { EXPECT_FALSE(a.prompt.has_value()); }},
      {"F7 backs up and refreshes the list", Screen::Backups, fkey(7),
       [](App& a) {
         // F7 adds a manual snapshot, which is listed first, and the list is refreshed to match
         // the store's count.
         EXPECT_EQ(a.screen, Screen::Backups);
         ASSERT_FALSE(a.backups.empty());
         EXPECT_EQ(a.backups[0].reason, "manual");
         EXPECT_EQ(a.backups.size(), a.store.snapshots(a.document->real_path)->size());
       },
       with_backups},
      {"i starts an import pick", Screen::Backups, ch('i'),
       [this](App& a) {
         // i starts an import pick in the working directory.
         EXPECT_EQ(a.screen, Screen::Explorer);
         EXPECT_EQ(a.pending_pick, Pick::ImportDir);
         EXPECT_EQ(a.explorer_dir, work());
         EXPECT_EQ(a.status, "Choose the directory containing backups: F2 select, F3 type a path, Esc cancel");
       }},
      {"F2 starts an import pick", Screen::Backups, fkey(2), [](App& a) { EXPECT_EQ(a.pending_pick, Pick::ImportDir); }},
      {"an import needs a document", Screen::Backups, ch('i'),
       [](App& a) { EXPECT_FALSE(a.pending_pick.has_value()); }, [](App& a) { a.document.reset(); },
       "No file is open"},
  });
}

// ---- Settings -------------------------------------------------------------------------------

TEST_F(KeysTest, SettingsTable) {
  // The store outlives each row: the backend rows start from Directory.
  auto row = [](size_t index) {
    // Forcing Directory undoes any switch an earlier row made in the shared store, so every
    // backend row starts from the same state.
    return [index](App& a) {
      a.settings_selected = index;
      const fs::path root = a.store.backup_root();
      ASSERT_TRUE(a.store.configure(storage::Backend::Directory, root).has_value());
    };
  };
  auto row_is = [](size_t index) { return [index](App& a) { EXPECT_EQ(a.settings_selected, index); }; };
  // Switching the backend also selects row 0, even when b is pressed from row 3.
  auto switched_backend = [](App& a) {
    EXPECT_EQ(a.store.backend(), storage::Backend::Sqlite);
    EXPECT_EQ(a.status, "Backup storage: SQLite");
    EXPECT_EQ(a.settings_selected, 0u);
  };
  // The rows run from 0 to 3: Down stops at 3 and Up stops at 0.
  run({
      {"Down", Screen::Settings, named(KeyCode::Down), row_is(1)},
      {"Down stops at row 3", Screen::Settings, named(KeyCode::Down), row_is(3), row(3)},
      {"Up stops at row 0", Screen::Settings, named(KeyCode::Up), row_is(0)},
      {"End", Screen::Settings, named(KeyCode::End), row_is(3)},
      {"Home", Screen::Settings, named(KeyCode::Home), row_is(0), row(2)},
      {"Enter on row 0 switches the backend", Screen::Settings, enter(), switched_backend, row(0)},
      {"space activates", Screen::Settings, ch(' '), switched_backend, row(0)},
      {"b selects and switches", Screen::Settings, ch('b'), switched_backend, row(3)},
      {"Right on the About row", Screen::Settings, named(KeyCode::Right),
       [](App& a) {
         // Row 3 is the About row; Right on it opens About with Settings as the way back.
         EXPECT_EQ(a.screen, Screen::About);
         EXPECT_EQ(a.about_return_screen, Screen::Settings);
       },
       row(3)},
      {"a shows About", Screen::Settings, ch('a'), [](App& a) { EXPECT_EQ(a.screen, Screen::About); }},
      {"l switches the language and says so in it", Screen::Settings, ch('l'),
       [](App& a) {
         // l switches the process language, stores it, reports the switch in the new language and
         // selects row 1.
         EXPECT_EQ(i18n::current_lang(), i18n::Lang::Chinese);
         EXPECT_EQ(a.store.lang(), i18n::Lang::Chinese);
         EXPECT_EQ(a.status, "介面語言：中文");
         EXPECT_EQ(a.settings_selected, 1u);
       }},
      {"p starts the backup-directory pick at the nearest existing ancestor", Screen::Settings, ch('p'),
       [this](App& a) {
         // The configured root sub/not/yet does not exist, so the pick starts at sub, its nearest
         // existing ancestor.
         EXPECT_EQ(a.screen, Screen::Explorer);
         EXPECT_EQ(a.pending_pick, Pick::BackupDir);
         EXPECT_EQ(a.explorer_dir, work() / "sub");
         EXPECT_EQ(a.status,
                   "Pick a backup directory: → enter, ← parent, F2 choose this directory, F3 type a path, Esc cancel");
         // Settings keeps where it was entered from, so Esc can still leave it after the pick.
         EXPECT_EQ(a.return_screen, Screen::Structure);
       },
       [this](App& a) {
         ASSERT_TRUE(a.store.configure(storage::Backend::Sqlite, work() / "sub" / "not" / "yet").has_value());
         a.return_screen = Screen::Structure;
       }},
      {"Up on Help does nothing", Screen::Help, named(KeyCode::Up), [](App& a) { expect_screen(a, Screen::Help); }},
  });
}

// ---- Overlays: prompt, version picker, import preview ---------------------------------------

TEST_F(KeysTest, PromptTable) {
  // An input prompt holding "ab" with the cursor at its end, column 2.
  auto text_input = [](App& a) {
    a.open_prompt("Type", prompt::OpenPath{}, "ab", false);
    a.prompt->input.set_cursor({0, 2});
  };
  // A confirmation prompt with no input text.
  auto confirmation = [](App& a) { a.open_prompt("Sure?", prompt::RemoveRecent{"/nowhere"}, "", true); };
  auto input_is = [](const char* text) {
    return [text](App& a) {
      ASSERT_TRUE(a.prompt.has_value());
      EXPECT_EQ(a.prompt->input.text(), text);
    };
  };
  auto still_open = [](App& a) {
    ASSERT_TRUE(a.prompt.has_value());
    EXPECT_EQ(a.prompt->title, "Sure?");
    EXPECT_FALSE(a.quit);
  };
  // A silent decline leaves the status from the restart, which starts with "Opened ".
  auto closed_silently = [](App& a) {
    EXPECT_FALSE(a.prompt.has_value());
    EXPECT_TRUE(a.status.starts_with("Opened "));
  };
  auto cancelled = [](App& a) {
    EXPECT_FALSE(a.prompt.has_value());
    EXPECT_EQ(a.status, "Cancelled");
  };
  // In an input prompt, y, N, Ctrl+q and F1 go to the input or are ignored rather than taking
  // their usual meanings; in a confirmation, Enter, x and Ctrl+q are ignored, while Y, n, N and
  // Esc act.
  run({
      {"y is typed", Screen::Structure, ch('y'), input_is("aby"), text_input},
      {"N is typed", Screen::Structure, ch('N'), input_is("abN"), text_input},
      {"Backspace edits", Screen::Structure, named(KeyCode::Backspace), input_is("a"), text_input},
      {"Ctrl+q is the input's", Screen::Structure, ctrl('q'), input_is("ab"), text_input},
      {"Esc cancels an input", Screen::Structure, esc(), cancelled, text_input},
      {"F1 stays in the input", Screen::Structure, fkey(1), input_is("ab"), text_input},
      {"Enter accepts an input", Screen::Structure, enter(),
       [](App& a) {
         // Enter on an OpenPath input naming an existing file closes the prompt and opens the file
         // on Structure.
         EXPECT_FALSE(a.prompt.has_value());
         EXPECT_EQ(a.screen, Screen::Structure);
       },
       [](App& a) { a.open_prompt("Open", prompt::OpenPath{}, "config.yaml", false); }},
      {"a failed OpenPath stays closed", Screen::Structure, enter(), [](App& a) { EXPECT_FALSE(a.prompt); },
       [](App& a) { a.open_prompt("Open", prompt::OpenPath{}, "missing.yaml", false); },
       "No such file or directory"},
      {"Enter is ignored by a confirmation", Screen::Structure, enter(), still_open, confirmation},
      {"other keys are ignored by a confirmation", Screen::Structure, ch('x'), still_open, confirmation},
      {"Ctrl+q does not quit under a confirmation", Screen::Structure, ctrl('q'), still_open, confirmation},
      {"n declines silently", Screen::Structure, ch('n'), closed_silently, confirmation},
      {"N declines silently", Screen::Structure, ch('N'), closed_silently, confirmation},
      {"Esc cancels a confirmation", Screen::Structure, esc(), cancelled, confirmation},
      {"Y accepts", Screen::Structure, ch('Y'),
       [](App& a) {
         EXPECT_FALSE(a.prompt.has_value());
         EXPECT_EQ(a.status, "Removed from the recent list; the file, backups and draft are kept");
       },
       confirmation},
  });
}

// Prefilled prompts had the cursor in front of their text: a file name typed
// after the explorer's "dir/" became "name" + "dir/", a new port "9" + "8080".
TEST_F(KeysTest, TypingInAPrefilledPromptContinuesItsText) {
  // How the prompt is opened, and the text expected after a 9 is typed.
  struct Case {
    const char* what;
    std::function<void(App&)> setup;
    std::function<std::string(const App&)> expected;
  };
  const Case cases[] = {
      {"explorer path",
       [](App& a) {
         // The directory is browsed first, so F3 opens the path prompt prefilled with it and a
         // slash.
         ASSERT_TRUE(a.browse(a.explorer_dir).has_value());
         ASSERT_TRUE(a.handle(fkey(3)).has_value());
       },
       [](const App& a) { return a.explorer_dir.string() + "/9"; }},
      {"field value",
       [](App& a) {
         a.screen = Screen::Structure;
         a.field_selected = 2;  // server.port
         // Enter on server.port opens its edit prompt prefilled with "8080".
         ASSERT_TRUE(a.handle(enter()).has_value());
       },
       [](const App&) { return std::string("80809"); }},
  };
  // Each case restarts, opens its prompt and types 9 once.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    App& app = restart(config_);
    c.setup(app);
    ASSERT_TRUE(app.prompt.has_value());
    // The 9 must be appended: "8080" becomes "80809", not "98080".
    ASSERT_TRUE(app.handle(ch(U'9')).has_value());
    EXPECT_EQ(app.prompt->input.text(), c.expected(app));
  }
}

TEST_F(KeysTest, FailedImportPromptsComeBackAsTheyWere) {
  // A prompt kind and a text that Enter refuses for that kind.
  struct Case {
    const char* what;
    PromptKind kind;
    const char* text;
  } cases[] = {
      {"directory", prompt::ImportDir{}, "config.yaml"},
      {"mode", prompt::ImportMode{work()}, "re"},
      {"filter", prompt::ImportFilter{work(), import::PatternMode::Regex}, "(unclosed"},
  };
  // Each text is refused on Enter; "re" is not a mode, and "(unclosed" does not compile as a
  // regular expression.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    App& app = restart(config_);
    app.screen = Screen::Backups;
    app.open_prompt("Title", c.kind, c.text, false);
    // The cursor is put at column 1 rather than at the end, so the check shows that it comes back
    // where it was.
    app.prompt->input.set_cursor({0, 1});
    EXPECT_FALSE(app.handle(enter()).has_value());
    ASSERT_TRUE(app.prompt.has_value());
    EXPECT_EQ(app.prompt->title, "Title");
    EXPECT_EQ(app.prompt->input.text(), c.text);
    EXPECT_EQ(app.prompt->input.cursor(), (ui::Position{0, 1}));
    // Comparing the variant indexes checks that the same kind of prompt came back.
    EXPECT_EQ(app.prompt->kind.index(), c.kind.index());
    EXPECT_FALSE(app.import_preview.has_value());
  }
}

TEST_F(KeysTest, OverlaysTakeKeysBeforeTheScreen) {
  // The version picker and the import preview each take keys before a prompt that is also open,
  // and before the screen.
  run({
      {"the version picker", Screen::Structure, ctrl('o'),
       [](App& a) {
         // With the version picker open, the picker takes Ctrl+o: the App does not go home, and
         // the picker stays open.
         EXPECT_EQ(a.screen, Screen::Structure);
         EXPECT_TRUE(a.version_picker.has_value());
       },
       [](App& a) { a.version_picker = VersionPicker{}; }},
      {"the version picker before a prompt", Screen::Structure, esc(),
       [](App& a) {
         // With both open, Esc closes the picker and leaves the prompt under it.
         EXPECT_FALSE(a.version_picker.has_value());
         EXPECT_TRUE(a.prompt.has_value());
       },
       [](App& a) {
         a.open_prompt("Sure?", prompt::Save{}, "", true);
         a.version_picker = VersionPicker{};
       }},
      {"the import preview", Screen::Backups, ctrl('o'),
       [](App& a) {
         EXPECT_EQ(a.screen, Screen::Backups);
         EXPECT_TRUE(a.import_preview.has_value());
       },
       [](App& a) { a.import_preview = import::Plan{}; }},
      {"the import preview before a prompt", Screen::Backups, esc(),
       [](App& a) {
         // Esc closes the import preview first, reports the cancel and keeps the mode prompt.
         EXPECT_FALSE(a.import_preview.has_value());
         EXPECT_TRUE(a.prompt.has_value());
         EXPECT_EQ(a.status, "Import cancelled");
       },
       [](App& a) {
         a.open_prompt("Mode", prompt::ImportMode{"/"}, "glob", false);
         a.import_preview = import::Plan{};
       }},
  });
}

}  // namespace
}  // namespace tavrel::app::testing
