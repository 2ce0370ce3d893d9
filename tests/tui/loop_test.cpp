// The main loop without a terminal: the paste rules, the once-a-second draft
// autosave, and whole runs of the loop over a scripted console with a clock
// of its own (the end of the run, the draft written on every way out).
#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <string>
#include <vector>

#include "base/files.h"
#include "document/document.h"
#include "i18n/lang.h"
#include "storage/store.h"
#include "support/temp_dir.h"
#include "tui/detail/loop.h"

namespace tavrel::tui::detail {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavrel::testing::TempDir;
using tavrel::testing::write_file;

storage::Store open_store(const fs::path& dir) {
  base::Result<storage::Store> store = storage::Store::open(dir);
  if (!store) {
    ADD_FAILURE() << store.error().text();
    std::abort();
  }
  return std::move(*store);
}

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_lang_ = i18n::current_lang();
    i18n::set_current_lang(i18n::Lang::English);
  }
  void TearDown() override { i18n::set_current_lang(previous_lang_); }

  // Opens `bytes` as the App's document, shown on Source with the editor
  // holding its lines, cursor at the start. An unremembered file has no row
  // for its draft to hang on, so writing the draft fails.
  document::Document& open_source(std::string_view bytes, bool remembered = true,
                                  std::string_view name = "config.yaml") {
    const fs::path path = dir_ / name;
    write_file(path, bytes);
    base::Result<document::Document> doc = document::Document::open_as(path, std::nullopt);
    EXPECT_TRUE(doc) << doc.error().text();
    if (remembered) {
      EXPECT_TRUE(app_.store.remember(*doc));
    }
    app_.document = std::move(*doc);
    app_.editor = ui::TextArea(document::editor_lines(app_.document->work));
    app_.screen = app::Screen::Source;
    return *app_.document;
  }

  // The stored draft of the open document, or "" when there is none.
  std::string stored_draft() {
    base::Result<std::optional<storage::Draft>> draft = app_.store.draft(*app_.document);
    EXPECT_TRUE(draft);
    return draft && *draft ? (*draft)->content : "";
  }

  TempDir dir_;
  app::App app_{open_store(dir_ / "state")};
  i18n::Lang previous_lang_ = i18n::Lang::English;
};

// ---- Pastes -----------------------------------------------------------------

TEST_F(LoopTest, PasteIntoATextPromptTurnsEachLineBreakIntoASpace) {
  open_source("k: v\n");
  app_.open_prompt("Search", app::prompt::Search{}, "old", false);
  app_.prompt->input.select_all();
  paste(app_, "a\r\nb\nc\rd");
  EXPECT_EQ(app_.prompt->input.text(), "a  b c d");  // the selection was replaced
  EXPECT_EQ(app_.document->work, "k: v\n");
  EXPECT_FALSE(app_.draft_dirty);
}

TEST_F(LoopTest, PasteIntoTheSourceEditorBecomesOneUndoStepOfTheWorkingCopy) {
  struct Case {
    const char* disk;
    const char* pasted;
    const char* work;
  };
  const Case cases[] = {
      {"k: v\n", "a\r\nb", "a\nbk: v\n"},
      {"k: v\n", "a\nb\n", "a\nb\nk: v\n"},
      // Terminals that send a pasted line break as a lone CR still give lines.
      {"k: v\n", "a\rb\r", "a\nb\nk: v\n"},
      // The document's own line ending and byte-order mark come back.
      {"k: v\r\n", "x\ny", "x\r\nyk: v\r\n"},
      {"\xEF\xBB\xBFk: v\n", "x\r\n", "\xEF\xBB\xBFx\nk: v\n"},
      // Broken UTF-8 arrives as U+FFFD, as it does when typed.
      {"k: v\n", "a\xFF\xC3\n", "a\xEF\xBF\xBD\xEF\xBF\xBD\nk: v\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pasted);
    app_.draft_dirty = false;
    document::Document& doc = open_source(c.disk);
    paste(app_, c.pasted);
    EXPECT_EQ(doc.work, c.work);
    EXPECT_TRUE(app_.draft_dirty);
    ASSERT_EQ(doc.undo.size(), 1u);
    EXPECT_EQ(doc.undo_text(0), c.disk);
  }
}

TEST_F(LoopTest, PasteChangesNothingWhereNoTextIsTyped) {
  const auto confirmation = [](app::App& app) {
    app.open_prompt("Save?", app::prompt::Save{}, "", true);
  };
  const auto picker = [](app::App& app) { app.version_picker = app::VersionPicker{}; };
  const auto preview = [](app::App& app) { app.import_preview = import::Plan{}; };
  const auto structure = [](app::App& app) { app.screen = app::Screen::Structure; };
  for (const auto& setup : {+confirmation, +picker, +preview, +structure}) {
    app_.prompt.reset();
    app_.version_picker.reset();
    app_.import_preview.reset();
    app_.draft_dirty = false;
    const document::Document& doc = open_source("k: v\n");
    setup(app_);
    paste(app_, "pasted\n");
    EXPECT_EQ(doc.work, "k: v\n");
    EXPECT_EQ(app_.editor.text(), "k: v\n");
    EXPECT_TRUE(doc.undo.empty());
    EXPECT_FALSE(app_.draft_dirty);
    if (app_.prompt) {
      EXPECT_EQ(app_.prompt->input.text(), "");
    }
  }
}

TEST_F(LoopTest, PasteIntoTheSourceEditorWithoutADocumentLeavesTheDraftAlone) {
  app_.screen = app::Screen::Source;
  paste(app_, "a\r\nb");
  EXPECT_EQ(app_.editor.lines(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(app_.draft_dirty);
}

// ---- Autosave ---------------------------------------------------------------

TEST_F(LoopTest, AutosaveWritesAtMostOnceASecondWhileTyping) {
  document::Document& doc = open_source("k: v\n");
  const Clock::time_point start{};
  Autosave autosave(start);
  int writes = 0;
  // Three seconds of typing: a change before every check, a check every 150 ms.
  for (auto t = 150ms; t <= 3000ms; t += 150ms) {
    doc.set_work("k: " + std::to_string(t.count()) + "\n");
    app_.draft_dirty = true;
    autosave.check(app_, start + t);
    if (!app_.draft_dirty) ++writes;
  }
  EXPECT_EQ(writes, 2);  // at 1050 ms and 2100 ms; the next is due at 3150 ms
  EXPECT_EQ(stored_draft(), "k: 2100\n");
  autosave.check(app_, start + 3150ms);
  EXPECT_EQ(stored_draft(), "k: 3000\n");
}

TEST_F(LoopTest, AFailedDraftWriteStaysDirtyAndIsRetriedAtTheNextCheck) {
  document::Document& doc = open_source("k: v\n", /*remembered=*/false);
  doc.set_work("k: changed\n");
  app_.draft_dirty = true;
  const Clock::time_point start{};
  Autosave autosave(start);

  autosave.check(app_, start + 999ms);
  EXPECT_EQ(app_.status, "");  // not a whole second yet: no attempt
  autosave.check(app_, start + 1s);
  EXPECT_TRUE(app_.draft_dirty);
  EXPECT_EQ(app_.status, "Draft save failed: FOREIGN KEY constraint failed");

  ASSERT_TRUE(app_.store.remember(doc));
  autosave.check(app_, start + 1500ms);
  EXPECT_TRUE(app_.draft_dirty);  // the retry waits for its second
  autosave.check(app_, start + 2s);
  EXPECT_FALSE(app_.draft_dirty);
  EXPECT_EQ(stored_draft(), "k: changed\n");

  i18n::set_current_lang(i18n::Lang::Chinese);
  open_source("k: v\n", false, "other.yaml").set_work("k: again\n");
  app_.draft_dirty = true;
  autosave.check(app_, start + 3s);
  EXPECT_EQ(app_.status, "草稿保存失敗：FOREIGN KEY constraint failed");
}

TEST_F(LoopTest, AutosaveDropsADirtyFlagWithoutADocument) {
  app_.draft_dirty = true;
  Autosave autosave(Clock::time_point{});
  autosave.check(app_, Clock::time_point{} + 1s);
  EXPECT_FALSE(app_.draft_dirty);
}

// ---- Whole runs ---------------------------------------------------------------

// A console that plays a script: each read returns the next step's event (a
// step without one is a timeout that moves the clock by the poll time) and
// may raise a stop signal; past the end every read fails, so a loop that
// does not stop ends anyway.
class ScriptedConsole : public Console {
 public:
  struct Step {
    std::optional<term::Event> event;
    int signal = 0;
  };
  term::Size size_now{80, 24};      // what size() answers; a Resize step changes it

  std::deque<Step> script;
  std::vector<std::string> writes;  // every successful write, in order
  int attempts = 0;                 // writes tried, failed ones included
  int fail_writes_from = -1;        // the attempt (from 0) from which writes fail with EIO

  base::Result<term::Size> size() override { return size_now; }
  base::Result<void> write(std::string_view bytes) override {
    if (fail_writes_from >= 0 && attempts++ >= fail_writes_from) return base::system_error(EIO);
    writes.emplace_back(bytes);
    return {};
  }
  base::Result<std::optional<term::Event>> read(std::chrono::milliseconds timeout) override {
    if (script.empty()) return base::Error("the script ended");
    Step step = std::move(script.front());
    script.pop_front();
    now_ += step.event ? 1ms : std::chrono::duration_cast<Clock::duration>(timeout);
    if (step.signal != 0) stop_ = step.signal;
    if (step.event) {
      if (const auto* resize = std::get_if<term::Resize>(&*step.event)) size_now = {resize->width, resize->height};
    }
    return step.event;
  }
  Clock::time_point now() override { return now_; }
  int stop_signal() override { return stop_; }

 private:
  Clock::time_point now_{};
  int stop_ = 0;
};

TEST_F(LoopTest, AnAppThatAlreadyQuitDrawsNothingAndStillWritesItsDraft) {
  open_source("k: v\n").set_work("k: unsaved\n");
  app_.draft_dirty = true;
  app_.quit = true;
  ScriptedConsole console;
  const LoopEnd end = run_loop(app_, console);
  EXPECT_TRUE(end.result) << end.result.error().text();
  EXPECT_TRUE(console.writes.empty());  // not even the cursor: it was never hidden
  EXPECT_EQ(end.signal, 0);
  EXPECT_EQ(stored_draft(), "k: unsaved\n");
}

TEST_F(LoopTest, AStopSignalEndsTheLoopWithTheDraftWrittenAndTheCursorShown) {
  open_source("k: v\n");
  ScriptedConsole console;
  console.script.push_back({term::Paste{"x: 1\n"}});  // pasted after the last autosave
  console.script.push_back({term::Paste{"y: 2\n"}, SIGHUP});  // read just before the signal came
  const LoopEnd end = run_loop(app_, console);
  EXPECT_TRUE(end.result) << end.result.error().text();
  EXPECT_EQ(end.signal, SIGHUP);
  EXPECT_EQ(stored_draft(), "x: 1\ny: 2\nk: v\n");
  ASSERT_FALSE(console.writes.empty());
  EXPECT_EQ(console.writes.back(), "\x1b[?25h");
  EXPECT_TRUE(end.late_messages.empty());
}

TEST_F(LoopTest, ADeadTerminalEndsTheLoopWithItsErrorAfterTheDraftIsWritten) {
  open_source("k: v\n").set_work("k: unsaved\n");
  app_.draft_dirty = true;
  ScriptedConsole console;
  console.fail_writes_from = 0;
  const LoopEnd end = run_loop(app_, console);
  ASSERT_FALSE(end.result);
  EXPECT_EQ(end.result.error().text(), "Input/output error");
  EXPECT_EQ(stored_draft(), "k: unsaved\n");
  EXPECT_EQ(end.late_messages, "Failed to show the cursor: Input/output error\n");
}

TEST_F(LoopTest, AFailedFinalDraftWriteIsTheLoopsError) {
  open_source("k: v\n", /*remembered=*/false);
  ScriptedConsole console;
  console.script.push_back({term::Paste{"x: 1\n"}});
  console.script.push_back({std::nullopt, SIGTERM});
  const LoopEnd end = run_loop(app_, console);
  EXPECT_EQ(end.signal, SIGTERM);
  ASSERT_FALSE(end.result);
  EXPECT_EQ(end.result.error().text(), "FOREIGN KEY constraint failed");
  EXPECT_EQ(console.writes.back(), "\x1b[?25h");  // the terminal is given back all the same
}

TEST_F(LoopTest, AnIdleScreenWritesNothingAfterTheFirstFrame) {
  ScriptedConsole console;
  for (int i = 0; i < 5; ++i) console.script.push_back({});
  console.script.push_back({std::nullopt, SIGTERM});
  const LoopEnd end = run_loop(app_, console);
  EXPECT_EQ(end.signal, SIGTERM);
  ASSERT_EQ(console.writes.size(), 2u);  // the first frame, then the cursor on the way out
  EXPECT_EQ(console.writes.back(), "\x1b[?25h");
}

TEST_F(LoopTest, AFailingKeyShowsOnTheStatusLineAndTheLoopGoesOn) {
  const std::pair<i18n::Lang, const char*> cases[] = {
      {i18n::Lang::English, "Action failed: No file is open"},
      {i18n::Lang::Chinese, "操作失敗：尚未開啟檔案"},
  };
  for (const auto& [lang, message] : cases) {
    i18n::set_current_lang(lang);
    app_.quit = false;
    app_.screen = app::Screen::Structure;  // Ctrl+L tidies, and there is nothing to tidy
    ScriptedConsole console;
    console.script.push_back({term::Key::character(U'l', term::kCtrl)});
    console.script.push_back({});
    console.script.push_back({term::Key::character(U'q', term::kCtrl)});
    const LoopEnd end = run_loop(app_, console);
    EXPECT_TRUE(end.result) << end.result.error().text();
    EXPECT_TRUE(app_.quit);
    EXPECT_EQ(app_.status, message);
  }
}

TEST_F(LoopTest, AResizeRepaintsTheWholeScreenAtTheNextFrame) {
  ScriptedConsole console;
  console.script.push_back({});
  console.script.push_back({term::Resize{100, 30}});
  console.script.push_back({std::nullopt, SIGTERM});
  (void)run_loop(app_, console);
  ASSERT_EQ(console.writes.size(), 3u);  // two frames and the cursor
  EXPECT_NE(console.writes[0].find("\x1b[2J"), std::string::npos);
  EXPECT_NE(console.writes[1].find("\x1b[2J"), std::string::npos);  // cleared, then every cell
  EXPECT_NE(console.writes[1].find("\x1b[30;"), std::string::npos);  // down to the new last row
}

}  // namespace
}  // namespace tavrel::tui::detail
