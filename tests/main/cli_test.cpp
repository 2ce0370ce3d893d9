// Runs the real binary: help and version texts, exit statuses, --lang, the
// scripting modes and the terminal requirement. Every run gets a private HOME
// so nothing can reach the real state directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace tavrel::main {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::TempDir;
using testing::write_file;

// home serves as the private HOME, data directory and working directory of every run, and files
// holds the inputs the tests create.
class CliTest : public ::testing::Test {
 protected:
  // Builds the child's environment from HOME and XDG_DATA_HOME under home, a fixed PATH and an
  // optional locale variable, then runs the binary with home as its working directory.
  ProcessResult run(const std::vector<std::string>& args, const std::string& lang_env = "") {
    std::vector<std::string> env = {"HOME=" + (home / "home").string(),
                                    "XDG_DATA_HOME=" + (home / "data").string(), "PATH=/usr/bin:/bin"};
    // An empty lang_env adds no locale variable, and the Chinese-default tests rely on that.
    if (!lang_env.empty()) env.push_back(lang_env);
    return testing::run_process(TAVREL_BINARY, args, env, home.path());
  }
  // True when no run created anything in the private HOME or data directories.
  bool nothing_written() const { return !fs::exists(home / "home") && !fs::exists(home / "data"); }

  TempDir home;
  TempDir files;
};

// Asserts that each needle appears in `text`, in this order.
void expect_in_order(const std::string& text, const std::vector<std::string>& needles) {
  // pos moves past each match, so a needle that appears only before the previous one counts as
  // missing.
  size_t pos = 0;
  for (const std::string& needle : needles) {
    const size_t found = text.find(needle, pos);
    // ASSERT in a void helper returns only from the helper; the calling test carries on.
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << needle << "\n" << text;
    pos = found + needle.size();
  }
}

// With no locale variable the help is Chinese. Both flag spellings must print the same fragments
// in order and exit 0.
TEST_F(CliTest, HelpInChineseByDefault) {
  for (const char* flag : {"--help", "-h"}) {
    const ProcessResult r = run({flag});
    EXPECT_EQ(r.status, 0);
    expect_in_order(r.out, {
        "（YAML / JSON / XML / INI）", "Usage: tavrel [OPTIONS] [PATH]", "PATH", "檔案直接進入編輯；目錄進入檔案總管",
        "--state-dir STATE_DIR", "指定應用程式狀態目錄（索引、草稿、設定）", "--backend BACKEND",
        "directory", "sqlite", "指定新備份的儲存方式", "--backup-dir BACKUP_DIR", "指定新備份的內容儲存目錄",
        "--no-emoji", "用 [D] / [F] 替代目錄與檔案 emoji", "--check",
        "只驗證檔案語法，適用於 pipe / CI；不建立備份或狀態", "--lang LANG",
        "介面語言：zh 或 en；未指定時沿用設定或系統語系", "--import REGEX",
        "把檔名符合這個正規表示式的檔案匯入成 PATH 的歷史版本；版本時間取第一個擷取群組，沒有群組則取檔名裡的 YYYYMMDD",
        "--import-dir DIR", "--import 掃描的目錄，預設是 PATH 所在的目錄", "--dry-run",
        "只列出 --import 會做什麼，不寫入任何資料", "--fields", "--reveal", "--tidy", "-h,--help",
        "-V,--version",
        "範例：\n  tavrel\n  tavrel ./config.yaml\n  tavrel /etc\n  tavrel --check ./settings.json\n\n"
        "按 F1 顯示操作說明。以 Alt+1…9 替代 F1…F9，Ctrl+Q 離開。"});
  }
  // Printing help creates neither the home nor the data directory.
  EXPECT_TRUE(nothing_written());
}

// The help language follows only the environment: LANG=en_US.UTF-8 and LC_ALL=C both give English,
// while --lang en still prints Chinese.
TEST_F(CliTest, HelpInEnglishFromTheEnvironmentOnly) {
  const ProcessResult en = run({"--help"}, "LANG=en_US.UTF-8");
  expect_in_order(en.out, {
      "(YAML / JSON / XML / INI)", "A file opens the editor; a directory opens the file explorer",
      "Application state directory (index, drafts, settings)", "Storage backend for new backups",
      "Directory that holds new backup content", "Use [D] / [F] instead of directory and file emoji",
      "Validate syntax only, for pipes and CI; creates no backup or state",
      "Interface language: zh or en; otherwise the saved or system locale is used",
      "Import files whose name matches this regular expression as history for PATH; the version time comes "
      "from capture group 1, or from the YYYYMMDD in the name when there is no group",
      "Directory scanned by --import; defaults to the directory holding PATH",
      "List what --import would do without writing anything",
      "Print the structure tree as JSON Lines for scripts; creates no backup or state",
      "With --fields, print the values of sensitive fields instead of null",
      "Print the file in its tidy layout to standard output; writes nothing",
      "Examples:\n  tavrel\n  tavrel ./config.yaml\n  tavrel /etc\n  tavrel --check ./settings.json\n\n"
      "Press F1 for the key reference. Alt+1…9 substitutes for F1…F9, Ctrl+Q quits."});
  // --lang does not change the help language.
  const ProcessResult zh = run({"--lang", "en", "--help"});
  EXPECT_NE(zh.out.find("只驗證檔案語法"), std::string::npos);
  const ProcessResult c_locale = run({"--help"}, "LC_ALL=C");
  EXPECT_NE(c_locale.out.find("Validate syntax only"), std::string::npos);
}

TEST_F(CliTest, Version) {
  for (const char* flag : {"--version", "-V"}) {
    const ProcessResult r = run({flag});
    EXPECT_EQ(r.status, 0);
    // TAVREL_VERSION is joined to the surrounding literals at compile time, so the expected line
    // is "tavrel ", the version and a newline.
    EXPECT_EQ(r.out, "tavrel " TAVREL_VERSION "\n");
  }
}

// Each command line fails to parse: an unknown option, --lang with no value, a backend outside
// directory and sqlite (case matters, so "Directory" is refused), and a second path. The expected
// result is exit 2, a hint naming --help on stderr and empty stdout.
TEST_F(CliTest, UnparsableCommandLinesExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"}, {"--lang"}, {"--backend", "Directory"}, {"--backend", "zip"}, {"-x"}, {"a.ini", "b.ini"},
  };
  for (const std::vector<std::string>& args : cases) {
    const ProcessResult r = run(args);
    // args[0] names the failing case in the test output.
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  EXPECT_TRUE(nothing_written());
}

// The file has CRLF line ends. Reading it directly or through the symlink must both report the
// canonical target path.
TEST_F(CliTest, CheckReportsOkWithTheCanonicalPath) {
  write_file(files / "settings.ini", "[s]\r\nk = v\r\n");
  fs::create_symlink(files / "settings.ini", files / "link.ini");
  const std::string canonical = fs::canonical(files / "settings.ini").string();
  for (const char* name : {"settings.ini", "link.ini"}) {
    const ProcessResult r = run({"--check", (files / name).string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "OK INI " + canonical + "\n");
    EXPECT_TRUE(r.err.empty());
  }
  write_file(files / "empty.ini", "");
  // An empty file and a file that starts with a BOM both pass the check.
  EXPECT_EQ(run({"--check", (files / "empty.ini").string()}).status, 0);
  write_file(files / "bom.ini", "\xEF\xBB\xBFk=v\n");
  EXPECT_EQ(run({"--check", (files / "bom.ini").string()}).status, 0);
  // --check wins over every other mode and needs no terminal.
  EXPECT_EQ(run({"--check", (files / "empty.ini").string(), "--import", "x", "--state-dir", "/nonexistent/s"}).status,
            0);
  // --backend accepts both values in check mode without creating any state.
  for (const char* backend : {"directory", "sqlite"}) {
    EXPECT_EQ(run({"--check", (files / "empty.ini").string(), "--backend", backend}).status, 0) << backend;
  }
  EXPECT_TRUE(nothing_written());
}

// Every failure prints one line on stderr starting with "tavrel: ", exits 1 and leaves stdout
// empty. big.ini is one byte over 10 MiB. The FIFO and /dev/zero are refused as non-regular files,
// and the dangling symlink is reported as missing.
TEST_F(CliTest, CheckFailuresPrintOneLineAndExitWithOne) {
  write_file(files / "bad.ini", "ok = 1\nnot a key\n");
  write_file(files / "notes.txt", "k=v\n");
  write_file(files / "latin1.ini", "k=\xE9\n");
  write_file(files / "big.ini", std::string(10 * 1024 * 1024 + 1, '#'));
  fs::create_symlink(files / "gone.ini", files / "dangling.ini");
  ASSERT_EQ(::mkfifo((files / "fifo.ini").c_str(), 0600), 0);
  fs::create_directory(files / "dir.ini");
  const std::string f = files.path().string();
  // The "--lang xx" case reports the unknown language rather than the fault in bad.ini, so the
  // language is judged first.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--check"}, "--check requires a file path"},
      {{"--check", ""}, "cannot make an empty path absolute"},
      {{"--check", f + "/bad.ini"}, "INI line 2: expected key=value"},
      {{"--check", f + "/missing.ini"}, "Cannot open " + f + "/missing.ini: No such file or directory"},
      {{"--check", f + "/dangling.ini"}, "Cannot open " + f + "/dangling.ini: No such file or directory"},
      {{"--check", f + "/notes.txt"}, "Unsupported extension; choose YAML, JSON, XML or INI"},
      {{"--check", f + "/latin1.ini"},
       "Only UTF-8 is supported; the original file was left untouched: invalid UTF-8 at byte 2"},
      {{"--check", f + "/big.ini"}, "File exceeds the 10 MiB limit"},
      {{"--check", f + "/fifo.ini"},
       "Cannot open " + f + "/fifo.ini: not a regular file (a device, pipe or socket is never read)"},
      {{"--check", f + "/dir.ini"}, "Is a directory"},
      {{"--check", "/dev/zero"}, "Cannot open /dev/zero: not a regular file (a device, pipe or socket is never read)"},
      {{"--lang", "xx", "--check", f + "/bad.ini"}, "Unknown language xx"},
  };
  for (const auto& [args, message] : cases) {
    // LANG=en_US.UTF-8 makes every expected message English.
    const ProcessResult r = run(args, "LANG=en_US.UTF-8");
    EXPECT_EQ(r.status, 1) << message;
    EXPECT_EQ(r.err, "tavrel: " + message + "\n");
    EXPECT_TRUE(r.out.empty());
  }
  EXPECT_TRUE(nothing_written());
}

// Unlike help, error messages follow --lang, and with no option they are Chinese. The listed codes
// differ in case, spelling and surrounding spaces, yet each is recognised.
TEST_F(CliTest, LanguageOfMessages) {
  EXPECT_EQ(run({"--check"}).err, "tavrel: --check 需要檔案路徑\n");
  EXPECT_EQ(run({"--check", "--lang", "en"}).err, "tavrel: --check requires a file path\n");
  EXPECT_EQ(run({"--check", "--lang", "xx"}).err, "tavrel: 無法辨識的語言 xx\n");
  for (const char* code : {"ZH_tw", "cht", " en ", "Zh-Hant"}) {
    EXPECT_EQ(run({"--check", "--lang", code}).status, 1) << code;  // recognised: the path is what is missing
    EXPECT_EQ(run({"--check", "--lang", code}).err.find("Unknown"), std::string::npos) << code;
  }
  // The spaces around " en " are ignored and English is chosen.
  EXPECT_EQ(run({"--check", "--lang", " en "}).err, "tavrel: --check requires a file path\n");
  EXPECT_TRUE(nothing_written());
}

// --tidy must print a layout different from the untidy input and leave the file on disk as it was.
TEST_F(CliTest, TidyPrintsTheTidyLayoutAndWritesNothing) {
  const std::string original = "[s]\nk   =   v\n";
  write_file(files / "a.ini", original);
  const ProcessResult r = run({"--tidy", (files / "a.ini").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(r.out.empty());
  EXPECT_NE(r.out, original);
  EXPECT_EQ(testing::read_file(files / "a.ini"), original);
  // Tidy output is already tidy.
  write_file(files / "b.ini", r.out);
  EXPECT_EQ(run({"--tidy", (files / "b.ini").string()}).out, r.out);
  // --check wins; an invalid file fails as in check mode.
  EXPECT_EQ(run({"--tidy", "--check", (files / "a.ini").string()}).out,
            "OK INI " + fs::canonical(files / "a.ini").string() + "\n");
  write_file(files / "bad.ini", "x\n");
  // A plain LANG=en also selects English messages.
  const ProcessResult bad = run({"--tidy", (files / "bad.ini").string()}, "LANG=en");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "tavrel: INI line 1: expected key=value\n");
  EXPECT_TRUE(bad.out.empty());
  EXPECT_TRUE(nothing_written());
}

// --import (and --help, --version) used to exit 0 with their whole output lost
// on a full disk, while --check failed as it should.
TEST_F(CliTest, AFailedWriteToStandardOutputIsAFailureInEveryMode) {
  // The dated file matches the \.\d{8}$ pattern used below, so the import has exactly one
  // candidate.
  write_file(files / "a.ini", "k = v\n");
  write_file(files / "a.ini.20240105", "k = u\n");
  const std::string file = (files / "a.ini").string();
  const std::string state = (home / "state").string();
  const std::vector<std::string> cases = {
      "--check " + file,
      "--fields " + file,
      "--tidy " + file,
      file + " --state-dir " + state + " --import '\\.\\d{8}$' --dry-run",
      file + " --state-dir " + state + " --import '\\.\\d{8}$'",
      "--version",
      "--help",
  };
  for (const std::string& args : cases) {
    // Running under /bin/sh lets stdout go to /dev/full, where every write fails with no space
    // left. The single quotes keep the shell from touching the regex backslashes.
    const std::string command = std::string(TAVREL_BINARY) + " " + args + " > /dev/full";
    const ProcessResult r = testing::run_process("/bin/sh", {"-c", command}, {"LANG=en_US.UTF-8"});
    // Every mode, including help and version, must exit 1 and name the write failure on stderr.
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_EQ(r.err, "tavrel: Cannot write to standard output: No space left on device\n") << args;
  }
  // The import itself still happened; only its report was lost.
  const ProcessResult again = run({file, "--state-dir", state, "--import", "\\.\\d{8}$"}, "LANG=en_US.UTF-8");
  // The earlier non-dry run already stored the dated file, so this run adds nothing and reuses one
  // version.
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("Done: 0 new versions, 1 reused, 0 skipped"), std::string::npos) << again.out;
}

// run_process gives the child no terminal, so running with no arguments must refuse, in English or
// in Chinese depending on the locale.
TEST_F(CliTest, InteractiveModeNeedsATerminal) {
  const ProcessResult r = run({}, "LANG=en_US.UTF-8");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "tavrel: Interactive mode needs a real terminal / TTY; run it in a terminal, or use --check to "
            "validate syntax\n");
  EXPECT_EQ(run({}).err, "tavrel: 互動模式需要真正的 Terminal / TTY；請在終端機執行，或使用 --check 驗證語法\n");
  EXPECT_TRUE(nothing_written());
}

// --fields prints one JSON object per node. The INI value "a\"b" is unquoted to a"b and escaped
// again in the JSON. Offsets are half-open byte ranges: the quoted value covers bytes 12 to 18,
// and hunter2 starts after "password = " at 30 and ends at 37. The password field is marked
// sensitive, so its value prints as null.
TEST_F(CliTest, FieldsPrintsJsonLinesAndMasksSecrets) {
  write_file(files / "a.ini", "[db]\nuser = \"a\\\"b\"\npassword = hunter2\n");
  const ProcessResult r = run({"--fields", (files / "a.ini").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"path\":[\"db\"],\"label\":\"db\",\"kind\":\"section\",\"value\":\"\",\"start\":0,\"end\":5,"
            "\"container\":true,\"editable\":false,\"sensitive\":false}\n"
            "{\"path\":[\"db\",\"user\"],\"label\":\"user\",\"kind\":\"string\",\"value\":\"a\\\"b\",\"start\":12,"
            "\"end\":18,\"container\":false,\"editable\":true,\"sensitive\":false}\n"
            "{\"path\":[\"db\",\"password\"],\"label\":\"password\",\"kind\":\"string\",\"value\":null,\"start\":30,"
            "\"end\":37,\"container\":false,\"editable\":true,\"sensitive\":true}\n");
  const ProcessResult revealed = run({"--fields", "--reveal", (files / "a.ini").string()});
  // With --reveal the sensitive value is printed in place of null.
  EXPECT_NE(revealed.out.find("\"value\":\"hunter2\""), std::string::npos);
  // --check wins over --fields; a parse failure behaves as in check mode.
  const ProcessResult both = run({"--fields", "--check", (files / "a.ini").string()});
  // With both flags only the check's OK line is printed, since --check wins.
  EXPECT_EQ(both.out, "OK INI " + fs::canonical(files / "a.ini").string() + "\n");
  write_file(files / "bad.ini", "x\n");
  const ProcessResult bad = run({"--fields", (files / "bad.ini").string()}, "LANG=en");
  EXPECT_EQ(bad.status, 1);
  // A parse failure under --fields gives the same one-line error and exit 1 as check mode, with
  // nothing on stdout.
  EXPECT_EQ(bad.err, "tavrel: INI line 1: expected key=value\n");
  EXPECT_TRUE(nothing_written());
}

}  // namespace
}  // namespace tavrel::main
