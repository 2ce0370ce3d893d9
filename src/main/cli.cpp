// Start-up runs its steps in a fixed order: language from the environment,
// the command line (help in that language), --lang, then one mode. The first
// failure prints "tavrel: " and the error with its causes, and exits with 1.
#include "main/cli.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "app/app.h"
#include "base/files.h"
#include "base/result.h"
#include "base/unicode.h"
#include "diff/unified.h"
#include "document/document.h"
#include "formats/pretty/pretty.h"
#include "i18n/lang.h"
#include "i18n/text.h"
#include "import/backups.h"
#include "json/string_literal.h"
#include "main/edit.h"
#include "storage/store.h"
#include "tui/loop.h"
#include "tui/tui.h"

namespace tavrel::main {

namespace {

using base::Error;
using base::Result;
using i18n::tr;

// Set by the build from the project's version.
constexpr const char* kVersion = TAVREL_VERSION;

// The option table: help texts are chosen when the parser is built, from the
// language detected in the environment (--lang does not change them).
void define_options(CLI::App& app, Cli& cli) {
  app.description(tr("A native terminal editor for configuration files (YAML / JSON / XML / INI)",
                     "原生的終端機設定檔編輯器（YAML / JSON / XML / INI）"));
  app.set_help_flag();  // re-added at the end so the built-in flags follow our options
  app.add_option("PATH", cli.path,
                 tr("A file opens the editor; a directory opens the file explorer", "檔案直接進入編輯；目錄進入檔案總管"))
      ->type_name("PATH");
  app.add_option("--state-dir", cli.state_dir,
                 tr("Application state directory (index, drafts, settings)", "指定應用程式狀態目錄（索引、草稿、設定）"))
      ->type_name("STATE_DIR");
  // Only the two names pass; they are mapped once the parser has accepted one.
  app.add_option_function<std::string>(
         "--backend",
         [&cli](const std::string& name) {
           cli.backend = storage::backend_from_option(name);
         },
         tr("Storage backend for new backups", "指定新備份的儲存方式"))
      ->type_name("BACKEND")
      ->check(CLI::IsMember({"directory", "sqlite"}));
  app.add_option("--backup-dir", cli.backup_dir,
                 tr("Directory that holds new backup content", "指定新備份的內容儲存目錄"))
      ->type_name("BACKUP_DIR");
  app.add_flag("--no-emoji", cli.no_emoji,
               tr("Use [D] / [F] instead of directory and file emoji", "用 [D] / [F] 替代目錄與檔案 emoji"));
  app.add_flag("--check", cli.check,
               tr("Validate syntax only, for pipes and CI; creates no backup or state",
                  "只驗證檔案語法，適用於 pipe / CI；不建立備份或狀態"));
  app.add_option("--lang", cli.lang,
                 tr("Interface language: zh or en; otherwise the saved or system locale is used",
                    "介面語言：zh 或 en；未指定時沿用設定或系統語系"))
      ->type_name("LANG");
  app.add_option("--import", cli.import,
                 tr("Import files whose name matches this regular expression as history for PATH; the version time "
                    "comes from capture group 1, or from the YYYYMMDD in the name when there is no group",
                    "把檔名符合這個正規表示式的檔案匯入成 PATH 的歷史版本；版本時間取第一個擷取群組，沒有群組則取檔名裡的 "
                    "YYYYMMDD"))
      ->type_name("REGEX");
  app.add_option("--import-dir", cli.import_dir,
                 tr("Directory scanned by --import; defaults to the directory holding PATH",
                    "--import 掃描的目錄，預設是 PATH 所在的目錄"))
      ->type_name("DIR");
  app.add_flag("--dry-run", cli.dry_run,
               tr("List what --import would do without writing anything", "只列出 --import 會做什麼，不寫入任何資料"));
  app.add_flag("--fields", cli.fields,
               tr("Print the structure tree as JSON Lines for scripts; creates no backup or state",
                  "以 JSON Lines 輸出結構樹，供程式使用；不建立備份或狀態"));
  app.add_flag("--reveal", cli.reveal,
               tr("With --fields, print the values of sensitive fields instead of null",
                  "搭配 --fields 時輸出敏感欄位的實際值，而非 null"));
  app.add_flag("--tidy", cli.tidy,
               tr("Print the file in its tidy layout to standard output; writes nothing",
                  "以整齊排版輸出檔案內容到標準輸出；不寫入任何檔案"));
  app.add_option("--get", cli.get,
                 tr("Print the value of one field of PATH: a JSON array of segments as --fields prints it, such as "
                    "[\"server\",\"port\"], or a dotted name such as server.port or server.ports[0]",
                    "印出 PATH 中一個欄位的值：以 --fields 印出的 JSON 陣列（例如 [\"server\",\"port\"]）或以點連接的名稱"
                    "（例如 server.port、server.ports[0]）指定欄位"))
      ->type_name("FIELD");
  app.add_option("--set", cli.set,
                 tr("Change one value in place (repeatable, all or nothing), then save with backups like F9; the "
                    "field is named as for --get. With --dry-run, print the patch and write nothing",
                    "就地修改一個值（可重複，全部成功才寫入），再像 F9 一樣備份後儲存；欄位寫法同 --get。"
                    "搭配 --dry-run 只印出差異，不寫入任何資料"))
      ->type_name("FIELD=VALUE")
      ->check(CLI::Validator(
          [](std::string& value) {
            return value.find('=') == std::string::npos ? std::string("FIELD=VALUE expected") : std::string();
          },
          ""));
  app.set_help_flag("-h,--help", "Print this help message and exit");
  app.set_version_flag("-V,--version", std::string("tavrel ") + kVersion);
  app.footer(tr("Examples:\n  tavrel\n  tavrel ./config.yaml\n  tavrel /etc\n  tavrel --check ./settings.json\n\n"
                "Press F1 for the key reference. Alt+1…9 substitutes for F1…F9, Ctrl+Q quits.",
                "範例：\n  tavrel\n  tavrel ./config.yaml\n  tavrel /etc\n  tavrel --check ./settings.json\n\n"
                "按 F1 顯示操作說明。以 Alt+1…9 替代 F1…F9，Ctrl+Q 離開。"));
}

// Opens the document of a scripting mode (check, fields, tidy); a text that
// does not parse fails with its syntax-error text, unchanged.
Result<document::Document> open_valid(const Cli& cli, std::string_view option) {
  if (!cli.path) {
    return Error(tr("{} requires a file path", "{} 需要檔案路徑", option));
  }
  Result<document::Document> doc = document::Document::open_as(*cli.path, std::nullopt);
  if (!doc) return doc;
  if (doc->error) return Error(*doc->error);
  return doc;
}

// Writes and flushes, so that a full disk or a closed pipe is reported as a
// failure instead of a silent success.
Result<void> write_stdout(std::string_view bytes) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
    return Error(tr("Cannot write to standard output", "無法寫入標準輸出"), base::system_error(errno ? errno : EIO));
  }
  return {};
}

// The one line a failed run leaves on standard error.
void report_failure(const Error& error) {
  const std::string line = "tavrel: " + error.text() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Flushes the output, reports a failure and gives the exit status.
int finish(const Result<void>& done) {
  std::fflush(stdout);
  if (!done) report_failure(done.error());
  // An editor ended by a stop signal (its draft written) reports the
  // signal the way the shell would have, had it killed the process.
  if (const int sig = tui::ending_signal(); sig != 0) return 128 + sig;
  return done ? 0 : 1;
}

// Ends a scripting mode once its output is out. The document is not taken
// apart field by field first: the process ends here and the system frees its
// memory at once (for a 10 MiB document that teardown is a tenth of the run).
[[noreturn]] void finish_scripting_mode() { std::_Exit(0); }

Result<void> run_check(const Cli& cli) {
  Result<document::Document> doc = open_valid(cli, "--check");
  TAVREL_RETURN_IF_ERROR(doc);
  std::string line = "OK ";
  line += doc->format.name();
  line += ' ';
  line += doc->real_path.native();
  line += '\n';
  TAVREL_TRY(write_stdout(line));
  finish_scripting_mode();
}

Result<void> run_fields(const Cli& cli) {
  Result<document::Document> doc = open_valid(cli, "--fields");
  TAVREL_RETURN_IF_ERROR(doc);
  std::string out;
  for (formats::FieldRef field : *doc->fields) {
    out += "{\"path\":";
    out += field.id();
    out += ",\"label\":";
    json::append_encoded_string(out, field.label());
    out += ",\"kind\":";
    json::append_encoded_string(out, formats::kind_name(field.kind()));
    out += ",\"value\":";
    if (field.sensitive() && !cli.reveal) {
      out += "null";
    } else {
      json::append_encoded_string(out, field.value());
    }
    out += ",\"start\":" + std::to_string(field.start());
    out += ",\"end\":" + std::to_string(field.end());
    out += field.container() ? ",\"container\":true" : ",\"container\":false";
    out += field.editable() ? ",\"editable\":true" : ",\"editable\":false";
    out += field.sensitive() ? ",\"sensitive\":true}\n" : ",\"sensitive\":false}\n";
  }
  TAVREL_TRY(write_stdout(out));
  finish_scripting_mode();
}

Result<void> run_tidy(const Cli& cli) {
  Result<document::Document> doc = open_valid(cli, "--tidy");
  TAVREL_RETURN_IF_ERROR(doc);
  Result<std::string> tidy = formats::format_text(doc->format, doc->work);
  TAVREL_RETURN_IF_ERROR(tidy);
  TAVREL_TRY(write_stdout(*tidy));
  finish_scripting_mode();
}

// The per-user local data directory: $XDG_DATA_HOME/tavrel when that is an
// absolute path, else $HOME/.local/share/tavrel; ".tavrel" (relative, made
// absolute by the caller) when neither is usable.
std::filesystem::path default_state_dir() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return std::filesystem::path(data) / "tavrel";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / ".local" / "share" / "tavrel";
  return ".tavrel";
}

// Steps 6 to 8: the state directory, the store (which classifies saves an
// earlier run left unfinished) and the language setting.
Result<storage::Store> open_state(const Cli& cli) {
  // The state directory, made absolute without resolving links.
  Result<std::filesystem::path> state_dir = base::absolute_path(cli.state_dir ? *cli.state_dir : default_state_dir());
  TAVREL_RETURN_IF_ERROR(state_dir);

  Result<storage::Store> store = storage::Store::open(*state_dir);
  if (!store) return store;

  // --lang wins and is remembered; otherwise the remembered language wins over
  // the environment's. run_mode has already checked the code.
  if (cli.lang) {
    if (std::optional<i18n::Lang> lang = i18n::Lang::from_code(*cli.lang)) {
      TAVREL_TRY(store->set_lang(*lang));
    }
  } else if (std::optional<i18n::Lang> saved = store->lang()) {
    i18n::set_current_lang(*saved);
  }
  return store;
}

// Step 10: --backend and --backup-dir write both settings, the missing one unchanged.
Result<void> apply_backup_options(const Cli& cli, storage::Store& store) {
  if (!cli.backend && !cli.backup_dir) return {};
  const storage::Backend backend = cli.backend ? *cli.backend : store.backend();
  std::filesystem::path root = store.backup_root();
  if (cli.backup_dir) {
    Result<std::filesystem::path> given = base::absolute_path(*cli.backup_dir);
    TAVREL_RETURN_IF_ERROR(given);
    root = std::move(*given);
  }
  return store.configure(backend, root);
}

Result<void> run_interactive(const Cli& cli) {
  // Step 5: the terminal requirement (an import needs no terminal).
  if (!cli.import && !(::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO))) {
    return Error(tr("Interactive mode needs a real terminal / TTY; run it in a terminal, or use --check to validate syntax",
                    "互動模式需要真正的 Terminal / TTY；請在終端機執行，或使用 --check 驗證語法"));
  }

  Result<storage::Store> store = open_state(cli);
  TAVREL_RETURN_IF_ERROR(store);

  // Step 9: the command-line import ends the run; it uses the stored backup settings.
  if (cli.import) {
    if (!cli.path) {
      return Error(tr("--import needs the file the history belongs to, e.g. tavrel ./config.yaml --import '\\.\\d{{8}}$'",
                      "--import 需要一併指定要掛在哪個檔案底下，例如 tavrel ./config.yaml --import '\\.\\d{{8}}$'"));
    }
    // The report goes through the checked writer; the first failed line is
    // remembered (and the rest not tried), so a report that never arrived is
    // not a success.
    std::optional<Error> unwritten;
    const import::LineSink print = [&unwritten](std::string_view line) {
      if (unwritten) return;
      std::string out(line);
      out += '\n';
      if (Result<void> written = write_stdout(out); !written) unwritten = std::move(written).error();
    };
    Result<import::ImportCounts> counts =
        import::backups(*store, *cli.path, *cli.import, cli.import_dir, cli.dry_run, print);
    TAVREL_RETURN_IF_ERROR(counts);
    if (unwritten) return std::move(*unwritten);
    return {};
  }

  TAVREL_TRY(apply_backup_options(cli, *store));

  // Step 11: the application, opened on PATH; its failure is a start-up failure.
  Result<app::App> app = app::App::create(std::move(*store), cli.path, !cli.no_emoji);
  TAVREL_RETURN_IF_ERROR(app);
  // Backup files that no entry names were left by an interrupted save; they
  // are never deleted, so the user hears of them once, at start.
  const std::vector<std::filesystem::path>& strays = app->store.recovery().unreferenced_backups;
  if (!strays.empty()) {
    app->set_status(tr("{} backup files belong to no backup entry and were left in place, e.g. {}",
                       "{} 個備份檔案不屬於任何備份紀錄，已保留原處，例如 {}", strays.size(),
                       base::lossy_utf8(strays.front().native())));
  }

  // Step 12: the editor runs until the user quits.
  const Result<void> ran = tui::run(*app);
  // All that is kept is on disk by now: the last draft and the store's
  // committed rows. Ending here, with the application still whole, spares the
  // user the teardown of a large document after quitting (up to a second for
  // 10 MiB) and a background check that is still running.
  std::_Exit(finish(ran));
}

// --get: the field's value as --fields shows it (sensitive values included:
// the user asked for this one), and a line feed.
Result<void> run_get(const Cli& cli) {
  Result<document::Document> doc = open_valid(cli, "--get");
  TAVREL_RETURN_IF_ERROR(doc);
  Result<formats::FieldRef> field = find_field(*doc->fields, *cli.get);
  TAVREL_RETURN_IF_ERROR(field);
  if (field->container()) {
    return Error(tr("{} is a container ({}); name one of its values", "{} 是容器（{}）；請指定其中的值", *cli.get,
                    formats::kind_name(field->kind())));
  }
  std::string line(field->value());
  line += '\n';
  TAVREL_TRY(write_stdout(line));
  finish_scripting_mode();
}

// The labels of the dry run's patch, so that `git apply` and `patch -p1`
// find the file from the directory the command ran in.
std::string patch_label(const std::filesystem::path& given, std::string_view side) {
  if (given.is_absolute()) return given.string();
  return std::string(side) + "/" + given.lexically_normal().string();
}

// --set: every assignment through the in-place replacement, all or nothing,
// then one guarded save exactly as the editor's F9 does it (or, with
// --dry-run, the patch and nothing written anywhere).
Result<void> run_set(const Cli& cli) {
  std::vector<Assignment> assignments;
  for (const std::string& text : cli.set) {
    Result<Assignment> assignment = parse_assignment(text);
    TAVREL_RETURN_IF_ERROR(assignment);
    assignments.push_back(std::move(*assignment));
  }
  Result<document::Document> doc = open_valid(cli, "--set");
  TAVREL_RETURN_IF_ERROR(doc);
  Result<std::vector<std::string>> lines = apply_assignments(*doc, assignments);
  TAVREL_RETURN_IF_ERROR(lines);

  std::string out;
  if (cli.dry_run) {
    out = diff::unified_diff(doc->disk, doc->work, patch_label(*cli.path, "a"), patch_label(*cli.path, "b"));
    return write_stdout(out);
  }
  for (const std::string& line : *lines) out += line + "\n";
  if (doc->work == doc->disk) {
    out += tr("No changes to save", "內容未變動，無須儲存") + "\n";
    return write_stdout(out);
  }

  Result<storage::Store> store = open_state(cli);
  TAVREL_RETURN_IF_ERROR(store);
  TAVREL_TRY(apply_backup_options(cli, *store));
  TAVREL_TRY(store->remember(*doc));

  // The save deletes the file's draft; a draft of someone's unsaved editor
  // work that differs from what is written now is put back afterwards, still
  // tied to the disk content it was edited from, so the editor offers it again.
  Result<std::optional<storage::Draft>> draft = store->draft(*doc);
  TAVREL_RETURN_IF_ERROR(draft);

  Result<std::optional<storage::SaveReport>> saved = store->save(*doc);
  TAVREL_RETURN_IF_ERROR(saved);
  if (*draft && (*draft)->content != doc->disk) {
    TAVREL_TRY(store->restore_draft(doc->real_path, **draft));
    out += tr("Kept the editor's unsaved draft of this file; the editor offers it at the next open",
              "保留了這個檔案在編輯器中未儲存的草稿；下次開啟時會再詢問") + "\n";
  }
  if (!*saved) {
    out += tr("No changes to save", "內容未變動，無須儲存") + "\n";
    return write_stdout(out);
  }
  const storage::SaveReport& report = **saved;
  std::string status = tr("Saved {}; pre-save backup {}", "已儲存 {}；存檔前備份 {}", doc->real_path.string(), report.before);
  if (report.after) {
    status += tr(", post-save backup {}", "，存檔後備份 {}", *report.after);
  } else {
    status += tr("; post-save backup failed: {}", "；存檔後備份失敗：{}", report.warning.value_or(""));
  }
  out += status + "\n";
  return write_stdout(out);
}

// Prints the help or the version text through the checked writer, so that
// `tavrel --version >/dev/full` fails like every other mode.
int print_and_exit(const CLI::App& app, const CLI::ParseError& request) {
  std::ostringstream out, err;
  const int status = app.exit(request, out, err);
  if (Result<void> written = write_stdout(out.str()); !written) {
    report_failure(written.error());
    return 1;
  }
  return status;
}

Result<void> run_mode(const Cli& cli) {
  if (cli.lang) {
    std::optional<i18n::Lang> lang = i18n::Lang::from_code(*cli.lang);
    if (!lang) return Error(tr("Unknown language {}", "無法辨識的語言 {}", *cli.lang));
    i18n::set_current_lang(*lang);
  }
  if (cli.check) return run_check(cli);
  if (cli.fields) return run_fields(cli);
  if (cli.tidy) return run_tidy(cli);
  if (cli.get || !cli.set.empty()) {
    if (cli.get && !cli.set.empty()) {
      return Error(tr("--get and --set cannot be used together", "--get 與 --set 不能同時使用"));
    }
    if (cli.import) {
      return Error(tr("--get and --set cannot be used with --import", "--get 與 --set 不能與 --import 同時使用"));
    }
    return cli.get ? run_get(cli) : run_set(cli);
  }
  return run_interactive(cli);
}

}  // namespace

int run(int argc, char** argv) {
  i18n::set_current_lang(i18n::Lang::detect());

  Cli cli;
  CLI::App app{"", "tavrel"};
  define_options(app, cli);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return print_and_exit(app, e);
  } catch (const CLI::CallForVersion& e) {
    return print_and_exit(app, e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }

  return finish(run_mode(cli));
}

}  // namespace tavrel::main
