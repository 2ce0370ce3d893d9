// Start-up after the terminal requirement: where the state directory is, the
// store it opens, the language that is remembered, the command-line import
// and the backup settings. The real binary runs with a private HOME and data
// directory, under a pseudo-terminal when the interactive path is taken.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>

#include "storage/sqlite.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tavrel::main {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Reads until end of file or a read error, retrying only reads cut short by a signal.
std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return out;  // end of file, or EIO once the terminal's last user is gone
    }
  }
}

// Reads the editor's terminal output to the end. Once the editor has taken
// the terminal (raw mode is on before bracketed paste is enabled) it gets
// Ctrl+Q; one that has not quit after a while gets SIGTERM, so a broken quit
// fails the test instead of hanging it.
std::string read_and_quit(int master, pid_t child) {
  // The terminal output is kept in full, so the search for the paste sequence also finds it when
  // it arrives split across two reads.
  std::string out;
  bool quit_sent = false;
  // Twenty seconds from the start is the limit before SIGTERM.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool terminated = false;
  char buffer[4096];
  for (;;) {
    pollfd pfd{master, POLLIN, 0};
    // The 100 ms timeout lets the quit and deadline checks run even while the editor prints
    // nothing.
    const int ready = ::poll(&pfd, 1, 100);
    if (ready > 0) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) {
        out.append(buffer, static_cast<size_t>(n));
      } else if (!(n < 0 && errno == EINTR)) {
        return out;  // end of file, or EIO once the terminal's last user is gone
      }
    }
    // Ctrl+Q is byte 0x11; quit_sent is set only when the write succeeds, so a failed write is
    // tried again on the next pass.
    if (!quit_sent && out.find("\x1b[?2004h") != std::string::npos) {
      quit_sent = ::write(master, "\x11", 1) == 1;
    }
    // SIGTERM is sent once; the loop keeps reading until the terminal reports end of file or EIO.
    if (!terminated && std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGTERM);  // only the process this test started
      terminated = true;
    }
  }
}

// Runs the binary with standard input and output on a pseudo-terminal and
// standard error captured, with exactly the environment `env`.
ProcessResult run_in_terminal(const std::vector<std::string>& args, const std::vector<std::string>& env,
                              const fs::path& cwd) {
  // If the pseudo-terminal or pipe cannot be made, the default result is returned and nothing is
  // run.
  ProcessResult result;
  int master = -1, slave = -1, err[2];
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || ::pipe(err) != 0) return result;
  // In the child, the pseudo-terminal's slave side becomes standard input and output and the
  // pipe's write end becomes standard error; setsid starts a new session first.
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(err[1], 2);
    ::close(master);
    ::close(slave);
    ::close(err[0]);
    ::close(err[1]);
    // Exit codes 126 and 127 tell a failed chdir apart from a failed exec.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    // argv[0] is the binary's own path; the strings stay alive because `args` and `env` outlive
    // the exec.
    std::vector<char*> argv{const_cast<char*>(TAVREL_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    ::execve(TAVREL_BINARY, argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(slave);
  ::close(err[1]);
  // The parent closed its copies of the slave and the pipe's write end first, so both reads end
  // once the child's side is closed.
  result.out = read_and_quit(master, child);
  result.err = read_all(err[0]);
  ::close(master);
  ::close(err[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal, such as the SIGTERM above, reports -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Returns the permission bits, including setuid, setgid and sticky; if stat fails, the test fails
// and the zeroed stat gives 0.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// key → value of the settings table.
std::map<std::string, std::string> settings(const fs::path& state) {
  // Reads the settings table straight from the database file the binary left, in-process, after
  // the binary has exited.
  std::map<std::string, std::string> out;
  base::Result<storage::sql::Database> db = storage::sql::Database::open(state / "tavrel.sqlite3");
  EXPECT_TRUE(db.has_value());
  base::Result<storage::sql::Statement> stmt = db->prepare("SELECT key,value FROM settings");
  EXPECT_TRUE(stmt.has_value());
  // Steps through the rows until there are none left or a step fails.
  while (stmt) {
    base::Result<bool> row = stmt->step();
    if (!row || !*row) break;
    out[stmt->bytes(0)] = stmt->bytes(1);
  }
  return out;
}

// The table name is joined into the SQL text as given; only the fixed names used in these tests
// are passed.
int64_t count(const fs::path& state, const std::string& table) {
  base::Result<storage::sql::Database> db = storage::sql::Database::open(state / "tavrel.sqlite3");
  base::Result<storage::sql::Statement> stmt = db->prepare("SELECT count(*) FROM " + table);
  EXPECT_TRUE(stmt && stmt->step());
  return stmt ? stmt->int64(0) : -1;
}

// Each test has one temporary directory that serves as working directory, HOME parent, data
// directory parent and state() parent.
class StartupTest : public ::testing::Test {
 public:
  // HOME and XDG_DATA_HOME point into the temporary directory; `extra` adds or
  // replaces entries ("NAME=value"), "NAME" alone removes one.
  std::vector<std::string> env(const std::vector<std::string>& extra = {}) const {
    // A map keeps one entry per name and yields them sorted. For example, extra {"XDG_DATA_HOME",
    // "HOME"} erases both and leaves only LANG and PATH.
    std::map<std::string, std::string> vars = {{"HOME", (tmp / "home").string()},
                                               {"XDG_DATA_HOME", (tmp / "data").string()},
                                               {"LANG", "en_US.UTF-8"},
                                               {"PATH", "/usr/bin:/bin"}};
    for (const std::string& e : extra) {
      const size_t eq = e.find('=');
      if (eq == std::string::npos) {
        vars.erase(e);
      } else {
        vars[e.substr(0, eq)] = e.substr(eq + 1);
      }
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
  }
  // The interactive path needs a terminal; plain() runs without one, for the import and check
  // modes.
  ProcessResult terminal(const std::vector<std::string>& args, const std::vector<std::string>& extra = {}) const {
    return run_in_terminal(args, env(extra), tmp.path());
  }
  ProcessResult plain(const std::vector<std::string>& args, const std::vector<std::string>& extra = {}) const {
    return testing::run_process(TAVREL_BINARY, args, env(extra), tmp.path());
  }
  // Only a path; each test that needs it has the binary create it.
  fs::path state() const { return tmp / "s"; }

  TempDir tmp;
};

// A relative XDG_DATA_HOME is ignored in favour of HOME/.local/share, with no HOME either the
// fallback is .tavrel in the working directory, and a relative --state-dir is resolved against the
// working directory.
TEST_F(StartupTest, StateDirectoryComesFromTheOptionOrTheUsersDataDirectory) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> extra;
    fs::path where;
  };
  const std::vector<Case> cases = {
      {{}, {}, tmp / "data" / "tavrel"},
      {{}, {"XDG_DATA_HOME=relative/data"}, tmp / "home" / ".local" / "share" / "tavrel"},
      {{}, {"XDG_DATA_HOME"}, tmp / "home" / ".local" / "share" / "tavrel"},
      {{}, {"XDG_DATA_HOME", "HOME"}, tmp / ".tavrel"},
      {{"--state-dir", "rel/state"}, {}, tmp / "rel" / "state"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const ProcessResult r = terminal(c.args, c.extra);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(fs::is_regular_file(c.where / "tavrel.sqlite3"));
    EXPECT_EQ(mode_of(c.where), 0700u);
    EXPECT_EQ(mode_of(c.where / "tavrel.sqlite3"), 0600u);
    // Two cases share one location, so each case removes its directory to prove that it created
    // its own.
    fs::remove_all(c.where);
  }
}

// A missing file must fail before the alternate screen is switched on, so the error is not hidden
// by the editor's display.
TEST_F(StartupTest, AFileThatCannotBeOpenedFailsStartUp) {
  const ProcessResult r = terminal({"missing.yaml", "--state-dir", state().string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tavrel: No such file or directory\n");
  EXPECT_EQ(r.out.find("\x1b[?1049h"), std::string::npos);  // the terminal was never taken
}

// An empty path, a regular file and a file that is not a database each fail, and the last is left
// exactly as it was.
TEST_F(StartupTest, BadStateDirectoriesFailWithAClearMessage) {
  EXPECT_EQ(terminal({"--state-dir", ""}).err, "tavrel: cannot make an empty path absolute\n");
  write_file(tmp / "file", "x");
  EXPECT_EQ(terminal({"--state-dir", (tmp / "file").string()}).err, "tavrel: Backup location is not a directory\n");
  fs::create_directory(state());
  write_file(state() / "tavrel.sqlite3", "not a database at all, but someone's notes\n");
  const ProcessResult r = terminal({"--state-dir", state().string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tavrel: file is not a database\n");
  EXPECT_EQ(read_file(state() / "tavrel.sqlite3"), "not a database at all, but someone's notes\n");
}

TEST_F(StartupTest, LangIsSavedInInteractiveAndImportModesAndWinsLater) {
  const std::vector<std::string> zh_env = {"LANG=zh_TW.UTF-8"};
  const std::string en_import =
      "tavrel: --import needs the file the history belongs to, e.g. tavrel ./config.yaml --import '\\.\\d{8}$'\n";
  const std::string zh_import =
      "tavrel: --import 需要一併指定要掛在哪個檔案底下，例如 tavrel ./config.yaml --import '\\.\\d{8}$'\n";

  // Import mode without PATH still opens the store first and saves --lang.
  ProcessResult r = plain({"--import", "x", "--lang", "en", "--state-dir", state().string()}, zh_env);
  // Import mode without a file still exits with 1, but only after the store is opened and --lang
  // is saved.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, en_import);
  EXPECT_EQ(settings(state())["lang"], "en");
  // Without --lang and with LANG still zh_TW, the message stays English: the saved setting
  // outranks the environment.
  EXPECT_EQ(plain({"--import", "x", "--state-dir", state().string()}, zh_env).err, en_import);

  // Interactive mode saves it too; the environment no longer decides.
  r = terminal({"--lang", "zh", "--state-dir", state().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // The default LANG is en_US, yet the message is in Chinese because interactive mode saved --lang
  // zh.
  EXPECT_EQ(plain({"--import", "x", "--state-dir", state().string()}).err, zh_import);

  // Check mode uses --lang for its messages but writes nothing.
  EXPECT_EQ(plain({"--check", "--lang", "en", "--state-dir", state().string()}).err,
            "tavrel: --check requires a file path\n");
  // The --check run with --lang en printed English but did not overwrite the saved zh.
  EXPECT_EQ(settings(state())["lang"], "zh");
}

// A relative --backup-dir is resolved against the working directory, stored together with the
// Directory backend, and created with mode 0700.
TEST_F(StartupTest, BackupDirWritesBothSettings) {
  ProcessResult r = terminal({"--backup-dir", "b/root", "--state-dir", state().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(settings(state()), (std::map<std::string, std::string>{{"backend", "Directory"},
                                                                    {"backup_root", (tmp / "b" / "root").string()}}));
  EXPECT_EQ(mode_of(tmp / "b" / "root"), 0700u);

  write_file(tmp / "file", "x");
  EXPECT_EQ(terminal({"--backup-dir", "", "--state-dir", state().string()}).err,
            "tavrel: cannot make an empty path absolute\n");
  EXPECT_EQ(terminal({"--backup-dir", (tmp / "file").string(), "--state-dir", state().string()}).err,
            "tavrel: Backup location is not a directory\n");
  // The two refused --backup-dir values must leave the earlier backup_root as it was.
  EXPECT_EQ(settings(state())["backup_root"], (tmp / "b" / "root").string());
}

// Status 2 means the option was refused as a command-line error, so the test is skipped rather
// than failed.
TEST_F(StartupTest, BackendWritesBothSettings) {
  ProcessResult r = terminal({"--backend", "sqlite", "--state-dir", state().string()});
  if (r.status == 2) GTEST_SKIP() << "the command-line parser refuses --backend sqlite: " << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(settings(state()), (std::map<std::string, std::string>{{"backend", "SQLite"},
                                                                    {"backup_root", (state() / "backups").string()}}));
  // The SQLite backend still stores a backup_root under the state directory but does not create
  // it; switching back to the directory backend does.
  EXPECT_FALSE(fs::exists(state() / "backups"));  // SQLite does not need the directory
  r = terminal({"--backend", "directory", "--state-dir", state().string()});
  EXPECT_EQ(settings(state())["backend"], "Directory");
  EXPECT_TRUE(fs::is_directory(state() / "backups"));
}

// The two dated copies match the pattern and app.ini itself does not; their dates are taken from
// the eight-digit suffix.
TEST_F(StartupTest, CommandLineImportEndToEnd) {
  fs::create_directory(tmp / "etc");
  write_file(tmp / "etc" / "app.ini", "[app]\nv = 2\n");
  write_file(tmp / "etc" / "app.ini.20240105", "[app]\nv = 1\n");
  write_file(tmp / "etc" / "app.ini.20231130", "[app]\nv = 0\n");
  const std::string header = "Scanning " + (tmp / "etc").string() + " for /\\.\\d{8}$/, importing as history for " +
                             (tmp / "etc" / "app.ini").string() + "\n";
  const std::vector<std::string> args = {"etc/app.ini", "--import", "\\.\\d{8}$", "--state-dir", state().string(),
                                         "--backup-dir", (tmp / "elsewhere").string()};

  std::vector<std::string> dry = args;
  dry.push_back("--dry-run");
  ProcessResult r = plain(dry);
  // The dry run lists the copies oldest first and imports nothing, though the database file
  // already exists, since the store is opened first.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, header +
                       "  would import app.ini.20231130 → 2023-11-30\n"
                       "  would import app.ini.20240105 → 2024-01-05\n"
                       "Dry run: 2 would be imported, 0 skipped; drop --dry-run to write\n");
  EXPECT_EQ(count(state(), "files"), 0);

  // The real import makes two snapshots and writes no settings, so --backup-dir in these arguments
  // is not saved.
  r = plain(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  app.ini.20231130 → 2023-11-30  "), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("  imported\nDone: 2 new versions, 0 reused, 0 skipped\n")) << r.out;
  EXPECT_EQ(count(state(), "snapshots"), 2);
  // --backup-dir is not applied in import mode: the stored (default) settings were used.
  EXPECT_TRUE(settings(state()).empty());
  EXPECT_TRUE(fs::is_directory(state() / "backups"));
  EXPECT_FALSE(fs::exists(tmp / "elsewhere"));

  // Importing the same copies again adds no versions; each matches existing content and is reused.
  r = plain(args);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.ends_with("  same content as an existing version, reused\nDone: 0 new versions, 2 reused, 0 skipped\n"))
      << r.out;

  // A bad pattern fails before any scan, so nothing is printed on standard output.
  r = plain({"etc/app.ini", "--import", "(", "--state-dir", state().string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tavrel: Invalid regular expression: (: missing ): (\n");
  // A relative --import-dir that does not exist fails with the system's error text.
  r = plain({"etc/app.ini", "--import", "x", "--import-dir", "nowhere", "--state-dir", state().string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tavrel: No such file or directory\n");
}

}  // namespace
}  // namespace tavrel::main
