// Journeys through App::handle owned by the core: editing the source with its
// draft, tidying, and the settings (backend, backup directory, language)
// surviving a new App.
#include "app_fixture.h"

namespace tavrel::app::testing {
namespace {

using term::KeyCode;

using EditingJourneyTest = AppTest;

std::optional<storage::Draft> stored_draft(App& app) {
  Result<std::optional<storage::Draft>> draft = app.store.draft(*app.document);
  EXPECT_TRUE(draft.has_value());
  return draft ? *draft : std::nullopt;
}

// Source editing: typed keys reach the working copy, Ctrl+Z is the document's
// undo, the draft is written on flush and offered on the next open; a draft
// made from other disk content blocks the save until r reloads the baseline.
TEST_F(EditingJourneyTest, SourceEditingWithItsDraft) {
  const fs::path file = write("app.yaml", "a: 1\nb: 2\n");
  {
    App& app = start(file);
    ASSERT_EQ(app.screen, Screen::Structure);
    press(app, fkey(5));
    ASSERT_EQ(app.screen, Screen::Source);

    type(app, "c: 3\n");
    EXPECT_EQ(app.document->work, "c: 3\na: 1\nb: 2\n");
    EXPECT_TRUE(app.draft_dirty);
    EXPECT_FALSE(app.document->error.has_value());
    EXPECT_EQ(app.document->fields->size(), 3u);  // validated as typed

    press(app, ctrl('z'));
    EXPECT_EQ(app.document->work, "c: 3a: 1\nb: 2\n");
    EXPECT_TRUE(app.document->error.has_value());
    EXPECT_EQ(app.editor.lines()[0], "c: 3a: 1");
    EXPECT_EQ(app.editor.cursor(), (ui::Position{1, 0}));  // stays where typing left it
    press(app, ctrl('y'));
    EXPECT_EQ(app.document->work, "c: 3\na: 1\nb: 2\n");

    EXPECT_FALSE(stored_draft(app).has_value());
    ASSERT_TRUE(app.flush_draft().has_value());
    EXPECT_FALSE(app.draft_dirty);
    std::optional<storage::Draft> draft = stored_draft(app);
    ASSERT_TRUE(draft.has_value());
    EXPECT_EQ(draft->content, "c: 3\na: 1\nb: 2\n");
    press(app, ctrl('q'));
    EXPECT_TRUE(app.quit);
  }
  EXPECT_EQ(read_file(file), "a: 1\nb: 2\n");  // nothing saved

  // Declining keeps the disk text and the stored draft.
  {
    App& app = start(file);
    ASSERT_TRUE(app.prompt.has_value());
    EXPECT_FALSE(std::get<prompt::LoadDraft>(app.prompt->kind).base_differs);
    press(app, ch('n'));
    EXPECT_EQ(app.document->work, "a: 1\nb: 2\n");
    EXPECT_TRUE(stored_draft(app).has_value());
  }

  // The file changes on disk; the draft is now from another baseline.
  tavrel::testing::write_file(file, "a: 1\nb: 20\n");
  App& app = start(file);
  ASSERT_TRUE(app.prompt.has_value());
  EXPECT_TRUE(std::get<prompt::LoadDraft>(app.prompt->kind).base_differs);
  press(app, ch('y'));
  EXPECT_EQ(app.document->work, "c: 3\na: 1\nb: 2\n");
  EXPECT_TRUE(app.draft_base_differs);
  EXPECT_EQ(app.status, "Draft restored into the working copy");

  press(app, fkey(9));
  EXPECT_EQ(app.screen, Screen::Compare);
  ASSERT_TRUE(app.prompt.has_value());
  Result<void> refused = app.handle(ch('y'));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "The draft baseline differs; press r to reload the disk baseline first");
  EXPECT_EQ(read_file(file), "a: 1\nb: 20\n");

  press(app, ch('r'));
  ASSERT_TRUE(app.prompt.has_value());
  ASSERT_TRUE(std::holds_alternative<prompt::ReloadBaseline>(app.prompt->kind));
  press(app, ch('y'));
  EXPECT_FALSE(app.draft_base_differs);
  EXPECT_EQ(app.document->work, "c: 3\na: 1\nb: 2\n");

  press(app, fkey(9));
  press(app, ch('y'));
  EXPECT_TRUE(app.status.starts_with("Saved; pre-save backup ")) << app.status;
  EXPECT_EQ(read_file(file), "c: 3\na: 1\nb: 2\n");
  EXPECT_FALSE(stored_draft(app).has_value());
}

// Keys typed into the source editor of a CR LF file with a byte-order mark
// keep both in the working copy.
TEST_F(EditingJourneyTest, SourceEditsKeepLineEndingsAndMark) {
  App& app = start(write("w.ini", "\xEF\xBB\xBF[a]\r\nk = 1\r\n"));
  press(app, fkey(5));
  press(app, named(KeyCode::Down));
  type(app, "x");
  EXPECT_EQ(app.document->work, "\xEF\xBB\xBF[a]\r\nxk = 1\r\n");
}

TEST_F(EditingJourneyTest, TidyFormatsTheWorkingCopy) {
  App& app = start(write("t.json", "{\"a\":1}"));
  press(app, ctrl('l'));
  EXPECT_NE(app.document->work, "{\"a\":1}");
  EXPECT_TRUE(app.draft_dirty);
  EXPECT_EQ(app.editor.lines().size(), document::editor_lines(app.document->work).size());
  EXPECT_EQ(app.status, "Working copy formatted; Ctrl+Z undoes, F9 saves");
  press(app, fkey(5));
  press(app, ctrl('l'));
  EXPECT_EQ(app.status, "Already formatted; no changes needed");
  press(app, ctrl('z'));
  EXPECT_EQ(app.document->work, "{\"a\":1}");

  app.document->set_work("{");
  const Result<void> broken = app.handle(ctrl('l'));
  EXPECT_FALSE(broken.has_value());
  EXPECT_EQ(app.document->work, "{");

  app.document.reset();
  use_lang(i18n::Lang::Chinese);
  const Result<void> none = app.handle(ctrl('l'));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text(), "尚未開啟檔案");
}

// Settings: the backend, the backup directory through the explorer, the
// language; all three survive a new App.
TEST_F(EditingJourneyTest, SettingsSurviveANewApp) {
  fs::create_directories(work() / "vault" / "deep");
  App& app = start();
  press(app, fkey(12));
  ASSERT_EQ(app.screen, Screen::Settings);
  EXPECT_EQ(app.return_screen, Screen::Recent);

  press(app, ch('b'));
  EXPECT_EQ(app.store.backend(), storage::Backend::Sqlite);
  EXPECT_EQ(app.status, "Backup storage: SQLite");

  // Typed path: F3, select all, type, Enter.
  press(app, ch('p'));
  ASSERT_EQ(app.screen, Screen::Explorer);
  ASSERT_EQ(app.pending_pick, Pick::BackupDir);
  press(app, fkey(3));
  ASSERT_TRUE(app.prompt.has_value());
  press(app, ctrl('a'));
  type(app, (work() / "vault" / "deep").string());
  press(app, enter());
  EXPECT_EQ(app.screen, Screen::Settings);
  EXPECT_EQ(app.settings_selected, 2u);
  EXPECT_EQ(app.store.backup_root(), work() / "vault" / "deep");
  EXPECT_FALSE(app.pending_pick.has_value());

  // Picked: the pick starts in the backup directory; go up, choose with F2.
  press(app, ch('p'));
  EXPECT_EQ(app.explorer_dir, work() / "vault" / "deep");
  EXPECT_TRUE(app.entries.empty());
  press(app, named(KeyCode::Left));
  EXPECT_EQ(app.explorer_dir, work() / "vault");
  EXPECT_EQ(app.entries[app.selected].name, "deep");
  press(app, fkey(2));
  EXPECT_EQ(app.screen, Screen::Settings);
  EXPECT_EQ(app.store.backup_root(), work() / "vault");
  EXPECT_EQ(app.status, "Backup directory set to " + (work() / "vault").string() +
                            "; existing backups remain restorable");

  // Esc still leaves Settings for where it was entered from.
  press(app, esc());
  EXPECT_EQ(app.screen, Screen::Recent);

  press(app, fkey(12));
  press(app, ch('l'));
  EXPECT_EQ(app.status, "介面語言：中文");
  press(app, ch('b'));
  EXPECT_EQ(app.status, "備份儲存方式：Directory");
  press(app, ch('l'));
  EXPECT_EQ(app.status, "Language: English");
  press(app, ch('l'));

  stop();
  use_lang(i18n::Lang::English);  // a new process starts from the environment's language
  storage::Store store = open_store();
  EXPECT_EQ(store.lang(), i18n::Lang::Chinese);
  EXPECT_EQ(store.backend(), storage::Backend::Directory);
  EXPECT_EQ(store.backup_root(), work() / "vault");
}

// A setting that cannot be written is not switched to, and says nothing.
TEST_F(EditingJourneyTest, SettingsThatCannotBeSavedStayAsTheyWere) {
  App& app = start();
  press(app, fkey(12));
  const std::string status = app.status;
  sql("CREATE TRIGGER no_settings BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'settings refused'); END;");
  for (char letter : {'b', 'l'}) {
    SCOPED_TRACE(letter);
    const Result<void> refused = app.handle(ch(letter));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "settings refused");
    EXPECT_EQ(app.status, status);
  }
  EXPECT_EQ(app.store.backend(), storage::Backend::Directory);
  EXPECT_EQ(i18n::current_lang(), i18n::Lang::English);
  EXPECT_FALSE(app.store.lang().has_value());
}

}  // namespace
}  // namespace tavrel::app::testing
