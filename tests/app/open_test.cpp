// Building the App, opening files (formats, drafts, refusals), the explorer
// listing, and the derived views.
#include <sys/stat.h>

#include "app_fixture.h"
#include "i18n/text.h"

namespace tavrel::app::testing {
namespace {

// Eight fields in all: server, its host and port, db, its password and list, the list's one item,
// and name. The word "port" is chosen so that it occurs in the server.port path, in name's value
// PORT when case is ignored, and inside db.password's value "portable". One filter can therefore
// test a path match, a value match and a value that stays hidden.
constexpr const char* kConfig =
    "server:\n"
    "  host: example.org\n"
    "  port: 8080\n"
    "db:\n"
    "  password: portable\n"
    "  list:\n"
    "    - a\n"
    "name: PORT\n";

// Turns fields into their id strings, such as ["server","port"], so that a whole visible list can
// be compared with one EXPECT_EQ.
std::vector<std::string> ids(const std::vector<formats::FieldRef>& fields) {
  std::vector<std::string> out;
  for (const formats::FieldRef field : fields) out.push_back(field.id());
  return out;
}

// Keeps the entries' names in listing order, so that a test can check the explorer's sort as a
// single vector.
std::vector<std::string> names(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const Entry& entry : entries) out.push_back(entry.name);
  return out;
}

using OpenTest = AppTest;

// ---- App::create -----------------------------------------------------------------

TEST_F(OpenTest, StartsOnRecentWithTheInitialStatusInEitherLanguage) {
  // With no path given, the App opens on Recent and the explorer starts in the work directory.
  App& app = start();
  EXPECT_EQ(app.screen, Screen::Recent);
  EXPECT_EQ(app.status, "F2 browse files · Enter open · F1 key reference");
  EXPECT_EQ(app.explorer_dir, work());
  EXPECT_TRUE(app.emoji);
  // The second start after the language switch passes false as its second argument, and the emoji
  // check that follows on app expects false.
  use_lang(i18n::Lang::Chinese);
  EXPECT_EQ(start(std::nullopt, false).status, "F2 瀏覽檔案 · Enter 開啟 · F1 操作說明");
  EXPECT_FALSE(app.emoji);
}

TEST_F(OpenTest, StartsWithADirectoryInTheExplorer) {
  fs::create_directory(work() / "sub");
  write("sub/a.yaml", "a: 1\n");
  // A directory argument goes to the Explorer screen with that directory already listed, and it
  // opens no document.
  App& app = start(work() / "sub");
  EXPECT_EQ(app.screen, Screen::Explorer);
  EXPECT_EQ(app.explorer_dir, work() / "sub");
  EXPECT_EQ(names(app.entries), std::vector<std::string>{"a.yaml"});
}

TEST_F(OpenTest, StartingWithAMissingFileFailsWithTheSystemMessage) {
  // Calls App::create directly so that the failed Result can be inspected. The text is the bare
  // system message, with none of the "Cannot open" prefix that the pipe refusals below carry.
  Result<App> made = App::create(open_store(), work() / "missing.yaml", true);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().text(), "No such file or directory");
}

TEST_F(OpenTest, UnknownExtensionAsksForAFormatOnRecent) {
  write("notes.conf", "[a]\nb = 1\n");
  // ".conf" is not among the four offered formats, so nothing is parsed. The prompt is a question,
  // not a yes/no confirmation, and it carries the path exactly as it was given.
  App& app = start(fs::path("notes.conf"));
  EXPECT_EQ(app.screen, Screen::Recent);
  EXPECT_FALSE(app.document.has_value());
  ASSERT_TRUE(app.prompt.has_value());
  EXPECT_EQ(app.prompt->title, "Unknown extension; choose a format: yaml / json / xml / ini");
  EXPECT_FALSE(app.prompt->confirm);
  ASSERT_TRUE(std::holds_alternative<prompt::ChooseFormat>(app.prompt->kind));
  EXPECT_EQ(std::get<prompt::ChooseFormat>(app.prompt->kind).path, fs::path("notes.conf"));
}

// ---- Formats: remembered, inferred, through a link ------------------------------------

TEST_F(OpenTest, RememberedFormatServesOnlyWhenNoneCanBeInferred) {
  const fs::path notes = write("notes.conf", "[a]\nb = 1\n");
  const fs::path yaml = write("a.yaml", "a: 1\n");
  App& app = start();
  // Each successful open_formatted records a format for its path. Notes is remembered as Ini, and
  // a.yaml is deliberately remembered as Json.
  ASSERT_TRUE(app.open_formatted(notes, formats::Format::Ini).has_value());
  ASSERT_TRUE(app.open_formatted(yaml, formats::Format::Json).has_value());

  // Opening again with no format needs no prompt, because the remembered Ini fills in for the
  // extension that gave nothing.
  ASSERT_TRUE(app.open(notes).has_value());
  EXPECT_FALSE(app.prompt.has_value());
  EXPECT_EQ(app.document->format, formats::Format::Ini);
  EXPECT_EQ(app.screen, Screen::Structure);

  // An inferable extension wins: a.yaml opens as Yaml even though Json was remembered for it.
  ASSERT_TRUE(app.open(yaml).has_value());
  EXPECT_EQ(app.document->format, formats::Format::Yaml);
}

TEST_F(OpenTest, ALinkTakesItsTargetsFormat) {
  const fs::path real = write("real.json", "{\"a\": 1}\n");
  // The link name "cfg" has no extension. The format comes from the target real.json, and
  // real_path and the status message both name the target rather than the link.
  fs::create_symlink(real, work() / "cfg");
  App& app = start(fs::path("cfg"));
  ASSERT_TRUE(app.document.has_value());
  EXPECT_EQ(app.document->format, formats::Format::Json);
  EXPECT_EQ(app.document->real_path, real);
  EXPECT_EQ(app.status, "Opened " + real.string());
}

TEST_F(OpenTest, ParsingDecidesBetweenStructureAndSource) {
  // Parsing alone picks the screen. Valid YAML opens on Structure, while malformed JSON keeps its
  // error and falls back to Source. The trailing newline gives the editor a final empty line.
  EXPECT_EQ(start(write("good.yaml", kConfig)).screen, Screen::Structure);
  App& app = start(write("bad.json", "{\"a\": }\n"));
  EXPECT_EQ(app.screen, Screen::Source);
  EXPECT_TRUE(app.document->error.has_value());
  EXPECT_EQ(app.editor.lines(), (std::vector<std::string>{"{\"a\": }", ""}));
}

TEST_F(OpenTest, OpeningResetsThePerDocumentState) {
  const fs::path second = write("b.yaml", "b: 2\n");
  App& app = start(write("a.yaml", kConfig));
  // Each piece of per-document state is pushed away from its default, so that the open below has
  // something to reset.
  app.field_selected = 3;
  app.collapsed.insert("[\"server\"]");
  app.filter = "port";
  app.compare = CompareView{};
  app.draft_base_differs = true;
  app.editor_top = 4;
  ASSERT_TRUE(app.open(second).has_value());
  EXPECT_EQ(app.field_selected, 0u);
  EXPECT_TRUE(app.collapsed.empty());
  EXPECT_TRUE(app.filter.empty());
  EXPECT_FALSE(app.compare.has_value());
  EXPECT_FALSE(app.draft_base_differs);
  EXPECT_EQ(app.editor_top, 0u);
  EXPECT_EQ(app.editor.lines(), (std::vector<std::string>{"b: 2", ""}));
}

// ---- Refusals: the message, and the open document stays ------------------------------

TEST_F(OpenTest, RefusedPathsKeepTheOpenDocument) {
  // Fixtures for the refusals: a directory that has a document extension, two FIFOs (one with an
  // extension, one without), a file one byte over kMaxDocumentBytes, and a byte after "name: caf"
  // that is not UTF-8. "name: caf" is 9 bytes, which is why the message reports byte 9.
  fs::create_directory(work() / "dir.yaml");
  ASSERT_EQ(::mkfifo((work() / "pipe.yaml").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((work() / "pipe").c_str(), 0600), 0);
  write("big.yaml", std::string(formats::kMaxDocumentBytes + 1, '#'));
  write("latin1.yaml", "name: caf\xE9\n");
  struct Case {
    const char* path;
    std::string message;
  } cases[] = {
      {"dir.yaml", "Is a directory"},
      {"missing.yaml", "No such file or directory"},
      {"pipe.yaml", "Cannot open pipe.yaml: not a regular file (a device, pipe or socket is never read)"},
      // No extension: refused before any format question is asked.
      {"pipe", "Cannot open pipe: not a regular file (a device, pipe or socket is never read)"},
      {"big.yaml", "File exceeds the 10 MiB limit"},
      {"latin1.yaml", "Only UTF-8 is supported; the original file was left untouched: invalid UTF-8 at byte 9"},
  };
  // The document that must survive is given unsaved edits and a dirty draft. Its stamp is recorded
  // so that any reload or replacement would show up.
  const fs::path kept = write("kept.yaml", kConfig);
  App& app = start(kept);
  app.document->set_work("server: 1\n");
  app.draft_dirty = true;
  const uint64_t stamp = app.document->stamp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Every refusal returns an error and leaves no prompt. The same document, stamp and screen
    // remain, so a failed open never half-switches.
    Result<void> opened = app.open(fs::path(c.path));
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().text(), c.message);
    EXPECT_FALSE(app.prompt.has_value());
    EXPECT_EQ(app.document->real_path, kept);
    EXPECT_EQ(app.document->stamp, stamp);
    EXPECT_EQ(app.screen, Screen::Structure);
  }
}

// ---- Drafts ---------------------------------------------------------------------------

TEST_F(OpenTest, ADraftIsOfferedWithTheNoteOnlyWhenTheDiskChanged) {
  const fs::path file = write("a.yaml", "a: 1\n");
  {
    // The first App writes the draft, and flush_draft clears draft_dirty only once that write
    // succeeds.
    App& app = start(file);
    app.document->set_work("a: 2\n");
    app.draft_dirty = true;
    ASSERT_TRUE(app.flush_draft().has_value());
    EXPECT_FALSE(app.draft_dirty);
  }
  // A fresh App opening the same file finds the stored draft and asks a yes/no question before
  // touching the working copy.
  App& app = start(file);
  ASSERT_TRUE(app.prompt.has_value());
  EXPECT_TRUE(app.prompt->confirm);
  ASSERT_TRUE(std::holds_alternative<prompt::LoadDraft>(app.prompt->kind));
  const auto& offer = std::get<prompt::LoadDraft>(app.prompt->kind);
  EXPECT_EQ(offer.text, "a: 2\n");
  EXPECT_FALSE(offer.base_differs);
  // The title embeds when the draft was written, which differs on every run, so only the fixed
  // text around it is checked.
  EXPECT_TRUE(app.prompt->title.starts_with("Found a draft from 20"));
  EXPECT_TRUE(app.prompt->title.ends_with(". Load it into the working copy?"));
  EXPECT_EQ(app.prompt->title.find("disk changed"), std::string::npos);
  EXPECT_EQ(app.document->work, "a: 1\n");  // nothing loaded before the answer

  // Changing the file on disk after the draft was saved sets base_differs. The title then gains
  // the baseline note, in Chinese and in English.
  write("a.yaml", "a: 3\n");
  use_lang(i18n::Lang::Chinese);
  App& again = start(file);
  ASSERT_TRUE(again.prompt.has_value());
  EXPECT_TRUE(std::get<prompt::LoadDraft>(again.prompt->kind).base_differs);
  EXPECT_TRUE(again.prompt->title.starts_with("發現 20"));
  EXPECT_TRUE(again.prompt->title.ends_with("的草稿（磁碟已變動，載入後須重新確認基準）。載入到工作區？"));
  use_lang(i18n::Lang::English);
  EXPECT_TRUE(start(file).prompt->title.ends_with(
      " (the file on disk changed; confirm the baseline after loading). Load it into the working copy?"));
}

TEST_F(OpenTest, OpeningAnotherFileWritesThePendingDraftFirst) {
  const fs::path first = write("a.yaml", "a: 1\n");
  const fs::path second = write("b.yaml", "b: 1\n");
  App& app = start(first);
  app.document->set_work("a: 2\n");
  app.draft_dirty = true;

  // The draft write fails: nothing is opened and the edit is still pending.
  sql("CREATE TRIGGER no_drafts BEFORE INSERT ON drafts BEGIN SELECT RAISE(ABORT, 'drafts refused'); END;");
  // The open is refused before switching: the first file stays open and its edit is still marked
  // pending.
  Result<void> refused = app.open(second);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "drafts refused");
  EXPECT_EQ(app.document->real_path, first);
  EXPECT_TRUE(app.draft_dirty);

  sql("DROP TRIGGER no_drafts;");
  // Once drafts can be written again, the open first saves a's draft, clears the flag, and then
  // switches to b.
  ASSERT_TRUE(app.open(second).has_value());
  EXPECT_EQ(app.document->real_path, second);
  EXPECT_FALSE(app.draft_dirty);
  Result<std::vector<storage::RecentFile>> recent = app.store.recent();
  ASSERT_TRUE(recent.has_value());
  // Both files are in the recent list. The newer b.yaml is at index 0, and a.yaml is at index 1
  // with its draft recorded.
  ASSERT_EQ(recent->size(), 2u);
  EXPECT_EQ((*recent)[1].path, first.string());
  EXPECT_TRUE((*recent)[1].has_draft);
}

TEST_F(OpenTest, FlushDraftKeepsTheFlagWhenTheWriteFails) {
  App& app = start(write("a.yaml", "a: 1\n"));
  app.document->set_work("a: 2\n");
  app.draft_dirty = true;
  sql("CREATE TRIGGER no_drafts BEFORE INSERT ON drafts BEGIN SELECT RAISE(ABORT, 'drafts refused'); END;");
  // A failed flush leaves draft_dirty set, so the edit is still treated as unsaved.
  EXPECT_FALSE(app.flush_draft().has_value());
  EXPECT_TRUE(app.draft_dirty);
  // Quitting and going home need the draft written, so neither happens.
  EXPECT_FALSE(app.handle(ctrl('q')).has_value());
  EXPECT_FALSE(app.quit);
  // Ctrl-O returns an error, and the screen stays on Structure with the draft still pending.
  EXPECT_FALSE(app.handle(ctrl('o')).has_value());
  EXPECT_EQ(app.screen, Screen::Structure);
  EXPECT_TRUE(app.draft_dirty);
}

// ---- The explorer ----------------------------------------------------------------------

TEST_F(OpenTest, ExplorerSortsDirectoriesFirstThenLowerCasedNames) {
  // The fixtures cover hidden files, mixed case, prefixes ("ab" before "abc"), non-ASCII names, a
  // plain directory and a symlink to a directory.
  fs::create_directory(work() / "list");
  for (const char* name : {"b.yaml", "A.json", ".hidden", "abc", "ab", "\xC3\x81" "bc", "\xC3\xA1" "bd"}) {
    tavrel::testing::write_file(work() / "list" / name, "");
  }
  fs::create_directory(work() / "list" / "Zeta");
  fs::create_directory(work() / "other");
  fs::create_directory_symlink(work() / "other", work() / "list" / "link");
  App& app = start();
  ASSERT_TRUE(app.browse(fs::path("list")).has_value());
  EXPECT_EQ(app.explorer_dir, work() / "list");
  // Directories come first, then files, each group ordered by lowercased name. "a.json" comes
  // before "ab" because '.' sorts below 'b'. The two non-ASCII names sort after every ASCII one.
  // ".hidden" is left out by default.
  EXPECT_EQ(names(app.entries), (std::vector<std::string>{"link", "Zeta", "A.json", "ab", "abc", "b.yaml",
                                                          "\xC3\x81" "bc", "\xC3\xA1" "bd"}));
  // The link counts as a directory and is also flagged as a symlink, while Zeta is a real
  // directory.
  EXPECT_TRUE(app.entries[0].is_dir);
  EXPECT_TRUE(app.entries[0].is_symlink);
  EXPECT_FALSE(app.entries[1].is_symlink);
  EXPECT_EQ(app.entries[2].path, work() / "list" / "A.json");

  // The 'h' key shows hidden entries. ".hidden" then lands right after the two directories,
  // because '.' sorts below any letter.
  press(app, ch('h'));
  EXPECT_EQ(names(app.entries)[2], ".hidden");

  // While a directory is being picked for import, the listing is rebuilt with directories only.
  app.pending_pick = Pick::ImportDir;
  ASSERT_TRUE(app.browse(app.explorer_dir).has_value());
  EXPECT_EQ(names(app.entries), (std::vector<std::string>{"link", "Zeta"}));
}

TEST_F(OpenTest, ABrowseThatFailsChangesNothing) {
  write("file.yaml", "a: 1\n");
  App& app = start();
  ASSERT_TRUE(app.browse(work()).has_value());
  app.selected = 1;
  const std::vector<std::string> before = names(app.entries);
  // Neither a missing path nor a regular file can be browsed. Each failure leaves the listing, the
  // directory, the selection and the screen exactly as they were.
  for (const char* bad : {"missing", "file.yaml"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(app.browse(fs::path(bad)).has_value());
    EXPECT_EQ(names(app.entries), before);
    EXPECT_EQ(app.explorer_dir, work());
    EXPECT_EQ(app.selected, 1u);
    EXPECT_EQ(app.screen, Screen::Explorer);
  }
}

// ---- Views -------------------------------------------------------------------------------

TEST_F(OpenTest, RecentItemsMatchThePathIgnoringCase) {
  const fs::path a = write("Alpha.yaml", "a: 1\n");
  const fs::path b = write("beta.yaml", "b: 1\n");
  App& app = start(a);
  // Opening a and then b and going home leaves both files in the recent list.
  ASSERT_TRUE(app.open(b).has_value());
  ASSERT_TRUE(app.go_home().has_value());
  EXPECT_EQ(app.recent_items().size(), 2u);
  // The filter is matched against the full path with case ignored, so "ALPHA" finds Alpha.yaml.
  app.filter = "ALPHA";
  ASSERT_EQ(app.recent_items().size(), 1u);
  EXPECT_EQ(app.recent_items()[0].path, a.string());
  app.filter = "nothing";
  EXPECT_TRUE(app.recent_items().empty());
}

TEST_F(OpenTest, FilterSearchesPathsAndValuesButNeverSensitiveValues) {
  App& app = start(write("a.yaml", kConfig));
  app.filter = "port";
  // server.port by its path, name by its value PORT; db.password's value "portable" stays hidden.
  EXPECT_EQ(ids(app.visible_fields()), (std::vector<std::string>{"[\"server\",\"port\"]", "[\"name\"]"}));
  app.filter = "";
  // An empty filter shows all eight fields of kConfig.
  EXPECT_EQ(app.visible_fields().size(), 8u);
}

TEST_F(OpenTest, CollapsingHidesOnlyThatContainersDescendants) {
  App& app = start(write("a.yaml", "a:\n  x:\n    k: 1\nb:\n  x:\n    k: 2\n"));
  // Folding ["a","x"] hides only ["a","x","k"]. The same-named ["b","x"] keeps its child, which
  // shows that a fold matches the whole id and not the last key.
  app.collapsed.insert("[\"a\",\"x\"]");
  EXPECT_EQ(ids(app.visible_fields()),
            (std::vector<std::string>{"[\"a\"]", "[\"a\",\"x\"]", "[\"b\"]", "[\"b\",\"x\"]", "[\"b\",\"x\",\"k\"]"}));
  // Folding ["a"] as well hides ["a","x"]. The inner fold stays in the set, but there is nothing
  // left under it to hide.
  app.collapsed.insert("[\"a\"]");
  EXPECT_EQ(ids(app.visible_fields()),
            (std::vector<std::string>{"[\"a\"]", "[\"b\"]", "[\"b\",\"x\"]", "[\"b\",\"x\",\"k\"]"}));
}

TEST_F(OpenTest, FoldsFollowEscapedNamesAndIgnoreIdsOfNoField) {
  // The first key is q"b\s: its id escapes the quote and the backslash.
  App& app = start(write("a.yaml", "'q\"b\\s':\n  k: 1\nc:\n  k: 2\n"));
  // The id form escapes the quote and the backslash in the key, so the fold below must use exactly
  // this escaped string.
  const std::string quoted = "[\"q\\\"b\\\\s\"]";
  ASSERT_EQ(app.visible_fields()[0].id(), quoted);
  // Ids that name no field, or that are not ids at all, are ignored, and all four fields stay
  // visible.
  for (const char* stale : {"[\"gone\"]", "[\"c\",\"k\",\"deeper\"]", "not an id", "[]"}) app.collapsed.insert(stale);
  EXPECT_EQ(app.visible_fields().size(), 4u);
  app.collapsed.insert(quoted);
  EXPECT_EQ(ids(app.visible_fields()), (std::vector<std::string>{quoted, "[\"c\"]", "[\"c\",\"k\"]"}));
  // The filter applies to what the folds leave.
  app.filter = "K";
  // The filter "K" matches only ["c","k"]. The other k is still folded away, and the quoted key
  // has no k in it.
  EXPECT_EQ(ids(app.visible_fields()), (std::vector<std::string>{"[\"c\",\"k\"]"}));
  app.collapsed.erase(quoted);
  // Removing the fold brings the other k back, so both k fields now pass the filter.
  EXPECT_EQ(app.visible_fields().size(), 2u);
}

TEST_F(OpenTest, ChangedFieldsMarkAncestorsAndClearOnUndo) {
  App& app = start(write("a.yaml", kConfig));
  EXPECT_TRUE(app.changed_fields().empty());
  EXPECT_TRUE(app.changed_lines().empty());

  std::string text = kConfig;
  // Changes "8080" to "9090" in place, so every other line keeps its text.
  text.replace(text.find("8080"), 4, "9090");
  app.document->set_work(text);
  // The changed port is marked along with its ancestor server, and nothing else is marked.
  EXPECT_EQ(app.changed_fields(), (std::unordered_set<std::string>{"[\"server\"]", "[\"server\",\"port\"]"}));
  // One entry per line of the new text: eight lines plus the empty line after the final newline.
  ASSERT_EQ(app.changed_lines().size(), 9u);
  // "  port: " is 8 characters. Of 8080 and 9090, only the characters at offsets 8 and 10 differ,
  // which gives the two one-character ranges.
  EXPECT_EQ(app.changed_lines()[2], (std::vector<diff::CharRange>{{8, 9}, {10, 11}}));

  app.document->set_work("server:\n  host: example.org\n  port: 8080\nname: PORT\n");
  // Deleting the whole db block marks db and every field under it, taken from the old document.
  // The server fields are untouched.
  EXPECT_EQ(app.changed_fields(),
            (std::unordered_set<std::string>{"[\"db\"]", "[\"db\",\"password\"]", "[\"db\",\"list\"]",
                                             "[\"db\",\"list\",\"[0]\"]"}));

  // Two undo steps restore the original text, after which neither view reports any change.
  app.document->undo_step();
  app.document->undo_step();
  EXPECT_TRUE(app.changed_fields().empty());
  EXPECT_TRUE(app.changed_lines().empty());
}

TEST_F(OpenTest, HighlightFollowsTheChangeStamp) {
  App& app = start(write("a.yaml", "a: 1\n"));
  // One highlight entry per editor line: the line "a: 1" and the empty line after its newline. The
  // first entry carries at least one span.
  EXPECT_EQ(app.highlight().size(), 2u);
  EXPECT_FALSE(app.highlight()[0].empty());
  app.document->set_work("a: 1\nb: 2\nc: 3\n");
  // After set_work there are four entries, so the highlight was rebuilt rather than served from
  // the earlier text.
  EXPECT_EQ(app.highlight().size(), 4u);
}

}  // namespace
}  // namespace tavrel::app::testing
