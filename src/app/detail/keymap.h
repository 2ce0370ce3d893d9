// The key tables of the screens as data: for each screen, rows of
// {key pattern, command} in the order they are tried, plus the fallback table
// that Structure, Compare, Source and Backups pass unhandled keys to. The
// global keys (quit, About, tidy, home, settings, undo, paging, the function
// keys and Esc) run in a fixed order before these tables; handle.cpp lists
// them step by step. Internal to the app module.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "app/app.h"
#include "term/event.h"

namespace tavrel::app::detail {

// Everything a screen table can ask for. handle.cpp runs them in one switch.
enum class Command : uint8_t {
  // Shared by the lists of Recent, Explorer and Backups (`selected`).
  SelectUp,
  SelectDown,
  // Recent
  OpenRecent,        // App::open on the selected row
  RemoveRecent,      // RemoveRecent confirmation
  OpenPathPrompt,    // OpenPath input, empty
  Browse,            // App::browse(explorer_dir)
  SearchRecent,      // Search input for the recent list
  Quit,              // flush the draft, then quit
  // Explorer
  GoUp,              // browse the parent, selecting where we came from
  EnterEntry,        // a directory is entered; a file opened unless picking
  EnterDirectory,    // a directory is entered; a file is left alone
  ExplorerPath,      // OpenPath input, or the pick's input in pick mode
  ToggleHidden,      // show or hide names beginning with "."
  // Structure (`field_selected` over the visible fields)
  ActivateField,     // fold a container, or edit the value
  FieldLeft,         // fold, or go to the parent
  FieldRight,        // unfold
  FieldUp,
  FieldDown,
  FieldFirst,
  FieldLast,
  ExpandAll,
  CollapseAll,
  ToggleReveal,      // show or mask sensitive values
  // Backups (the selected backup)
  CompareBackup,
  StartImport,
  LoadBackupPrompt,
  ExportBackupPrompt,
  // Settings (`settings_selected`, rows 0 to 3)
  SettingUp,
  SettingDown,
  SettingFirst,
  SettingLast,
  ActivateSetting,   // the selected row
  SettingBackend,    // select and activate row 0
  SettingLanguage,   // row 1
  SettingBackupDir,  // row 2
  SettingAbout,      // row 3
  // The fallback table
  SearchPrompt,
  ReloadPrompt,
  VersionPicker,
  ShowBackups,
  ManualBackup,
  SaveAsPrompt,
  Fallback,          // hand the key to the fallback table
  EditorKey,         // Source: the editor widget takes the key
};

// Which keys a table row accepts. Modifiers make no difference to any row of
// these tables: a character row matches its character however it was pressed
// (Alt+b is b), and so do named and function key rows. The keys whose
// modifiers matter (Ctrl+q, Ctrl+Enter, Shift+Up on Compare, ...) are handled
// before a table is consulted. `any` matches every key.
struct KeyPattern {
  term::KeyCode code = term::KeyCode::Char;
  char32_t ch = 0;       // for KeyCode::Char
  uint8_t number = 0;    // for KeyCode::F
  bool any = false;      // the "other keys" row

  bool matches(const term::Key& key) const;
};

struct Binding {
  KeyPattern key;
  Command command;
};

// The rows of a screen's table, tried in order. Compare's own table belongs to
// the comparison (handle_compare_key); here it only has its fallback row.
// About and Help have no rows (About's keys are a global step).
std::span<const Binding> screen_bindings(Screen screen);
// The fallback table.
std::span<const Binding> fallback_bindings();
// The first row of `table` that matches the key.
std::optional<Command> lookup(std::span<const Binding> table, const term::Key& key);

}  // namespace tavrel::app::detail
