// What accepting each kind of prompt does, called directly on an App built on a
// temporary store: the success path, the failures that must leave the state
// alone, and the status texts in both languages where users read them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/detail/actions.h"
#include "app_fixture.h"
#include "storage/store.h"

namespace tavrel::app::testing {
namespace {

// The default file text; many tests compare the working copy, the disk copy or the file itself
// against it to show that a failing action left everything as it was.
constexpr std::string_view kConfig = "server:\n  host: example.org\n  port: 8080\nname: demo\n";

// Fixture that drives the prompt actions directly, without the key handling that would normally
// open and accept a prompt.
class ActionsTest : public AppTest {
 protected:
  // config.yaml in the working directory, opened on Structure.
  App& open_config(std::string_view text = kConfig) {
    // write puts the file in the working directory and returns its path; start opens it and the
    // returned App is on the Structure screen.
    config_ = write("config.yaml", text);
    return start(config_);
  }
  const fs::path& config() const { return config_; }

  // Accepts a prompt of this kind as if the user had typed value into it; prompts that take no
  // input are accepted with an empty string.
  Result<void> accept(PromptKind kind, std::string value = "") {
    return detail::accept_prompt(app(), std::move(kind), std::move(value));
  }
  // The field with this dotted path in the current structure.
  formats::Field field(const std::vector<std::string>& path) {
    // Walks the current structure's fields and returns a copy of the first whose path matches;
    // with no match the test is marked failed and a default Field is returned so the test can
    // still finish.
    for (const formats::FieldRef f : *app().document->fields) {
      if (f.path() == path) return f.copy();
    }
    ADD_FAILURE() << "no such field";
    return {};
  }
  // Writes a backup of the opened file with the label "manual" and a fixed creation time, and
  // returns its id, or an empty string after recording the failure.
  std::string snapshot(std::string_view content, std::string_view created = "2024-01-01T00:00:00+00:00") {
    Result<std::string> id = app().store.write_snapshot(config_, content, "manual", created);
    EXPECT_TRUE(id.has_value()) << id.error().text();
    return id ? *id : std::string();
  }

 private:
  // Set only by open_config; tests that call start themselves leave it empty.
  fs::path config_;
};

// Gives "(success)" for a passing result so that an EXPECT_EQ on the error text prints a readable
// mismatch instead of reading an error that is not there.
std::string error_text(const Result<void>& r) { return r ? std::string("(success)") : r.error().text(); }

// ---- Files ---------------------------------------------------------------------

TEST_F(ActionsTest, OpenPathBrowsesDirectoriesOpensFilesAndKeepsTheDocumentOnFailure) {
  open_config();
  fs::create_directory(work() / "sub");
  write("other.json", "{\"a\": 1}\n");
  // A named pipe exists on disk but is not a regular file, so opening it must fail rather than
  // block on reading.
  ASSERT_EQ(::mkfifo((work() / "pipe.yaml").c_str(), 0600), 0);
  // A lone 0xE9 byte is not valid UTF-8, so this file cannot be opened.
  write("latin1.yaml", "a: caf\xe9\n");

  // A relative path is taken from the working directory; a directory switches to the Explorer on
  // it instead of opening anything.
  ASSERT_TRUE(accept(prompt::OpenPath{}, "sub").has_value());
  EXPECT_EQ(app().screen, Screen::Explorer);
  EXPECT_EQ(app().explorer_dir, work() / "sub");

  // Each failure keeps config.yaml open and its working copy untouched.
  for (const char* bad : {"missing.yaml", "pipe.yaml", "latin1.yaml", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(accept(prompt::OpenPath{}, bad).has_value());
    EXPECT_EQ(app().document->real_path, config());
    EXPECT_EQ(app().document->work, kConfig);
  }

  // A regular file with a known extension replaces the open document and shows its structure.
  ASSERT_TRUE(accept(prompt::OpenPath{}, "other.json").has_value());
  EXPECT_EQ(app().document->real_path, work() / "other.json");
  EXPECT_EQ(app().screen, Screen::Structure);
}

TEST_F(ActionsTest, ChooseFormatTrimsTheNameAndRefusesUnknownFormats) {
  // The .conf extension names no format, so opening the file asks which format to use.
  const fs::path notes = write("notes.conf", "port: 1\n");
  start(notes);
  ASSERT_TRUE(app().prompt.has_value());
  ASSERT_TRUE(std::holds_alternative<prompt::ChooseFormat>(app().prompt->kind));
  // The format prompt is dropped so the test can accept ChooseFormat itself.
  app().prompt.reset();

  // An unknown format name opens nothing, and the refused choice is not remembered, so the next
  // open asks again.
  EXPECT_FALSE(accept(prompt::ChooseFormat{notes}, "toml").has_value());
  EXPECT_FALSE(app().document.has_value());
  ASSERT_TRUE(app().open(notes).has_value());
  ASSERT_TRUE(app().prompt.has_value());  // asked again
  app().prompt.reset();

  // Surrounding spaces and letter case are ignored: "  YAML " selects YAML.
  ASSERT_TRUE(accept(prompt::ChooseFormat{notes}, "  YAML ").has_value());
  ASSERT_TRUE(app().document.has_value());
  EXPECT_EQ(app().document->format, formats::Format::Yaml);
  EXPECT_EQ(app().screen, Screen::Structure);

  // Remembered: the next open needs no prompt.
  app().document.reset();
  // The choice made above is remembered for this path, so opening it again goes straight to the
  // document.
  ASSERT_TRUE(app().open(notes).has_value());
  EXPECT_FALSE(app().prompt.has_value());
  ASSERT_TRUE(app().document.has_value());
}

// The working copy differs from the disk so the copy shows which text Save As writes.
TEST_F(ActionsTest, SaveAsWritesACopyAndNeverOverwrites) {
  open_config();
  app().document->set_work("name: changed\n");
  write("taken.yaml", "keep me\n");

  // An existing target is refused and its bytes are left as they were.
  const Result<void> refused = accept(prompt::SaveAs{}, "taken.yaml");
  EXPECT_FALSE(refused.has_value());
  EXPECT_EQ(read_file(work() / "taken.yaml"), "keep me\n");

  // The copy gets the working text, while the document keeps its path, its disk text and the file
  // on disk.
  ASSERT_TRUE(accept(prompt::SaveAs{}, "copy.yaml").has_value());
  EXPECT_EQ(read_file(work() / "copy.yaml"), "name: changed\n");
  EXPECT_EQ(app().status, "Saved a copy to copy.yaml; the current document path is unchanged");
  EXPECT_EQ(app().document->real_path, config());
  EXPECT_EQ(app().document->disk, kConfig);
  EXPECT_EQ(read_file(config()), kConfig);

  // The same success message in Chinese.
  use_lang(i18n::Lang::Chinese);
  ASSERT_TRUE(accept(prompt::SaveAs{}, "copy2.yaml").has_value());
  EXPECT_EQ(app().status, "已另存到 copy2.yaml；目前文件路徑保持不變");
}

TEST_F(ActionsTest, RemoveRecentKeepsTheBackups) {
  open_config();
  // Creates one backup so that, after the file leaves the recent list, the test can show its
  // backups are still listed.
  snapshot("old: 1\n");
  ASSERT_TRUE(app().go_home().has_value());
  ASSERT_EQ(app().recent.size(), 1u);
  // A selection beyond the one row; removing the row must bring it back to 0.
  app().selected = 3;

  ASSERT_TRUE(accept(prompt::RemoveRecent{config().string()}).has_value());
  EXPECT_TRUE(app().recent.empty());
  EXPECT_EQ(app().selected, 0u);
  EXPECT_EQ(app().status, "Removed from the recent list; the file, backups and draft are kept");

  // Reopening the file and listing its backups proves that removal touched only the list.
  ASSERT_TRUE(app().open(config()).has_value());
  ASSERT_TRUE(app().show_backups().has_value());
  ASSERT_EQ(app().backups.size(), 1u);
}

TEST_F(ActionsTest, RemoveRecentSaysSoWhenTheRowCannotBeRemoved) {
  // The row shows the name with U+FFFD for the invalid byte, which names no file.
  const fs::path odd = write("caf\xe9.yaml", "a: 1\n");
  start(odd);
  ASSERT_TRUE(app().go_home().has_value());
  ASSERT_EQ(app().recent.size(), 1u);
  // The path as the row displays it, which is what the prompt carries.
  const std::string shown = app().recent[0].path;

  // Removing by the displayed name fails, the error names that same text, and the row stays.
  const Result<void> r = accept(prompt::RemoveRecent{shown});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "Could not remove " + shown + " from the recent list");
  EXPECT_EQ(app().recent.size(), 1u);
}

// ---- Editing --------------------------------------------------------------------

TEST_F(ActionsTest, EditFieldWritesOneValueInPlace) {
  // A comment line and a trailing comment with extra spaces, to show that only the value's bytes
  // are rewritten.
  open_config("# settings\nserver:\n  host: example.org   # main\n  port: 8080\n");
  const formats::Field port = field({"server", "port"});

  // Only "8080" becomes "9090"; every other byte of the text stays the same.
  ASSERT_TRUE(accept(prompt::EditField{port}, "9090").has_value());
  EXPECT_EQ(app().document->work, "# settings\nserver:\n  host: example.org   # main\n  port: 9090\n");
  EXPECT_TRUE(app().draft_dirty);
  // The editor is refreshed too: index 3 is the port line, after the comment, "server:" and the
  // host line.
  EXPECT_EQ(app().editor.lines()[3], "  port: 9090");
  EXPECT_EQ(app().status, "Field updated; the surrounding formatting is preserved");
}

// The fields are captured from kConfig before the text changes.
TEST_F(ActionsTest, EditFieldFailuresChangeNothing) {
  open_config();
  const formats::Field port = field({"server", "port"});
  const formats::Field host = field({"server", "host"});

  // A number field refuses text; a field that moved since the prompt opened is refused.
  EXPECT_FALSE(accept(prompt::EditField{port}, "not a number").has_value());
  // The longer host value moves every later byte, so both captured fields now point at positions
  // that no longer hold their values.
  app().document->set_work("server:\n  host: a-much-longer-name.example.org\n  port: 8080\nname: demo\n");
  const std::string before = app().document->work;
  EXPECT_FALSE(accept(prompt::EditField{port}, "1").has_value());
  EXPECT_FALSE(accept(prompt::EditField{host}, "x").has_value());
  EXPECT_EQ(app().document->work, before);
  // set_work alone does not mark the draft, and the refused edits did not mark it either.
  EXPECT_FALSE(app().draft_dirty);
}

// ---- Saving ---------------------------------------------------------------------

TEST_F(ActionsTest, SaveReportsBothBackupsThenNothingToSave) {
  open_config();
  app().document->set_work("server:\n  host: example.org\n  port: 9090\nname: demo\n");
  // The draft is marked so the test can see that a successful save clears it.
  app().draft_dirty = true;

  // Save takes no input.
  ASSERT_TRUE(accept(prompt::Save{}).has_value());
  EXPECT_EQ(read_file(config()), app().document->work);
  EXPECT_FALSE(app().draft_dirty);
  Result<std::vector<storage::Snapshot>> snaps = app().store.snapshots(config());
  ASSERT_TRUE(snaps.has_value());
  // A save writes one backup before and one after; the newest comes first, so index 0 is the
  // post-save backup and index 1 the pre-save one.
  ASSERT_EQ(snaps->size(), 2u);
  // The status shows only the first eight characters of each backup id.
  const std::string after = (*snaps)[0].id.substr(0, 8);
  const std::string before = (*snaps)[1].id.substr(0, 8);
  EXPECT_EQ(app().status, "Saved; pre-save backup " + before + ", post-save backup " + after);

  // Accepting again: nothing left to write.
  ASSERT_TRUE(accept(prompt::Save{}).has_value());
  // The working copy now equals the disk, so nothing is written and no backup is made.
  EXPECT_EQ(app().status, "No changes to save");

  use_lang(i18n::Lang::Chinese);
  // rfind with position 0 is a prefix check: the pre-save backup of this save is reported with the
  // same id as the previous post-save backup, because that text is already stored.
  app().document->set_work("name: zh\n");
  ASSERT_TRUE(accept(prompt::Save{}).has_value());
  EXPECT_EQ(app().status.rfind("儲存完成；存檔前備份 " + after + "，存檔後備份 ", 0), 0u) << app().status;
  ASSERT_TRUE(accept(prompt::Save{}).has_value());
  // Chinese text for the nothing-to-save case.
  EXPECT_EQ(app().status, "內容未變動，無須儲存");
}

// A draft recorded on another baseline blocks saving until the baseline is reloaded, in both
// languages, and the file is left unwritten.
TEST_F(ActionsTest, SaveRefusesAfterADraftWithAnotherBaseAndOnErrors) {
  open_config();
  app().document->set_work("name: draft\n");
  app().draft_base_differs = true;
  app().draft_dirty = true;
  EXPECT_EQ(error_text(accept(prompt::Save{})),
            "The draft baseline differs; press r to reload the disk baseline first");
  use_lang(i18n::Lang::Chinese);
  EXPECT_EQ(error_text(accept(prompt::Save{})), "草稿基準不同，先按 r 確認重新載入磁碟基準");
  use_lang(i18n::Lang::English);
  EXPECT_EQ(read_file(config()), kConfig);

  // A store failure (here a syntax error) keeps the draft flag: the work is not on disk.
  app().draft_base_differs = false;
  // An unclosed flow sequence is a YAML syntax error, so the save stops before writing the file.
  app().document->set_work("a: [\n");
  EXPECT_FALSE(accept(prompt::Save{}).has_value());
  EXPECT_TRUE(app().draft_dirty);
  EXPECT_EQ(read_file(config()), kConfig);
}

TEST_F(ActionsTest, SaveRefreshesTheBackupsListAndTheComparison) {
  open_config();
  app().document->set_work("name: saved\n");
  // Opens a comparison; it has hunks because the working copy differs from the disk.
  ASSERT_TRUE(detail::compare_with(app(), std::nullopt).has_value());
  ASSERT_FALSE(app().compare->comparison.hunks.empty());
  ASSERT_TRUE(accept(prompt::Save{}).has_value());
  // The left side is recomputed from the saved text; the right keeps the captured baseline.
  EXPECT_EQ(app().compare->comparison.left_digest, storage::digest("name: saved\n"));

  // The first save left two backups, one from before and one from after.
  ASSERT_TRUE(app().show_backups().has_value());
  ASSERT_EQ(app().backups.size(), 2u);
  app().document->set_work("name: again\n");
  // Saving while the Backups screen is shown keeps that screen and reloads its list: three rather
  // than four, because the pre-save text equals the last post-save backup and that backup is
  // reused.
  ASSERT_TRUE(accept(prompt::Save{}).has_value());
  EXPECT_EQ(app().screen, Screen::Backups);
  EXPECT_EQ(app().backups.size(), 3u);  // the pre-save backup is the last after-save one
}

// ---- Backups ----------------------------------------------------------------------

TEST_F(ActionsTest, LoadBackupFillsTheWorkingCopyOnly) {
  open_config();
  const std::string id = snapshot("name: old\n");
  // Loading starts from the Backups screen and must end on Structure.
  app().screen = Screen::Backups;

  // The backup text goes into the working copy and the editor only; the file on disk is unchanged.
  ASSERT_TRUE(accept(prompt::LoadBackup{id}).has_value());
  EXPECT_EQ(app().document->work, "name: old\n");
  EXPECT_EQ(app().screen, Screen::Structure);
  EXPECT_TRUE(app().draft_dirty);
  EXPECT_EQ(app().editor.lines()[0], "name: old");
  EXPECT_EQ(app().status, "Backup loaded into the working copy; only F9 writes it back");
  EXPECT_EQ(read_file(config()), kConfig);
  // The load is one undo step, so a single undo brings back the previous working text.
  ASSERT_TRUE(app().document->undo_step());
  EXPECT_EQ(app().document->work, kConfig);
}

TEST_F(ActionsTest, LoadBackupRefusesUnknownIdsAndBytesThatAreNotUtf8) {
  open_config();
  const std::string latin1 = snapshot("name: caf\xe9\n");
  // A well-formed id that no backup has.
  EXPECT_FALSE(accept(prompt::LoadBackup{"00000000-0000-4000-8000-000000000000"}).has_value());
  // The backup is stored as raw bytes, but loading it into the working copy is refused with a
  // message that mentions UTF-8.
  const Result<void> refused = accept(prompt::LoadBackup{latin1});
  EXPECT_NE(error_text(refused).find("UTF-8"), std::string::npos) << error_text(refused);
  EXPECT_EQ(app().document->work, kConfig);
}

TEST_F(ActionsTest, ExportBackupWritesTheSnapshotToANewFile) {
  open_config();
  const std::string id = snapshot("name: old\n");
  ASSERT_TRUE(accept(prompt::ExportBackup{id}, "exported.yaml").has_value());
  EXPECT_EQ(read_file(work() / "exported.yaml"), "name: old\n");
  EXPECT_EQ(app().status, "Exported to exported.yaml");
  // Exporting again to the same name is refused because export never overwrites, and an unknown id
  // creates no file.
  EXPECT_FALSE(accept(prompt::ExportBackup{id}, "exported.yaml").has_value());
  EXPECT_FALSE(accept(prompt::ExportBackup{"no-such-id"}, "other.yaml").has_value());
  EXPECT_FALSE(fs::exists(work() / "other.yaml"));
}

TEST_F(ActionsTest, BackupDirConfiguresTheStoreAndReturnsToSettings) {
  // No document is needed to choose the backup directory.
  start();
  // The state as it is when the directory is being picked from the Explorer.
  app().pending_pick = Pick::BackupDir;
  app().screen = Screen::Explorer;
  const fs::path before = app().store.backup_root();

  // A relative path is refused, and neither the store root nor the screen changes.
  EXPECT_FALSE(accept(prompt::BackupDir{}, "relative/dir").has_value());
  EXPECT_EQ(app().store.backup_root(), before);
  EXPECT_EQ(app().screen, Screen::Explorer);

  const std::string target = (work() / "bk").string();
  // An absolute path becomes the store root, ends the pick and returns to Settings with row 2
  // selected.
  ASSERT_TRUE(accept(prompt::BackupDir{}, target).has_value());
  EXPECT_EQ(app().store.backup_root(), work() / "bk");
  EXPECT_FALSE(app().pending_pick.has_value());
  EXPECT_EQ(app().screen, Screen::Settings);
  EXPECT_EQ(app().settings_selected, 2u);
  EXPECT_EQ(app().status, "Backup directory set to " + target + "; existing backups remain restorable");
}

// ---- Import prompts ----------------------------------------------------------------

TEST_F(ActionsTest, ImportDirWantsAnExistingDirectory) {
  open_config();
  fs::create_directory(work() / "old");
  app().pending_pick = Pick::ImportDir;

  // An existing regular file is refused with its own message; a missing path fails too, and the
  // pick stays pending.
  EXPECT_EQ(error_text(accept(prompt::ImportDir{}, "config.yaml")), "Choose a directory");
  EXPECT_FALSE(accept(prompt::ImportDir{}, "missing").has_value());
  EXPECT_TRUE(app().pending_pick.has_value());

  // The path is normalised: "old/../old" is stored as the old directory itself.
  ASSERT_TRUE(accept(prompt::ImportDir{}, "old/../old").has_value());
  EXPECT_FALSE(app().pending_pick.has_value());
  EXPECT_EQ(app().screen, Screen::Backups);
  ASSERT_TRUE(app().prompt.has_value());
  const auto* mode = std::get_if<prompt::ImportMode>(&app().prompt->kind);
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->dir, work() / "old");
  // The next prompt asks for the filter mode and is prefilled with "glob".
  EXPECT_EQ(app().prompt->input.text(), "glob");
  EXPECT_EQ(app().prompt->title, "Filter mode: glob (* any characters, ? one character) or regex");
}

TEST_F(ActionsTest, ImportModeSuggestsAFilterFromTheFileName) {
  // Dots in the name show how the regex suggestion escapes them.
  const fs::path file = write("app.prod.yaml", "a: 1\n");
  start(file);
  struct Case {
    const char* typed;
    import::PatternMode mode;
    const char* suggested;
    const char* title;
  };
  // Mode input is trimmed and case-insensitive; glob suggests the file name followed by "*", regex
  // suggests it anchored with "^", dots escaped and ".*" appended.
  const Case cases[] = {
      {"glob", import::PatternMode::Glob, "app.prod.yaml*",
       "Filename filter (glob): * any characters, ? one character; e.g. config.yaml.*"},
      {"  Regex\t", import::PatternMode::Regex, R"(^app\.prod\.yaml.*)",
       R"(Filename filter (regex); e.g. ^config\.yaml\.(\d{8})$)"},
      {"REGEX", import::PatternMode::Regex, R"(^app\.prod\.yaml.*)",
       R"(Filename filter (regex); e.g. ^config\.yaml\.(\d{8})$)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_TRUE(accept(prompt::ImportMode{work()}, c.typed).has_value());
    ASSERT_TRUE(app().prompt.has_value());
    const auto* filter = std::get_if<prompt::ImportFilter>(&app().prompt->kind);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->dir, work());
    EXPECT_EQ(filter->mode, c.mode);
    EXPECT_EQ(app().prompt->input.text(), c.suggested);
    EXPECT_EQ(app().prompt->title, c.title);
  }
  app().prompt.reset();
  // "re" is not a mode, so it is refused and no filter prompt opens.
  EXPECT_EQ(error_text(accept(prompt::ImportMode{work()}, "re")), "Enter glob or regex");
  EXPECT_FALSE(app().prompt.has_value());
}

TEST_F(ActionsTest, ImportMessagesInChineseIncludingTheModeWithoutADocument) {
  start();
  use_lang(i18n::Lang::Chinese);
  // A valid mode fails for want of a document, yet "x" fails with the mode message, so the mode is
  // checked before the document.
  EXPECT_EQ(error_text(accept(prompt::ImportMode{work()}, "glob")), "尚未開啟檔案");
  EXPECT_EQ(error_text(accept(prompt::ImportMode{work()}, "x")), "請輸入 glob 或 regex");
  EXPECT_EQ(error_text(accept(prompt::ImportFilter{work(), import::PatternMode::Glob}, "*")), "未開啟檔案");
  EXPECT_EQ(error_text(accept(prompt::SaveAs{}, "x")), "未開啟檔案");
  // /dev/null exists but is not a directory.
  EXPECT_EQ(error_text(accept(prompt::ImportDir{}, "/dev/null")), "請選擇目錄");
}

TEST_F(ActionsTest, ImportFilterInstallsThePlanOrReturnsTheFilterError) {
  open_config();
  write("old/config.yaml.20240105", "name: jan\n");
  write("old/other.txt", "x\n");
  // A stale selection; installing a new preview resets it to 0.
  app().import_selected = 4;

  // An unbalanced "(" is not a valid regex; the error begins with the filter text and no preview
  // is installed.
  EXPECT_EQ(error_text(accept(prompt::ImportFilter{work() / "old", import::PatternMode::Regex}, "(")).rfind(
                "Invalid filter: (", 0),
            0u);
  EXPECT_FALSE(app().import_preview.has_value());

  // The glob matches config.yaml.20240105 but not other.txt, and the candidate's creation time is
  // the midnight of the date in its suffix.
  ASSERT_TRUE(accept(prompt::ImportFilter{work() / "old", import::PatternMode::Glob}, "config.yaml*").has_value());
  ASSERT_TRUE(app().import_preview.has_value());
  EXPECT_EQ(app().import_selected, 0u);
  ASSERT_EQ(app().import_preview->candidates.size(), 1u);
  EXPECT_EQ(app().import_preview->candidates[0].created, "2024-01-05T00:00:00Z");
  EXPECT_EQ(app().import_preview->pattern, "config.yaml*");
}

TEST_F(ActionsTest, ImportPreviewKeysMoveOverCandidatesAndSkippedLines) {
  open_config();
  import::Plan plan;
  plan.file = config();
  plan.dir = work();
  plan.pattern = "config.yaml*";
  // Ten candidates plus five skipped lines give fifteen rows, indices 0 to 14.
  plan.candidates.resize(10, import::Candidate{"c", "2024-01-01T00:00:00Z", "a: 1\n", true, true});
  plan.skipped.assign(5, "s: too large");
  app().import_preview = plan;

  struct Case {
    term::Key key;
    size_t from;
    size_t to;
  };
  // Up and Down clamp at 0 and 14; PageDown and PageUp move ten rows and clamp (9 to 14, 7 to 0);
  // End and Home jump to the ends; an unbound key such as q changes nothing.
  const Case cases[] = {
      {named(term::KeyCode::Up), 0, 0},        {named(term::KeyCode::Down), 13, 14},
      {named(term::KeyCode::Down), 14, 14},    {named(term::KeyCode::PageDown), 3, 13},
      {named(term::KeyCode::PageDown), 9, 14}, {named(term::KeyCode::PageUp), 12, 2},
      {named(term::KeyCode::PageUp), 7, 0},    {named(term::KeyCode::End), 0, 14},
      {named(term::KeyCode::Home), 9, 0},      {ch('q'), 6, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(term::key_name(c.key) + " from " + std::to_string(c.from));
    app().import_selected = c.from;
    // Keys go straight to the preview handler, with no prompt involved.
    ASSERT_TRUE(detail::handle_import_preview(app(), c.key).has_value());
    EXPECT_EQ(app().import_selected, c.to);
  }

  // Only skipped lines: Enter does nothing.
  app().import_preview->candidates.clear();
  // A marker to show that Enter leaves the status alone.
  app().status = "before";
  // With no candidates Enter imports nothing, writes no backup and keeps the preview open.
  ASSERT_TRUE(detail::handle_import_preview(app(), enter()).has_value());
  EXPECT_TRUE(app().import_preview.has_value());
  EXPECT_EQ(app().status, "before");
  EXPECT_TRUE(app().store.snapshots(config())->empty());

  use_lang(i18n::Lang::Chinese);
  // Esc drops the preview and reports the cancel.
  ASSERT_TRUE(detail::handle_import_preview(app(), esc()).has_value());
  EXPECT_FALSE(app().import_preview.has_value());
  EXPECT_EQ(app().status, "已取消匯入");

  app().import_preview = plan;
  // Ctrl+Q sets the quit flag even while a preview is shown.
  ASSERT_TRUE(detail::handle_import_preview(app(), ctrl('q')).has_value());
  EXPECT_TRUE(app().quit);
}

TEST_F(ActionsTest, ImportPreviewEnterStoresThePlanAndReportsReusedVersions) {
  open_config();
  // Two files with identical text: the first is stored as a new version and the second reuses it,
  // so there is a single backup.
  write("old/config.yaml.20240105", "name: jan\n");
  write("old/config.yaml.20240106", "name: jan\n");
  ASSERT_TRUE(accept(prompt::ImportFilter{work() / "old", import::PatternMode::Glob}, "config.yaml.*").has_value());
  ASSERT_TRUE(detail::handle_import_preview(app(), enter()).has_value());
  EXPECT_EQ(app().status, "Import complete: 1 new versions, 1 reused, 0 skipped");
  EXPECT_EQ(app().screen, Screen::Backups);
  EXPECT_EQ(app().backups.size(), 1u);

  // The same files again: nothing new is written.
  ASSERT_TRUE(accept(prompt::ImportFilter{work() / "old", import::PatternMode::Glob}, "config.yaml.*").has_value());
  use_lang(i18n::Lang::Chinese);
  // Importing the same files again reuses both, so no version is added and the list keeps one
  // backup.
  ASSERT_TRUE(detail::handle_import_preview(app(), enter()).has_value());
  EXPECT_EQ(app().status, "匯入完成：新增 0 個版本、沿用 2 個、跳過 0 個");
  EXPECT_EQ(app().backups.size(), 1u);
}

// ---- Search and go to ------------------------------------------------------------------

TEST_F(ActionsTest, SearchFiltersAndResetsTheSelections) {
  open_config();
  // Both selections are nonzero so the test can see the search reset them.
  app().selected = 2;
  app().field_selected = 3;
  ASSERT_TRUE(accept(prompt::Search{}, "port").has_value());
  EXPECT_EQ(app().filter, "port");
  EXPECT_EQ(app().selected, 0u);
  EXPECT_EQ(app().field_selected, 0u);
  // Of host, port and name, only the port field contains "port".
  ASSERT_EQ(app().visible_fields().size(), 1u);
  EXPECT_EQ(app().visible_fields()[0].label(), "port");
}

TEST_F(ActionsTest, SearchOnCompareScrollsToTheFirstRowContainingTheTextCaseSensitively) {
  std::string text;
  // Thirty lines k0 to k29 put "port: 1" at row 30; the working copy adds "extra: Port" at row 31.
  for (int i = 0; i < 30; ++i) text += "k" + std::to_string(i) + ": v\n";
  text += "port: 1\n";
  open_config(text);
  app().document->set_work(text + "extra: Port\n");
  ASSERT_TRUE(detail::compare_with(app(), std::nullopt).has_value());
  // A scroll position that no search result matches.
  app().compare->scroll = 5;

  // Search on the Compare screen scrolls to the first row holding the text: "port" first appears
  // at row 30, while "Port" appears only in the added line at row 31; text that appears nowhere
  // leaves the scroll alone.
  ASSERT_TRUE(accept(prompt::Search{}, "port").has_value());
  EXPECT_EQ(app().compare->scroll, 30u);
  ASSERT_TRUE(accept(prompt::Search{}, "Port").has_value());
  EXPECT_EQ(app().compare->scroll, 31u);  // only the added left line
  ASSERT_TRUE(accept(prompt::Search{}, "nowhere").has_value());
  EXPECT_EQ(app().compare->scroll, 31u);
}

TEST_F(ActionsTest, SearchInSourceMovesToTheNextMatchAndKeepsThePatternOnABadExpression) {
  open_config();
  // On the Source screen the search goes to the editor, which treats the text as a regular
  // expression.
  app().screen = Screen::Source;
  ASSERT_TRUE(accept(prompt::Search{}, "po.t").has_value());
  EXPECT_EQ(app().editor.search_pattern(), "po.t");
  EXPECT_EQ(app().editor.cursor(), (ui::Position{2, 2}));

  // An invalid expression is refused and the previous pattern stays.
  EXPECT_FALSE(accept(prompt::Search{}, "(").has_value());
  EXPECT_EQ(app().editor.search_pattern(), "po.t");

  // Empty input clears the search pattern.
  ASSERT_TRUE(accept(prompt::Search{}, "").has_value());
  EXPECT_FALSE(app().editor.search_pattern().has_value());
}

TEST_F(ActionsTest, GoToDifferenceParsesStrictlyAndChecksTheRange) {
  open_config("a: 1\nb: 2\nc: 3\nd: 4\ne: 5\n");
  // With no comparison open, "1" reports the missing comparison but "0" is already out of range,
  // so zero is refused before the comparison is looked at.
  EXPECT_EQ(error_text(accept(prompt::GoToDifference{}, "1")), "No comparison is open");
  EXPECT_EQ(error_text(accept(prompt::GoToDifference{}, "0")), "Difference number is out of range");

  // Lines a and e change with three equal lines between them, giving the two hunks asserted below.
  app().document->set_work("a: 9\nb: 2\nc: 3\nd: 4\ne: 9\n");
  ASSERT_TRUE(detail::compare_with(app(), std::nullopt).has_value());
  ASSERT_EQ(app().compare->comparison.hunks.size(), 2u);

  struct Case {
    const char* typed;
    const char* error;  // null: selects hunk `selected`
    size_t selected;
  };
  // Numbers are 1-based and may have leading zeros and one leading "+"; spaces, signs other than
  // one "+", exponents and a value past 18446744073709551615 (the largest 64-bit unsigned value)
  // fail to parse, while parsed values outside 1 to 2 are out of range.
  const Case cases[] = {
      {"+2", nullptr, 1},
      {"1", nullptr, 0},
      {"002", nullptr, 1},
      {"2 ", "Enter a difference number", 0},
      {" 2", "Enter a difference number", 0},
      {"-1", "Enter a difference number", 0},
      {"", "Enter a difference number", 0},
      {"+", "Enter a difference number", 0},
      {"++1", "Enter a difference number", 0},
      {"1e3", "Enter a difference number", 0},
      {"18446744073709551616", "Enter a difference number", 0},
      {"0", "Difference number is out of range", 0},
      {"3", "Difference number is out of range", 0},
      {"18446744073709551615", "Difference number is out of range", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Reset before each case, so the failing cases show the selection was left at 0.
    app().compare->selected_hunk = 0;
    const Result<void> r = accept(prompt::GoToDifference{}, c.typed);
    if (c.error) {
      ASSERT_FALSE(r.has_value());
      // Only the top message is compared; the parse error underneath is checked separately as its
      // cause.
      EXPECT_EQ(r.error().message(), c.error);
    } else {
      ASSERT_TRUE(r.has_value()) << r.error().text();
      EXPECT_EQ(app().compare->selected_hunk, c.selected);
    }
  }
  // The parse failure is attached as the cause.
  EXPECT_NE(accept(prompt::GoToDifference{}, "x").error().cause(), nullptr);
  use_lang(i18n::Lang::Chinese);
  EXPECT_EQ(accept(prompt::GoToDifference{}, "x").error().message(), "請輸入差異編號");
  // Chinese text for the out-of-range case.
  EXPECT_EQ(error_text(accept(prompt::GoToDifference{}, "9")), "差異編號超出範圍");
}

// ---- Baseline and draft -----------------------------------------------------------------

TEST_F(ActionsTest, ReloadBaselineKeepsTheWorkingCopyOverTheNewDiskContent) {
  open_config();
  app().document->set_work("name: mine\n");
  app().draft_base_differs = true;
  ASSERT_TRUE(detail::compare_with(app(), std::nullopt).has_value());
  // The comparison's left side is the disk, so reloading the baseline must recompute it.
  app().compare->left_is_disk = true;
  // The file changes on disk after it was opened.
  write("config.yaml", "name: theirs\n");

  // The disk text becomes the new file content, the working copy is kept, the new baseline is the
  // single undo entry, and the draft stays marked.
  ASSERT_TRUE(accept(prompt::ReloadBaseline{}).has_value());
  const document::Document& doc = *app().document;
  EXPECT_EQ(doc.disk, "name: theirs\n");
  EXPECT_EQ(doc.work, "name: mine\n");
  ASSERT_EQ(doc.undo.size(), 1u);
  EXPECT_EQ(doc.undo_text(0), "name: theirs\n");
  EXPECT_FALSE(app().draft_base_differs);
  EXPECT_TRUE(app().draft_dirty);
  // The comparison's left side (the disk here) is recomputed from the new baseline.
  EXPECT_EQ(app().compare->comparison.left_digest, storage::digest("name: theirs\n"));
  EXPECT_EQ(app().status, "Reloaded the disk baseline and kept the working copy; review the diff before saving");

  // The file gone: nothing changes.
  fs::remove(config());
  // With the file removed the reload fails, and the disk text and the base flag stay as they were.
  app().draft_base_differs = true;
  EXPECT_FALSE(accept(prompt::ReloadBaseline{}).has_value());
  EXPECT_EQ(app().document->disk, "name: theirs\n");
  EXPECT_TRUE(app().draft_base_differs);
}

TEST_F(ActionsTest, LoadDraftRestoresTheTextAndTheBaseFlag) {
  open_config();
  // The prompt carries the draft text and whether the draft was written against another baseline;
  // both are restored.
  ASSERT_TRUE(accept(prompt::LoadDraft{"name: draft\n", true}).has_value());
  EXPECT_EQ(app().document->work, "name: draft\n");
  EXPECT_TRUE(app().draft_base_differs);
  EXPECT_TRUE(app().draft_dirty);
  EXPECT_EQ(app().editor.lines()[0], "name: draft");
  EXPECT_EQ(app().status, "Draft restored into the working copy");
  // Restoring the draft is one undo step back to the opened text.
  ASSERT_TRUE(app().document->undo_step());
  EXPECT_EQ(app().document->work, kConfig);
}

}  // namespace
}  // namespace tavrel::app::testing
