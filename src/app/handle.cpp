// App::handle: one key event becomes a change of the application state.
//
// Order of this file: key normalisation; the prompt overlay; the global steps
// of the main handling (quit, About, tidy, home, settings, undo and redo,
// paging, the function keys, Esc), each numbered as it runs; the screen
// tables' commands in one switch (the tables themselves are keymap.cpp); the
// small actions they share. The version picker, the import preview, the
// comparison's keys and the prompts' actions live with their features and are
// reached through detail/actions.h.
#include <algorithm>
#include <system_error>

#include "app/app.h"
#include "app/detail/actions.h"
#include "app/detail/field_ids.h"
#include "app/detail/keymap.h"
#include "base/clock.h"
#include "base/unicode.h"
#include "i18n/text.h"

namespace tavrel::app {

namespace {

using detail::Command;
using detail::IdWalk;
using term::Key;
using term::KeyCode;

Error no_file_open() { return Error(i18n::tr("No file is open", "未開啟檔案")); }

bool is_char(const Key& key, char32_t c) { return key.code == KeyCode::Char && key.ch == c; }

// Alt+1 .. Alt+9 become F1 .. F9 and Alt+0 F10, keeping the other modifiers,
// for terminals that deliver no function keys.
Key normalise(Key key) {
  if (key.code == KeyCode::Char && key.mods.alt && key.ch >= U'0' && key.ch <= U'9') {
    key.number = key.ch == U'0' ? 10 : static_cast<uint8_t>(key.ch - U'0');
    key.code = KeyCode::F;
    key.ch = 0;
    key.mods.alt = false;
  }
  return key;
}

// One step up or down a list of `length` rows, staying within it.
size_t step(size_t selection, long delta, size_t length) {
  if (length == 0) return 0;
  const size_t last = length - 1;
  if (delta < 0) {
    const size_t back = static_cast<size_t>(-delta);
    return selection > back ? std::min(selection - back, last) : 0;
  }
  return std::min(selection + static_cast<size_t>(delta), last);
}

// ---- Prompt ------------------------------------------------------------------------

bool keeps_prompt_on_failure(const PromptKind& kind) {
  return std::holds_alternative<prompt::ImportDir>(kind) || std::holds_alternative<prompt::ImportMode>(kind) ||
         std::holds_alternative<prompt::ImportFilter>(kind);
}

Result<void> handle_prompt(App& app, const Key& key) {
  if (key.code == KeyCode::Esc) {
    app.prompt.reset();
    app.set_status(i18n::tr("Cancelled", "已取消"));
    return {};
  }
  if (app.prompt->confirm) {
    if (is_char(key, U'y') || is_char(key, U'Y')) {
      PromptKind kind = std::move(app.prompt->kind);
      app.prompt.reset();
      return detail::accept_prompt(app, std::move(kind), "");
    }
    if (is_char(key, U'n') || is_char(key, U'N')) app.prompt.reset();
    return {};
  }
  if (key.code == KeyCode::Enter) {
    Prompt taken = std::move(*app.prompt);
    app.prompt.reset();
    std::string value = taken.input.text();
    if (!keeps_prompt_on_failure(taken.kind)) return detail::accept_prompt(app, std::move(taken.kind), std::move(value));
    // The text stays correctable: the prompt comes back exactly as it was.
    Result<void> accepted = detail::accept_prompt(app, taken.kind, std::move(value));
    if (!accepted) app.prompt = std::move(taken);
    return accepted;
  }
  app.prompt->input.input(key);
  return {};
}

// ---- Shared actions -------------------------------------------------------------------

Result<void> quit(App& app) {
  if (Result<void> flushed = app.flush_draft(); !flushed) return flushed;
  app.quit = true;
  return {};
}

// Help and Settings remember where they were entered from. Moving between the
// two keeps that screen: remembering Help or Settings itself would make Esc
// lead back to the screen it is pressed on, with no way out but Ctrl+O.
void enter_with_return(App& app, Screen target) {
  if (app.screen != Screen::Help && app.screen != Screen::Settings) app.return_screen = app.screen;
  app.screen = target;
}

void open_settings(App& app) {
  enter_with_return(app, Screen::Settings);
  app.settings_selected = 0;
}

void show_about(App& app) {
  app.about_return_screen = app.screen;
  app.about_scroll = 0;
  app.screen = Screen::About;
}

Result<void> tidy(App& app) {
  if (!app.document) return Error(i18n::tr("No file is open", "尚未開啟檔案"));
  app.settle_check();
  Result<bool> changed = app.document->format_work();
  if (!changed) return std::move(changed).error();
  if (*changed) {
    app.draft_dirty = true;
    app.reload_editor();
    app.set_status(i18n::tr("Working copy formatted; Ctrl+Z undoes, F9 saves", "已格式化工作內容；Ctrl+Z 復原，F9 儲存"));
  } else {
    app.set_status(i18n::tr("Already formatted; no changes needed", "內容已符合格式，無需變更"));
  }
  return {};
}

// The document's history, not the editor widget's.
void undo_redo(App& app, bool redo) {
  if (!app.document) return;
  if (redo) {
    app.document->redo_step();
  } else {
    app.document->undo_step();
  }
  app.draft_dirty = true;
  // The cursor and the scroll stay where they were (clamped to the text), so
  // stepping through the history does not throw the user back to line 1.
  const ui::Position cursor = app.editor.cursor();
  const size_t top = app.editor_top;
  const size_t left = app.editor_left;
  app.reload_editor();
  app.editor.set_cursor(cursor);
  app.editor_top = std::min(top, app.editor.lines().size() - 1);
  app.editor_left = left;
  detail::refresh_compare(app);
}

size_t list_length(App& app) {
  switch (app.screen) {
    case Screen::Recent: return app.recent_items().size();
    case Screen::Explorer: return app.entries.size();
    case Screen::Structure: return app.visible_fields().size();
    case Screen::Backups: return app.backups.size();
    default: return 0;
  }
}

void move_selection(App& app, long delta) {
  size_t& selection = app.screen == Screen::Structure ? app.field_selected : app.selected;
  selection = step(selection, delta, list_length(app));
}

Result<void> manual_backup(App& app) {
  if (!app.document) return no_file_open();
  if (Result<void> unchanged = app.document->check_external(); !unchanged) return unchanged;
  Result<std::string> id =
      app.store.write_snapshot(app.document->real_path, app.document->disk, "manual", base::store_timestamp());
  if (!id) return std::move(id).error();
  app.set_status(i18n::tr("Backed up the file on disk as {}; unsaved changes stay in the draft",
                          "已備份磁碟內容 {}；未儲存內容仍留在草稿", id->substr(0, 8)));
  if (app.screen == Screen::Backups) return app.show_backups();
  return {};
}

Result<void> start_import(App& app) {
  if (!app.document) return no_file_open();
  const fs::path dir = app.document->real_path.parent_path();
  if (dir.empty()) return Error(i18n::tr("No source directory", "找不到來源目錄"));
  app.pending_pick = Pick::ImportDir;
  if (Result<void> browsed = app.browse(dir); !browsed) {
    app.pending_pick.reset();
    return browsed;
  }
  app.set_status(i18n::tr("Choose the directory containing backups: F2 select, F3 type a path, Esc cancel",
                          "選擇要匯入的備份所在目錄：F2 選定、F3 輸入路徑、Esc 取消"));
  return {};
}

// The backup directory if it exists, else its nearest existing ancestor, else
// the current directory, else "/".
fs::path backup_pick_start(const App& app) {
  std::error_code ec;
  for (fs::path p = app.store.backup_root(); !p.empty(); p = p.parent_path()) {
    if (fs::is_directory(p, ec)) return p;
    if (p.parent_path() == p) break;
  }
  fs::path cwd = fs::current_path(ec);
  return ec ? fs::path("/") : cwd;
}

Result<void> activate_setting(App& app, size_t row) {
  app.settings_selected = row;
  switch (row) {
    case 0: {
      const storage::Backend other =
          app.store.backend() == storage::Backend::Directory ? storage::Backend::Sqlite : storage::Backend::Directory;
      const fs::path root = app.store.backup_root();  // a copy: configure replaces the store's own
      if (Result<void> configured = app.store.configure(other, root); !configured) return configured;
      app.set_status(i18n::tr("Backup storage: {}", "備份儲存方式：{}", storage::backend_name(other)));
      return {};
    }
    case 1: {
      const i18n::Lang other = i18n::current_lang() == i18n::Lang::English ? i18n::Lang::Chinese : i18n::Lang::English;
      // Saved first: a language that cannot be saved is not switched to.
      if (Result<void> saved = app.store.set_lang(other); !saved) return saved;
      i18n::set_current_lang(other);
      app.set_status(i18n::tr("Language: {}", "介面語言：{}", other.name()));
      return {};
    }
    case 2: {
      // return_screen keeps where Settings was entered from: the pick ends on
      // Settings, and Esc there must still leave it.
      app.pending_pick = Pick::BackupDir;
      if (Result<void> browsed = app.browse(backup_pick_start(app)); !browsed) {
        // No pick is under way; a later F2 in the explorer must not set the backup directory.
        app.pending_pick.reset();
        return browsed;
      }
      app.set_status(i18n::tr(
          "Pick a backup directory: → enter, ← parent, F2 choose this directory, F3 type a path, Esc cancel",
          "選擇備份目錄：→ 進入、← 上一層、F2 選擇目前目錄、F3 直接輸入、Esc 取消"));
      return {};
    }
    default:
      show_about(app);
      return {};
  }
}

// ---- Explorer -----------------------------------------------------------------------

Result<void> go_up(App& app) {
  const fs::path from = app.explorer_dir;
  const fs::path parent = from.parent_path();
  if (parent.empty() || parent == from) return {};
  if (Result<void> browsed = app.browse(parent); !browsed) return browsed;
  for (size_t i = 0; i < app.entries.size(); ++i) {
    if (app.entries[i].path == from) {
      app.selected = i;
      break;
    }
  }
  return {};
}

Result<void> enter_entry(App& app, bool open_files) {
  if (app.selected >= app.entries.size()) return {};
  const Entry entry = app.entries[app.selected];
  if (entry.is_dir) return app.browse(entry.path);
  if (open_files && !app.pending_pick) return app.open(entry.path);
  return {};
}

PromptKind pick_kind(Pick pick) {
  if (pick == Pick::BackupDir) return prompt::BackupDir{};
  return prompt::ImportDir{};
}

std::string dir_text(const fs::path& dir) { return base::lossy_utf8(dir.native()); }

// ---- Structure ------------------------------------------------------------------------

// The selected visible field (the selection clamped as drawing clamps it).
std::optional<formats::FieldRef> selected_field(App& app) {
  const std::vector<formats::FieldRef>& rows = app.visible_fields();
  if (rows.empty()) return std::nullopt;
  return rows[std::min(app.field_selected, rows.size() - 1)];
}

std::string joined_path(const formats::FieldRef& field) {
  std::string out;
  for (const std::string& segment : field.path()) {
    if (!out.empty()) out += '.';
    out += segment;
  }
  return out;
}

// The row of the field with this index in the list the rows read, if shown.
// Rows follow the list's order.
std::optional<size_t> row_of(const std::vector<formats::FieldRef>& rows, uint32_t index) {
  auto it = std::lower_bound(rows.begin(), rows.end(), index,
                             [](const formats::FieldRef& row, uint32_t wanted) { return row.index() < wanted; });
  if (it == rows.end() || it->index() != index) return std::nullopt;
  return static_cast<size_t>(it - rows.begin());
}

Result<void> activate_field(App& app) {
  // The field and the error must be those of the current text.
  app.settle_check();
  const std::optional<formats::FieldRef> field = selected_field(app);
  if (!field) return {};
  if (field->container()) {
    app.collapsed.toggle(field->id());
    return {};
  }
  // settle_check made `error` current.
  if (app.document->error) {
    return Error(i18n::tr("Fix the syntax error in source mode first", "請先在原始碼模式修正語法錯誤"));
  }
  if (!field->editable()) {
    return Error(i18n::tr("Edit this complex value in source mode (F5)", "此複雜值請使用 F5 原始碼編輯"));
  }
  const std::string title =
      i18n::tr("Edit {} ({})", "編輯 {} ({})", joined_path(*field), formats::kind_name(field->kind()));
  const std::string value(field->value());
  app.open_prompt(title, prompt::EditField{field->copy()}, value, false);
  return {};
}

void field_left(App& app) {
  const std::optional<formats::FieldRef> field = selected_field(app);
  if (!field) return;
  const std::string id = field->id();
  if (field->container() && !app.collapsed.contains(id)) {
    app.collapsed.insert(id);
    return;
  }
  const uint32_t parent = field->parent();
  if (parent == formats::FieldList::kNone) return;
  // Same fold state and list: the rows are the ones `field` came from.
  if (std::optional<size_t> row = row_of(app.visible_fields(), parent)) app.field_selected = *row;
}

void expand_or_collapse_all(App& app, bool expand) {
  // The selected field, as an index into the list the rows read.
  document::SharedFields list;
  std::optional<uint32_t> remembered;
  if (const std::optional<formats::FieldRef> field = selected_field(app)) {
    list = app.visible_cache.fields;
    remembered = field->index();
  }

  app.collapsed.clear();
  if (!expand && app.document) {
    // Every container, its id built from its parent's.
    IdWalk walk;
    for (const formats::FieldRef field : *app.document->fields) {
      walk.enter(field);
      if (field.container()) app.collapsed.insert(walk.id());
    }
  }

  const std::vector<formats::FieldRef>& rows = app.visible_fields();
  // The selection goes to the selected field or, when it is hidden now, its
  // nearest shown ancestor.
  std::optional<size_t> found;
  if (remembered && list == app.visible_cache.fields) {
    for (uint32_t at = *remembered; at != formats::FieldList::kNone && !found; at = (*list)[at].parent()) {
      found = row_of(rows, at);
    }
  }
  if (found) {
    app.field_selected = *found;
  } else if (!rows.empty()) {
    app.field_selected = std::min(app.field_selected, rows.size() - 1);
  } else {
    app.field_selected = 0;
  }
  app.set_status(expand ? i18n::tr("Expanded all nodes", "已全部展開") : i18n::tr("Collapsed all nodes", "已全部收合"));
}

// ---- Source -----------------------------------------------------------------------------

// The editor widget takes the key; when its text changed, the working copy follows.
void editor_key(App& app, const Key& key) {
  if (app.editor.input(key)) app.editor_changed();
}

// ---- Function keys and Esc --------------------------------------------------------------

Result<void> f2(App& app) {
  switch (app.screen) {
    case Screen::Recent: return app.browse(app.explorer_dir);
    case Screen::Explorer:
      if (!app.pending_pick) return {};
      return detail::accept_prompt(app, pick_kind(*app.pending_pick), dir_text(app.explorer_dir));
    case Screen::Structure: return activate_field(app);
    case Screen::Source:
      if (!app.document) return {};
      app.settle_check();
      if (app.document->error) return Error(*app.document->error);
      app.screen = Screen::Structure;
      app.set_status(
          i18n::tr("Source validated and the structure refreshed; F9 saves", "原始碼已通過驗證並更新結構；F9 儲存"));
      return {};
    case Screen::Compare: return detail::open_version_picker(app);
    case Screen::Backups: return start_import(app);
    case Screen::Settings:
    case Screen::Help:
    case Screen::About: return {};
  }
  return {};
}

Result<void> review_and_save(App& app) {
  // Never offer to save a text whose check has not run.
  app.settle_check();
  if (Result<void> compared = detail::compare_with(app, std::nullopt); !compared) return compared;
  app.open_prompt(i18n::tr("Back up and save to {}?", "備份後儲存至 {}？", dir_text(app.document->real_path)),
                  prompt::Save{}, "", true);
  return {};
}

Result<void> escape(App& app) {
  switch (app.screen) {
    case Screen::Recent: return app.go_home();
    case Screen::Explorer:
      if (app.pending_pick) {
        app.screen = *app.pending_pick == Pick::ImportDir ? Screen::Backups : Screen::Settings;
        app.pending_pick.reset();
        app.set_status(i18n::tr("Cancelled", "已取消"));
        return {};
      }
      return app.go_home();
    case Screen::Structure:
      if (!app.filter.empty()) {
        app.filter.clear();
        return {};
      }
      return app.go_home();
    case Screen::Source:
    case Screen::Compare:
    case Screen::Backups:
      app.screen = Screen::Structure;
      app.filter.clear();
      return {};
    case Screen::Settings:
    case Screen::Help: app.screen = app.return_screen; return {};
    case Screen::About: return {};
  }
  return {};
}

Result<void> about_key(App& app, const Key& key) {
  auto scroll = [&](int delta) {
    const int next = std::clamp(static_cast<int>(app.about_scroll) + delta, 0, 65535);
    app.about_scroll = static_cast<uint16_t>(next);
  };
  switch (key.code) {
    case KeyCode::Enter:
    case KeyCode::Esc: app.screen = app.about_return_screen; break;
    case KeyCode::Up: scroll(-1); break;
    case KeyCode::Down: scroll(1); break;
    case KeyCode::PageUp: scroll(-10); break;
    case KeyCode::PageDown: scroll(10); break;
    case KeyCode::Home: app.about_scroll = 0; break;
    case KeyCode::End: app.about_scroll = 65535; break;
    default: break;
  }
  return {};
}

// ---- Screen tables ----------------------------------------------------------------------

Result<void> run(App& app, Command command, const Key& key);

Result<void> fallback(App& app, const Key& key) {
  if (std::optional<Command> command = detail::lookup(detail::fallback_bindings(), key)) {
    return run(app, *command, key);
  }
  return {};
}

Result<void> run(App& app, Command command, const Key& key) {
  switch (command) {
    case Command::SelectUp: move_selection(app, -1); return {};
    case Command::SelectDown: move_selection(app, 1); return {};

    case Command::OpenRecent: {
      const std::vector<storage::RecentFile> rows = app.recent_items();
      if (app.selected >= rows.size()) return {};
      return app.open(fs::path(rows[app.selected].path));
    }
    case Command::RemoveRecent: {
      const std::vector<storage::RecentFile> rows = app.recent_items();
      if (app.selected >= rows.size()) return {};
      app.open_prompt(i18n::tr("Remove from the recent list? The file, backups and draft are kept",
                               "從最近清單移除？原檔、備份與草稿會保留"),
                      prompt::RemoveRecent{rows[app.selected].path}, "", true);
      return {};
    }
    case Command::OpenPathPrompt:
      app.open_prompt(i18n::tr("Enter an absolute or relative path to open", "輸入要開啟的檔案絕對或相對路徑"),
                      prompt::OpenPath{}, "", false);
      return {};
    case Command::Browse: return app.browse(app.explorer_dir);
    case Command::SearchRecent:
      app.open_prompt(i18n::tr("Search recent file names and paths", "搜尋最近檔案名稱或路徑"), prompt::Search{}, "",
                      false);
      return {};
    case Command::Quit: return quit(app);

    case Command::GoUp: return go_up(app);
    case Command::EnterEntry: return enter_entry(app, true);
    case Command::EnterDirectory: return enter_entry(app, false);
    case Command::ExplorerPath:
      if (app.pending_pick) {
        app.open_prompt(i18n::tr("Type a directory path (absolute)", "輸入目錄路徑（絕對路徑）"),
                        pick_kind(*app.pending_pick), dir_text(app.explorer_dir), false);
      } else {
        app.open_prompt(i18n::tr("Open a file path", "開啟檔案路徑"), prompt::OpenPath{},
                        dir_text(app.explorer_dir) + "/", false);
      }
      return {};
    case Command::ToggleHidden: {
      app.show_hidden = !app.show_hidden;
      Result<void> browsed = app.browse(app.explorer_dir);
      if (!browsed) app.show_hidden = !app.show_hidden;  // the listing did not change either
      return browsed;
    }

    case Command::ActivateField: return activate_field(app);
    case Command::FieldLeft: field_left(app); return {};
    case Command::FieldRight:
      if (const std::optional<formats::FieldRef> field = selected_field(app)) app.collapsed.erase(field->id());
      return {};
    case Command::FieldUp: move_selection(app, -1); return {};
    case Command::FieldDown: move_selection(app, 1); return {};
    case Command::FieldFirst: app.field_selected = 0; return {};
    case Command::FieldLast: {
      const size_t length = app.visible_fields().size();
      app.field_selected = length == 0 ? 0 : length - 1;
      return {};
    }
    case Command::ExpandAll: expand_or_collapse_all(app, true); return {};
    case Command::CollapseAll: expand_or_collapse_all(app, false); return {};
    case Command::ToggleReveal: app.reveal_sensitive = !app.reveal_sensitive; return {};

    case Command::CompareBackup:
      if (app.selected >= app.backups.size()) return {};
      return detail::compare_with(app, app.backups[app.selected].id);
    case Command::StartImport: return start_import(app);
    case Command::LoadBackupPrompt:
      if (app.selected >= app.backups.size()) return {};
      app.open_prompt(i18n::tr("Load the selected backup into the working copy? Only F9 writes it back",
                               "將所選備份載入工作區？F9 才會寫回原檔"),
                      prompt::LoadBackup{app.backups[app.selected].id}, "", true);
      return {};
    case Command::ExportBackupPrompt:
      if (app.selected >= app.backups.size()) return {};
      app.open_prompt(i18n::tr("Export the backup (new path; existing files are never overwritten)",
                               "匯出備份（新檔案路徑，不覆寫既有檔案）"),
                      prompt::ExportBackup{app.backups[app.selected].id}, "", false);
      return {};

    case Command::SettingUp: app.settings_selected = step(app.settings_selected, -1, 4); return {};
    case Command::SettingDown: app.settings_selected = step(app.settings_selected, 1, 4); return {};
    case Command::SettingFirst: app.settings_selected = 0; return {};
    case Command::SettingLast: app.settings_selected = 3; return {};
    case Command::ActivateSetting: return activate_setting(app, std::min<size_t>(app.settings_selected, 3));
    case Command::SettingBackend: return activate_setting(app, 0);
    case Command::SettingLanguage: return activate_setting(app, 1);
    case Command::SettingBackupDir: return activate_setting(app, 2);
    case Command::SettingAbout: return activate_setting(app, 3);

    case Command::SearchPrompt:
      app.open_prompt(i18n::tr("Search paths or content (source mode accepts regular expressions)",
                               "搜尋路徑或內容（原始碼模式支援正規表示式）"),
                      prompt::Search{}, "", false);
      return {};
    case Command::ReloadPrompt:
      app.open_prompt(i18n::tr("Reload the disk file as the save baseline? The working copy is kept; compare again "
                               "before saving",
                               "重新載入磁碟作為儲存基準？工作內容會保留，請重新比對後儲存"),
                      prompt::ReloadBaseline{}, "", true);
      return {};
    case Command::VersionPicker: return detail::open_version_picker(app);
    case Command::ShowBackups: return app.show_backups();
    case Command::ManualBackup: return manual_backup(app);
    case Command::SaveAsPrompt:
      app.open_prompt(i18n::tr("Save the working copy elsewhere (new path; existing files are never overwritten)",
                               "另存工作內容（新檔案路徑，不覆寫既有檔案）"),
                      prompt::SaveAs{}, "", false);
      return {};
    case Command::Fallback: return fallback(app, key);
    case Command::EditorKey: editor_key(app, key); return {};
  }
  return {};
}

Result<void> screen_key(App& app, const Key& key) {
  if (app.screen == Screen::Compare) {
    Result<bool> handled = detail::handle_compare_key(app, key);
    if (!handled) return std::move(handled).error();
    if (*handled) return {};
  }
  if (std::optional<Command> command = detail::lookup(detail::screen_bindings(app.screen), key)) {
    return run(app, *command, key);
  }
  return {};
}

// ---- Main handling ------------------------------------------------------------------------

Result<void> handle_main(App& app, const Key& key) {
  const Screen screen = app.screen;
  const bool structure_or_source = screen == Screen::Structure || screen == Screen::Source;

  // 1. Ctrl+Enter on Source checks the source, as F2 does.
  if (screen == Screen::Source && key.code == KeyCode::Enter && key.mods.ctrl) return f2(app);
  // 2. Quit.
  if (key.is_ctrl(U'q')) return quit(app);
  // 3. About on and off.
  if (key.is_ctrl(U'h')) {
    if (screen == Screen::About) {
      app.screen = app.about_return_screen;
    } else {
      show_about(app);
    }
    return {};
  }
  // 4. About takes every other key.
  if (screen == Screen::About) return about_key(app, key);
  // 5. Tidy.
  if (key.is_ctrl(U'l') && structure_or_source) return tidy(app);
  // 6. Home.
  if (key.is_ctrl(U'o')) return app.go_home();
  // 7. Settings.
  if (key.is_ctrl(U'p')) {
    open_settings(app);
    return {};
  }
  // 8. Undo and redo of the document.
  if ((key.is_ctrl(U'z') || key.is_ctrl(U'y')) && (structure_or_source || screen == Screen::Compare)) {
    undo_redo(app, key.is_ctrl(U'y'));
    return {};
  }
  // 9. Paging of the lists.
  if ((key.code == KeyCode::PageUp || key.code == KeyCode::PageDown) &&
      (screen == Screen::Recent || screen == Screen::Explorer || screen == Screen::Structure ||
       screen == Screen::Backups)) {
    move_selection(app, key.code == KeyCode::PageUp ? -10 : 10);
    return {};
  }
  // 10. Function keys F1, F2, F12, and F5 and F9 with a document.
  if (key.code == KeyCode::F) {
    switch (key.number) {
      case 1: enter_with_return(app, Screen::Help); return {};
      case 2: return f2(app);
      case 5:
        if (!app.document) break;
        if (screen == Screen::Source) {
          app.screen = Screen::Structure;
        } else {
          app.reload_editor();
          app.screen = Screen::Source;
        }
        return {};
      case 9:
        if (!app.document) break;
        return review_and_save(app);
      case 12: open_settings(app); return {};
      default: break;
    }
    return screen_key(app, key);  // step 12: Esc cannot be a function key
  }
  // 11. Esc.
  if (key.code == KeyCode::Esc) return escape(app);
  // 12. The screen's table.
  return screen_key(app, key);
}

}  // namespace

Result<void> App::handle(const term::Key& event) {
  if (event.kind == term::KeyKind::Release) return {};
  const Key key = normalise(event);
  if (version_picker) return detail::handle_version_picker(*this, key);
  if (import_preview) return detail::handle_import_preview(*this, key);
  if (prompt) return handle_prompt(*this, key);
  return handle_main(*this, key);
}

void App::editor_changed() {
  if (!document) return;
  const uint64_t before = document->stamp;
  // Only the lines the editor touched are compared and spliced into the
  // working copy, instead of joining and comparing the whole text each time.
  if (const std::optional<ui::TextArea::LineChange> lines = editor.take_line_change()) {
    document->set_work_lines(editor.lines(), lines->first, lines->old_count, lines->new_count);
  } else {
    document->set_work(document->editor_text(editor.lines()));
  }
  if (document->stamp != before) draft_dirty = true;
}

}  // namespace tavrel::app
