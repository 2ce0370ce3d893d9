// What accepting each kind of prompt does. The prompt is already closed when
// an action runs; an action returns its first error and leaves the state as
// that step left it. One function per kind, in the order of PromptKind,
// chosen by std::visit so that a new kind without an action does not compile.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "app/detail/actions.h"
#include "base/files.h"
#include "base/unicode.h"
#include "formats/replace.h"
#include "i18n/text.h"

namespace tavrel::app::detail {

namespace {

Error no_document() { return Error(i18n::tr("No file is open", "未開啟檔案")); }

// Keeps the first eight characters of a snapshot id for the status line; an id shorter than that
// is kept whole, since substr clamps the count.
std::string short_id(std::string_view id) { return std::string(id.substr(0, 8)); }

// ---- Parsing helpers ----------------------------------------------------------

// Every character that means something in a regular expression, so that a file
// name can be matched literally.
std::string escape_regex(std::string_view text) {
  // Each of these characters gets a backslash before it, so the name "a.yaml" becomes "a\.yaml"
  // and its dot matches only a dot.
  static constexpr std::string_view kSpecial = "\\.+*?()|[]{}^$";
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// A difference number: decimal digits with at most one leading "+", nothing
// else (no spaces), fitting in 64 bits.
Result<uint64_t> parse_difference_number(std::string_view text) {
  // Every failure carries the same message to the user, with the specific reason as its inner
  // error.
  const auto fail = [](std::string reason) {
    return Error(i18n::tr("Enter a difference number", "請輸入差異編號"), Error(std::move(reason)));
  };
  std::string_view digits = text;
  // Only one plus sign is dropped: "++5" leaves "+5", which the digit loop then rejects.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // An empty input and a lone "+" both end here, with different reasons.
  if (digits.empty()) {
    return fail(text.empty() ? i18n::tr("the text is empty", "內容為空") : i18n::tr("no digits", "沒有數字"));
  }
  // This check rejects text such as "12a" or " 3" before from_chars runs, so such text is reported
  // as not a number even when its digits would also overflow.
  for (char c : digits) {
    if (c < '0' || c > '9') return fail(i18n::tr("not a decimal number", "不是十進位數字"));
  }
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // For example, "18446744073709551616" (2 to the 64th) ends here as too large.
  if (ec == std::errc::result_out_of_range) return fail(i18n::tr("the number is too large", "數字太大"));
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return fail(i18n::tr("not a decimal number", "不是十進位數字"));
  }
  return value;
}

Error out_of_range() { return Error(i18n::tr("Difference number is out of range", "差異編號超出範圍")); }

// ---- Files ----------------------------------------------------------------------

Result<void> accept(App& app, const prompt::OpenPath&, const std::string& value) {
  // The error code is ignored, so a path whose type cannot be read is not treated as a directory
  // and goes to open, which reports its own error.
  const fs::path path(value);
  std::error_code ec;
  if (fs::is_directory(path, ec)) return app.browse(path);
  return app.open(path);
}

Result<void> accept(App& app, const prompt::ChooseFormat& kind, const std::string& value) {
  // The typed text is the format name; an unknown name returns the lookup's error unchanged.
  Result<formats::Format> format = formats::Format::from_name(value);
  if (!format) return std::move(format).error();
  return app.open_formatted(kind.path, *format);
}

Result<void> accept(App& app, const prompt::SaveAs&, const std::string& value) {
  if (!app.document) return no_document();
  // Only the working copy's text is written to the new path; the document keeps its path and
  // unsaved state.
  if (Result<void> written = app.store.export_text(app.document->work, fs::path(value)); !written) return written;
  app.set_status(i18n::tr("Saved a copy to {}; the current document path is unchanged",
                          "已另存到 {}；目前文件路徑保持不變", value));
  return {};
}

Result<void> accept(App& app, const prompt::RemoveRecent& kind, const std::string&) {
  // After the removal the list is read back from the store, so the rows on screen match what the
  // store now holds. The selection is reset to the first row because the rows have moved.
  if (Result<void> removed = app.store.remove_recent(fs::path(kind.path)); !removed) return removed;
  Result<std::vector<storage::RecentFile>> recent = app.store.recent();
  if (!recent) return std::move(recent).error();
  app.recent = std::move(*recent);
  app.selected = 0;
  // The row's path is text with invalid UTF-8 replaced, so for such a name it
  // does not identify the file and the update finds nothing. Say so instead
  // of reporting a removal that did not happen.
  const bool still_listed = std::any_of(app.recent.begin(), app.recent.end(),
                                        [&](const storage::RecentFile& row) { return row.path == kind.path; });
  if (still_listed) {
    return Error(i18n::tr("Could not remove {} from the recent list", "無法從最近清單移除 {}", kind.path));
  }
  app.set_status(i18n::tr("Removed from the recent list; the file, backups and draft are kept",
                          "已從最近清單移除；原檔、備份與草稿仍保留"));
  return {};
}

// ---- Editing and saving -----------------------------------------------------------

Result<void> accept(App& app, const prompt::EditField& kind, const std::string& value) {
  // settle_check must run before doc.error and doc.fields are read, because both describe the
  // working copy only once its check has run.
  if (!app.document) return no_document();
  document::Document& doc = *app.document;
  // Once its check has run, the document's tree is that of its working copy:
  // reusing it, and taking the tree replace_value reads from its result,
  // saves two parses of the whole text (seconds for 10 MiB of YAML).
  app.settle_check();
  if (doc.error) return Error(*doc.error);  // the working copy does not parse; this says where
  formats::FieldList fields;
  // replace_value fills `fields` with the tree of the new text, and set_work_parsed takes that
  // tree, so the new text is not parsed again.
  Result<std::string> text = formats::replace_value(doc.format, doc.work, *doc.fields, kind.field, value, &fields);
  if (!text) return std::move(text).error();
  doc.set_work_parsed(std::move(*text), std::move(fields));
  // The new working copy differs from any stored draft, so the draft is marked to be written
  // again.
  app.draft_dirty = true;
  app.reload_editor();
  app.set_status(i18n::tr("Field updated; the surrounding formatting is preserved", "欄位已更新，其他排版保留"));
  return {};
}

Result<void> accept(App& app, const prompt::Save&, const std::string&) {
  // This check comes before the document check: while the draft's baseline differs, Save refuses
  // even when a document is open, until ReloadBaseline clears the flag.
  if (app.draft_base_differs) {
    return Error(i18n::tr("The draft baseline differs; press r to reload the disk baseline first",
                          "草稿基準不同，先按 r 確認重新載入磁碟基準"));
  }
  if (!app.document) return no_document();
  app.settle_check();  // never save a text whose check has not run
  // An empty optional means the store found nothing to save. An error from the store returns with
  // the draft still marked dirty.
  Result<std::optional<storage::SaveReport>> saved = app.store.save(*app.document);
  if (!saved) return std::move(saved).error();

  // The flag is cleared in both outcomes, whether the store wrote the text or found no changes.
  app.draft_dirty = false;
  if (!*saved) {
    app.set_status(i18n::tr("No changes to save", "內容未變動，無須儲存"));
  } else {
    const storage::SaveReport& report = **saved;
    std::string status = i18n::tr("Saved; pre-save backup {}", "儲存完成；存檔前備份 {}", short_id(report.before));
    if (report.after) {
      status += i18n::tr(", post-save backup {}", "，存檔後備份 {}", short_id(*report.after));
    } else {
      // The post-save snapshot is missing; the store's warning is shown when it gives one, and
      // otherwise nothing follows the colon.
      status += i18n::tr("; post-save backup failed: {}", "；存檔後備份失敗：{}", report.warning.value_or(""));
    }
    app.set_status(std::move(status));
  }

  // The backups list is read again only while it is on screen, so that it shows the snapshots this
  // save added.
  if (app.screen == Screen::Backups) {
    if (Result<void> shown = app.show_backups(); !shown) return shown;
  }
  // The comparison is refreshed because its baseline is the content that was just saved.
  refresh_compare(app);
  return {};
}

// ---- Backups ----------------------------------------------------------------------

Result<void> accept(App& app, const prompt::LoadBackup& kind, const std::string&) {
  if (!app.document) return no_document();
  Result<std::string> content = read_snapshot_text(app, *app.document, kind.id);
  if (!content) return std::move(content).error();
  // set_work replaces the working copy's text, while the disk text stays as it was, so the
  // snapshot shows as unsaved changes until F9.
  app.document->set_work(std::move(*content));
  app.draft_dirty = true;
  app.reload_editor();
  app.screen = Screen::Structure;
  app.set_status(i18n::tr("Backup loaded into the working copy; only F9 writes it back",
                          "備份已載入工作區；F9 才會寫回原路徑"));
  return {};
}

Result<void> accept(App& app, const prompt::ExportBackup& kind, const std::string& value) {
  if (!app.document) return no_document();
  // The snapshot is found by the document's real path and the id, and its text goes to the new
  // file without passing through the working copy.
  Result<std::string> content = app.store.read_snapshot(app.document->real_path, kind.id);
  if (!content) return std::move(content).error();
  if (Result<void> written = app.store.export_text(*content, fs::path(value)); !written) return written;
  app.set_status(i18n::tr("Exported to {}", "已匯出至 {}", value));
  return {};
}

Result<void> accept(App& app, const prompt::BackupDir&, const std::string& value) {
  // The current backend is passed back unchanged, so only the directory changes.
  if (Result<void> configured = app.store.configure(app.store.backend(), fs::path(value)); !configured) {
    return configured;
  }
  app.pending_pick.reset();
  app.screen = Screen::Settings;
  app.settings_selected = 2;
  app.set_status(i18n::tr("Backup directory set to {}; existing backups remain restorable",
                          "備份目錄已設為 {}；既有備份仍可還原", value));
  return {};
}

// ---- Import ----------------------------------------------------------------------

Result<void> accept(App& app, const prompt::ImportDir&, const std::string& value) {
  // The path is made canonical before the directory test. The test's error code is ignored, so a
  // path that cannot be checked counts as not a directory.
  Result<fs::path> dir = base::canonical_path(fs::path(value));
  if (!dir) return std::move(dir).error();
  std::error_code ec;
  if (!fs::is_directory(*dir, ec)) return Error(i18n::tr("Choose a directory", "請選擇目錄"));
  app.pending_pick.reset();
  app.screen = Screen::Backups;
  // The import runs as a chain of prompts, ImportDir to ImportMode to ImportFilter, and each kind
  // carries the chosen directory to the next one. The mode prompt starts with "glob" already
  // typed.
  app.open_prompt(i18n::tr("Filter mode: glob (* any characters, ? one character) or regex",
                           "篩選方式：glob（* 多個字元、? 單一字元）或 regex（正規表示式）"),
                  prompt::ImportMode{*dir}, "glob", false);
  return {};
}

Result<void> accept(App& app, const prompt::ImportMode& kind, const std::string& value) {
  // Spaces are trimmed and case is lowered, so " Regex " is accepted.
  const std::string mode_name = base::ascii_lower(base::trim_white_space(value));
  import::PatternMode mode;
  if (mode_name == "glob") {
    mode = import::PatternMode::Glob;
  } else if (mode_name == "regex") {
    mode = import::PatternMode::Regex;
  } else {
    return Error(i18n::tr("Enter glob or regex", "請輸入 glob 或 regex"));
  }
  // The mode is checked before the document, so a wrong mode is reported even when no file is
  // open.
  if (!app.document) return Error(i18n::tr("No file is open", "尚未開啟檔案"));

  const std::string name = base::lossy_utf8(app.document->real_path.filename().native());
  // The suggestion starts from the open file's name. For "app.yaml" it is "app.yaml*" as a glob
  // and "^app\.yaml.*" as a regex, so both match the name followed by any suffix.
  const std::string suggested = mode == import::PatternMode::Glob ? name + "*" : "^" + escape_regex(name) + ".*";
  open_import_filter_prompt(app, kind.dir, mode, suggested);
  return {};
}

Result<void> accept(App& app, const prompt::ImportFilter& kind, const std::string& value) {
  if (!app.document) return no_document();
  // The plan is only scanned here and shown as a preview, with the first row selected.
  Result<import::Plan> plan = import::Plan::scan(*app.document, kind.dir, value, kind.mode);
  if (!plan) return std::move(plan).error();
  app.import_preview = std::move(*plan);
  app.import_selected = 0;
  return {};
}

// ---- Moving around -------------------------------------------------------------------

Result<void> accept(App& app, const prompt::Search&, const std::string& value) {
  // The filter is stored on every screen, and the row selections are reset because the filtered
  // lists change.
  app.filter = value;
  app.selected = 0;
  app.field_selected = 0;

  if (app.screen == Screen::Compare && app.compare) {
    scroll_to_match(*app.compare, value);
  } else if (app.screen == Screen::Source) {
    const std::optional<std::string> current = app.editor.search_pattern();
    // The pattern is set again only when it differs from the current one, so repeating the same
    // search moves forward from the last match.
    if (!current || *current != value) {
      if (Result<void> set = app.editor.set_search_pattern(value); !set) return set;
    }
    app.editor.search_forward();
  }
  return {};
}

Result<void> accept(App& app, const prompt::GoToDifference&, const std::string& value) {
  Result<uint64_t> number = parse_difference_number(value);
  if (!number) return std::move(number).error();
  // Numbers count from 1, so 0 is refused at once. The text is parsed before the comparison is
  // checked, so bad input is reported even when no comparison is open.
  if (*number == 0) return out_of_range();
  if (!app.compare) return Error(i18n::tr("No comparison is open", "未開啟比對"));
  // With three hunks, "3" selects index 2 and "4" is out of range.
  if (*number > app.compare->comparison.hunks.size()) return out_of_range();
  select_hunk(*app.compare, static_cast<size_t>(*number - 1));
  return {};
}

// ---- Baseline and draft ----------------------------------------------------------------

Result<void> accept(App& app, const prompt::ReloadBaseline&, const std::string&) {
  if (!app.document) return no_document();
  // The file is read again with the document's current format, so the reload does not depend on
  // detecting the format anew.
  Result<document::Document> fresh = document::Document::open_as(app.document->path, app.document->format);
  if (!fresh) return std::move(fresh).error();
  // The working copy stays; the new disk content becomes its baseline and the
  // one entry of its undo history.
  fresh->set_work(app.document->work);
  app.document = std::move(*fresh);
  app.draft_base_differs = false;
  app.draft_dirty = true;
  app.reload_editor();
  refresh_compare(app);
  app.set_status(i18n::tr("Reloaded the disk baseline and kept the working copy; review the diff before saving",
                          "已重新載入磁碟基準，工作內容保留；請確認差異後儲存"));
  return {};
}

Result<void> accept(App& app, const prompt::LoadDraft& kind, const std::string&) {
  if (!app.document) return no_document();
  // A draft whose baseline differs sets the flag that makes Save refuse until the disk baseline is
  // reloaded.
  app.document->set_work(kind.text);
  app.draft_base_differs = kind.base_differs;
  app.reload_editor();
  app.draft_dirty = true;
  app.set_status(i18n::tr("Draft restored into the working copy", "已恢復草稿到工作區"));
  return {};
}

}  // namespace

Result<void> accept_prompt(App& app, PromptKind kind, std::string value) {
  // std::visit calls the accept overload that matches the kind's type; the typed value is passed
  // by reference to whichever one runs.
  return std::visit([&](const auto& k) { return accept(app, k, value); }, kind);
}

}  // namespace tavrel::app::detail
