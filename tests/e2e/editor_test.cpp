// The editor in a real terminal: the tavrel binary runs in a pseudo-terminal
// with its own state directory and files in a temporary directory, gets key
// bytes as a terminal sends them, and is judged by what libvterm shows and by
// the files and the state database it leaves behind. Each journey is one
// whole use of a feature, from start to the mark it leaves on disk.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "e2e/harness/pty_terminal.h"
#include "storage/sqlite.h"
#include "storage/store.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tavrel::e2e {
namespace {

namespace fs = std::filesystem;
using tavrel::testing::read_file;
using tavrel::testing::TempDir;
using tavrel::testing::write_file;

// Key bytes as an xterm-like terminal sends them.
namespace keys {
constexpr std::string_view kEnter = "\r";
constexpr std::string_view kEsc = "\x1b";
constexpr std::string_view kDown = "\x1b[B";
constexpr std::string_view kF2 = "\x1bOQ";
constexpr std::string_view kF4 = "\x1bOS";
constexpr std::string_view kF5 = "\x1b[15~";
constexpr std::string_view kF6 = "\x1b[17~";
constexpr std::string_view kF7 = "\x1b[18~";
constexpr std::string_view kF9 = "\x1b[20~";
constexpr std::string_view kCtrlA = "\x01";
constexpr std::string_view kCtrlP = "\x10";
constexpr std::string_view kCtrlQ = "\x11";
constexpr std::string_view kCtrlZ = "\x1a";
}  // namespace keys

std::string bracketed(std::string_view text) { return "\x1b[200~" + std::string(text) + "\x1b[201~"; }

// The one process this test started that is still running (the harness
// starts the editor as a direct child and keeps its id to itself).
pid_t running_child() {
  const pid_t self = ::getpid();
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: comm may hold spaces, so read after the last ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == self && state != 'Z') return static_cast<pid_t>(std::stol(name));
  }
  return -1;
}

class Editor : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir()); }

  fs::path state() const { return tmp_ / "state"; }
  // Where the user's files live; the editor's working directory.
  fs::path dir() const { return tmp_ / "files"; }
  fs::path file(std::string_view name) const { return dir() / name; }

  // Starts the editor with `args` and waits for its first frame.
  std::unique_ptr<PtyTerminal> start(std::vector<std::string> args, int width = 100, int height = 30) {
    LaunchOptions options;
    options.argv = {TAVREL_BINARY};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.argv.insert(options.argv.end(), {"--state-dir", state().string()});
    options.width = width;
    options.height = height;
    options.env = {{"LANG", "en_US.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""},
                   {"HOME", (tmp_ / "home").string()}, {"XDG_DATA_HOME", (tmp_ / "data").string()}};
    options.cwd = dir();
    std::unique_ptr<PtyTerminal> term = PtyTerminal::start(options);
    if (term && !term->wait_for_text(" TAVREL ")) ADD_FAILURE() << "no first frame:\n" << term->screen_text();
    return term;
  }

  // Sends key bytes and waits until `text` shows.
  ::testing::AssertionResult press(PtyTerminal& term, std::string_view bytes, std::string_view text) {
    term.send(bytes);
    if (term.wait_for_text(text)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" did not show; the screen:\n" << term.screen_text();
  }

  // Waits until `text` is gone from the screen.
  ::testing::AssertionResult gone(PtyTerminal& term, std::string_view text) {
    if (term.wait_until([&] { return !term.find(text); })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" stayed; the screen:\n" << term.screen_text();
  }

  // Ctrl+Q, then the normal screen given back and exit status 0.
  void quit(PtyTerminal& term) {
    term.send(keys::kCtrlQ);
    EXPECT_EQ(term.wait_exit(), 0) << term.screen_text();
    EXPECT_FALSE(term.alternate_screen());
    EXPECT_TRUE(term.cursor_visible());
    EXPECT_FALSE(term.bracketed_paste());
  }

  // One number from the state database.
  int64_t query_int(const std::string& sql) const {
    base::Result<storage::sql::Database> db = storage::sql::Database::open(state() / "tavrel.sqlite3");
    if (!db) return -1;
    base::Result<storage::sql::Statement> stmt = db->prepare(sql);
    if (!stmt) return -1;
    base::Result<bool> row = stmt->step();
    return row && *row ? stmt->int64(0) : -1;
  }
  // The stored draft's content, "" when there is none.
  std::string draft() const {
    base::Result<storage::sql::Database> db = storage::sql::Database::open(state() / "tavrel.sqlite3");
    if (!db) return "";
    base::Result<storage::sql::Statement> stmt = db->prepare("SELECT content FROM drafts");
    if (!stmt) return "";
    base::Result<bool> row = stmt->step();
    return row && *row ? stmt->bytes(0) : "";
  }

  TempDir tmp_;
};

constexpr std::string_view kServer = "# service settings\nserver:\n  host: localhost  # the bind address\n  port: 8080\n";

TEST_F(Editor, EditsAFieldAndSavesOnlyThatValueWithTwoBackups) {
  write_file(file("app.yaml"), kServer);
  auto term = start({"app.yaml"});
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->wait_for_text("STRUCTURE")) << term->screen_text();

  // server, host, port: the third row is the port.
  term->send(keys::kDown);
  term->send(keys::kDown);
  ASSERT_TRUE(press(*term, keys::kEnter, "Edit server.port"));
  term->send(keys::kCtrlA);
  term->send("9090");
  ASSERT_TRUE(press(*term, keys::kEnter, "Field updated; the surrounding formatting is preserved"));
  ASSERT_TRUE(press(*term, keys::kF9, "Back up and save to"));
  ASSERT_TRUE(press(*term, "y", "Saved; pre-save backup "));
  EXPECT_TRUE(term->find(", post-save backup ")) << term->screen_text();

  EXPECT_EQ(read_file(file("app.yaml")), "# service settings\nserver:\n  host: localhost  # the bind address\n  port: 9090\n");
  EXPECT_EQ(query_int("SELECT count(*) FROM snapshots"), 2);
  EXPECT_EQ(query_int("SELECT count(*) FROM operations WHERE status='committed'"), 1);
  quit(*term);
}

TEST_F(Editor, TypedAndPastedSourceSurvivesQuitAsADraftThatIsOfferedAgain) {
  write_file(file("app.yaml"), kServer);
  auto term = start({"app.yaml"});
  ASSERT_TRUE(term);
  ASSERT_TRUE(press(*term, keys::kF5, "SOURCE EDITOR"));
  term->send("typed: 1");
  ASSERT_TRUE(press(*term, keys::kEnter, "typed: 1"));
  // A terminal's paste: CR LF line breaks, and a key-like sequence inside that must stay text.
  ASSERT_TRUE(press(*term, bracketed("pasted: 2\r\nalso: \"\x1b[A\"\r\n"), "pasted: 2"));
  EXPECT_TRUE(term->find("also:")) << term->screen_text();
  // The paste was one step of the working copy's history.
  term->send(keys::kCtrlZ);
  ASSERT_TRUE(gone(*term, "pasted: 2"));
  EXPECT_TRUE(term->find("typed: 1")) << term->screen_text();
  quit(*term);
  EXPECT_EQ(draft(), "typed: 1\n" + std::string(kServer));
  EXPECT_EQ(read_file(file("app.yaml")), kServer);

  term = start({"app.yaml"});
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->wait_for_text("Found a draft from")) << term->screen_text();
  ASSERT_TRUE(press(*term, "y", "Draft restored into the working copy"));
  ASSERT_TRUE(press(*term, keys::kF5, "typed: 1"));
  EXPECT_FALSE(term->find("pasted: 2"));
  quit(*term);
}

TEST_F(Editor, MergesOneHunkFromABackupChosenInTheVersionPickerAndSavesIt) {
  const std::string now = "a: 1\nb: 2\nc: 3\nd: 4\ne: 5\nf: 6\ng: 7\nh: 8\ni: 9\nj: 10\n";
  const std::string old = "a: 0\nb: 2\nc: 3\nd: 4\ne: 5\nf: 6\ng: 7\nh: 8\ni: 9\nj: 11\n";
  write_file(file("app.yaml"), now);
  write_file(file("app.yaml.20240101"), old);
  const testing::ProcessResult imported = testing::run_process(
      TAVREL_BINARY, {"app.yaml", "--import", "\\.\\d{8}$", "--state-dir", state().string()},
      {"LANG=en_US.UTF-8", "HOME=" + (tmp_ / "home").string()}, dir());
  ASSERT_EQ(imported.status, 0) << imported.err;

  auto term = start({"app.yaml"}, 120, 32);
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->wait_for_text("STRUCTURE")) << term->screen_text();
  ASSERT_TRUE(press(*term, keys::kF4, "2024-01-01"));  // the picker: the disk baseline, then the backup
  term->send(keys::kDown);
  ASSERT_TRUE(press(*term, keys::kEnter, "Difference 1/2"));  // the backup on the right, its first hunk chosen
  ASSERT_TRUE(press(*term, keys::kF7, "Applied the right-hand hunk to the working copy"));
  ASSERT_TRUE(press(*term, keys::kF9, "Back up and save to"));
  ASSERT_TRUE(press(*term, "y", "Saved; pre-save backup "));
  // Only the first hunk came over; the second stays as it was.
  EXPECT_EQ(read_file(file("app.yaml")), "a: 0\nb: 2\nc: 3\nd: 4\ne: 5\nf: 6\ng: 7\nh: 8\ni: 9\nj: 10\n");
  quit(*term);
}

TEST_F(Editor, ImportsDatedBackupFilesThroughTheBackupsScreen) {
  write_file(file("app.yaml"), "v: 3\n");
  write_file(file("app.yaml.20240101"), "v: 1\n");
  write_file(file("app.yaml.20240202"), "v: 2\n");
  write_file(file("other.yaml.20240303"), "w: 1\n");
  auto term = start({"app.yaml"});
  ASSERT_TRUE(term);
  ASSERT_TRUE(press(*term, keys::kF6, "BACKUP HISTORY"));
  ASSERT_TRUE(press(*term, keys::kF2, "FILE EXPLORER"));  // the directory pick starts where the file is
  ASSERT_TRUE(press(*term, keys::kF2, "Filter mode"));
  ASSERT_TRUE(press(*term, keys::kEnter, "Filename filter (glob)"));  // "glob" was offered
  term->send(keys::kEnter);                                          // "app.yaml*" was offered
  ASSERT_TRUE(term->wait_for_text("app.yaml.20240202")) << term->screen_text();
  EXPECT_FALSE(term->find("other.yaml")) << term->screen_text();
  ASSERT_TRUE(press(*term, keys::kEnter, "Import complete: 2 new versions, 0 reused, 0 skipped"));
  EXPECT_TRUE(term->find("BACKUP HISTORY"));
  EXPECT_EQ(query_int("SELECT count(*) FROM snapshots"), 2);
  quit(*term);
}

TEST_F(Editor, SwitchingTheLanguageInSettingsChangesTheWholeFrame) {
  write_file(file("app.yaml"), kServer);
  auto term = start({"app.yaml"});
  ASSERT_TRUE(term);
  ASSERT_TRUE(press(*term, keys::kCtrlP, "SETTINGS"));
  const std::string english = term->screen_text();
  EXPECT_NE(english.find("Enter toggle"), std::string::npos) << english;
  ASSERT_TRUE(press(*term, "l", "介面語言：中文"));
  ASSERT_TRUE(gone(*term, "Enter toggle"));
  const std::string chinese = term->screen_text();
  EXPECT_NE(chinese.find("Enter 切換"), std::string::npos) << chinese;  // the footer
  EXPECT_NE(chinese.find("已儲存"), std::string::npos) << chinese;      // the context line
  EXPECT_EQ(chinese.find("Saved"), std::string::npos) << chinese;
  EXPECT_EQ(chinese.find("Language"), std::string::npos) << chinese;
  quit(*term);
  EXPECT_EQ(query_int("SELECT count(*) FROM settings WHERE key='lang' AND value='zh'"), 1);
}

TEST_F(Editor, ATooSmallTerminalShowsTheResizePanelUntilItGrowsAgain) {
  auto term = start({});
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->wait_for_text("RECENT FILES")) << term->screen_text();
  term->resize(59, 14);
  ASSERT_TRUE(term->wait_for_text(" Resize terminal ")) << term->screen_text();
  EXPECT_TRUE(term->find("Ctrl+Q quits (the draft is kept)")) << term->screen_text();
  EXPECT_FALSE(term->find("RECENT FILES"));
  term->resize(100, 30);
  ASSERT_TRUE(term->wait_for_text("RECENT FILES")) << term->screen_text();
  EXPECT_FALSE(term->find(" Resize terminal "));
  // The whole width is drawn again: the header rule reaches the last column.
  EXPECT_TRUE(term->wait_until([&] { return term->cell(1, 99).text == "─"; })) << term->screen_text();
  quit(*term);
}

// A hang-up (an SSH connection dropping) or a stop signal sent by kill must
// not lose what was typed since the last autosave; SIGINT and SIGQUIT once
// ended the editor on the alternate screen, in raw mode, without its draft.
TEST_F(Editor, AStopSignalWritesTheDraftGivesTheTerminalBackAndTheNextStartOffersIt) {
  for (const int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(sig);
    fs::remove_all(state());  // no draft from the round before
    write_file(file("app.yaml"), kServer);
    auto term = start({"app.yaml"});
    ASSERT_TRUE(term);
    ASSERT_TRUE(press(*term, keys::kF5, "SOURCE EDITOR"));
    // Typed in front of the first line; the whole text on screen means every key was handled.
    ASSERT_TRUE(press(*term, "late: 1 ", "late: 1 # service settings"));
    // At once, well within the autosave's second.
    const pid_t pid = running_child();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, sig), 0);
    EXPECT_EQ(term->wait_exit(), 128 + sig);
    EXPECT_FALSE(term->alternate_screen());
    EXPECT_TRUE(term->cursor_visible());
    EXPECT_EQ(draft(), "late: 1 " + std::string(kServer));

    term = start({"app.yaml"});
    ASSERT_TRUE(term);
    EXPECT_TRUE(term->wait_for_text("Found a draft from")) << term->screen_text();
  }
}

TEST_F(Editor, ACrashGivesTheTerminalBack) {
  auto term = start({});
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->alternate_screen());
  ASSERT_TRUE(term->bracketed_paste());
  const pid_t pid = running_child();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGSEGV), 0);
  EXPECT_EQ(term->wait_exit(), 128 + SIGSEGV);  // still a crash for the shell, core and all
  EXPECT_FALSE(term->alternate_screen());
  EXPECT_FALSE(term->bracketed_paste());
  EXPECT_TRUE(term->cursor_visible());
  const termios before = term->initial_settings();
  const termios after = term->settings();
  EXPECT_EQ(before.c_lflag, after.c_lflag);
  EXPECT_EQ(before.c_iflag, after.c_iflag);
  EXPECT_EQ(before.c_oflag, after.c_oflag);
}

}  // namespace
}  // namespace tavrel::e2e

namespace tavrel::e2e {
namespace {

// A backup file that no entry names (left by a save killed between writing it
// and recording it) is kept, and the user hears of it at start.
TEST_F(Editor, StrayBackupFilesAreReportedAtStart) {
  write_file(file("app.yaml"), "port: 80\n");
  {
    base::Result<storage::Store> store = storage::Store::open(state());
    ASSERT_TRUE(store) << store.error().text();
    ASSERT_TRUE(store->configure(storage::Backend::Directory, tmp_ / "backups"));
    base::Result<document::Document> doc = document::Document::open_as(file("app.yaml"), std::nullopt);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(store->remember(*doc));
    ASSERT_TRUE(store->write_snapshot(doc->real_path, doc->disk, "manual", "2026-01-01T00:00:00+00:00"));
  }
  const fs::path folder = tmp_ / "backups" / storage::file_id(fs::canonical(file("app.yaml")));
  write_file(folder / "0123-stray.bak", "port: 79\n");

  std::unique_ptr<PtyTerminal> term = start({});
  ASSERT_TRUE(term);
  EXPECT_TRUE(term->wait_for_text("1 backup files belong to no backup entry")) << term->screen_text();
  quit(*term);
  EXPECT_TRUE(fs::exists(folder / "0123-stray.bak"));
}

}  // namespace
}  // namespace tavrel::e2e
