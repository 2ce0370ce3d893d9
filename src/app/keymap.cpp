// The screen key tables. Each table reads like the key reference: one row per
// key, in the order they are tried; the first matching row wins.
#include "app/detail/keymap.h"

namespace tavrel::app::detail {

namespace {

using term::KeyCode;

// fn(n) leaves ch at 0 and sets number to n, which matches() compares only for F keys, so fn(3)
// matches F3 and no other function key.
constexpr KeyPattern key(KeyCode code) { return KeyPattern{code}; }
constexpr KeyPattern chr(char32_t c) { return KeyPattern{KeyCode::Char, c}; }
constexpr KeyPattern fn(uint8_t n) { return KeyPattern{KeyCode::F, 0, n}; }
// other() sets the any flag, which matches() tests before anything else, so this row takes every
// key and rows after it could never be reached.
constexpr KeyPattern other() { return KeyPattern{KeyCode::Char, 0, 0, true}; }

// F3 and 'o' both map to OpenPathPrompt; having two rows for one command is allowed.
constexpr Binding kRecent[] = {
    {key(KeyCode::Enter), Command::OpenRecent},
    {key(KeyCode::Up), Command::SelectUp},
    {key(KeyCode::Down), Command::SelectDown},
    {key(KeyCode::Delete), Command::RemoveRecent},
    {fn(3), Command::OpenPathPrompt},
    {chr('o'), Command::OpenPathPrompt},
    {chr('b'), Command::Browse},
    {chr('/'), Command::SearchRecent},
    {chr('q'), Command::Quit},
};

constexpr Binding kExplorer[] = {
    {key(KeyCode::Backspace), Command::GoUp},
    {key(KeyCode::Left), Command::GoUp},
    {key(KeyCode::Enter), Command::EnterEntry},
    {key(KeyCode::Right), Command::EnterDirectory},
    {key(KeyCode::Up), Command::SelectUp},
    {key(KeyCode::Down), Command::SelectDown},
    {fn(3), Command::ExplorerPath},
    {chr('h'), Command::ToggleHidden},
};

// The closing other() row means keys not listed here return Command::Fallback instead of no match.
constexpr Binding kStructure[] = {
    {key(KeyCode::Enter), Command::ActivateField},
    {key(KeyCode::Left), Command::FieldLeft},
    {key(KeyCode::Right), Command::FieldRight},
    {key(KeyCode::Up), Command::FieldUp},
    {key(KeyCode::Down), Command::FieldDown},
    {key(KeyCode::Home), Command::FieldFirst},
    {key(KeyCode::End), Command::FieldLast},
    {chr('+'), Command::ExpandAll},
    {chr('*'), Command::ExpandAll},
    {chr('-'), Command::CollapseAll},
    {chr('v'), Command::ToggleReveal},
    {other(), Command::Fallback},
};

// F3, F4, F6, F7, F8 and F10 go to the fallback table; every other key that
// gets this far is the editor widget's.
constexpr Binding kSource[] = {
    {fn(3), Command::Fallback},  {fn(4), Command::Fallback}, {fn(6), Command::Fallback},
    {fn(7), Command::Fallback},  {fn(8), Command::Fallback}, {fn(10), Command::Fallback},
    {other(), Command::EditorKey},
};

// The comparison's own keys are handled before this table is consulted.
constexpr Binding kCompare[] = {
    {other(), Command::Fallback},
};

// This table has no other() row, so lookup() returns nullopt for any key it does not list.
constexpr Binding kBackups[] = {
    {key(KeyCode::Enter), Command::CompareBackup},
    {fn(4), Command::CompareBackup},
    {key(KeyCode::Up), Command::SelectUp},
    {key(KeyCode::Down), Command::SelectDown},
    {fn(2), Command::StartImport},
    {chr('i'), Command::StartImport},
    {fn(7), Command::ManualBackup},
    {fn(8), Command::LoadBackupPrompt},
    {fn(10), Command::ExportBackupPrompt},
};

constexpr Binding kSettings[] = {
    {key(KeyCode::Up), Command::SettingUp},
    {key(KeyCode::Down), Command::SettingDown},
    {key(KeyCode::Home), Command::SettingFirst},
    {key(KeyCode::End), Command::SettingLast},
    {key(KeyCode::Enter), Command::ActivateSetting},
    {key(KeyCode::Right), Command::ActivateSetting},
    {chr(' '), Command::ActivateSetting},
    {chr('b'), Command::SettingBackend},
    {chr('l'), Command::SettingLanguage},
    {chr('p'), Command::SettingBackupDir},
    {chr('a'), Command::SettingAbout},
};

constexpr Binding kFallback[] = {
    {chr('/'), Command::SearchPrompt},
    {fn(3), Command::SearchPrompt},
    {chr('r'), Command::ReloadPrompt},
    {fn(4), Command::VersionPicker},
    {fn(6), Command::ShowBackups},
    {fn(8), Command::ShowBackups},
    {fn(7), Command::ManualBackup},
    {fn(10), Command::SaveAsPrompt},
};

// A table ends with its "other keys" row, or has none.
template <size_t N>
constexpr bool other_row_last(const Binding (&table)[N]) {
  // The loop stops before the last row, which is the only row allowed to have any set. For kSource
  // (N = 7) it checks rows 0 to 5; for kCompare (N = 1) the body never runs.
  for (size_t i = 0; i + 1 < N; ++i) {
    if (table[i].key.any) return false;
  }
  return true;
}
// This is checked at compile time, so a table with a catch-all row anywhere but last will not
// build.
static_assert(other_row_last(kRecent) && other_row_last(kExplorer) && other_row_last(kStructure) &&
              other_row_last(kSource) && other_row_last(kCompare) && other_row_last(kBackups) &&
              other_row_last(kSettings) && other_row_last(kFallback));

}  // namespace

// The key code must match before ch or number are compared, so chr('1') never matches an F1 key.
bool KeyPattern::matches(const term::Key& k) const {
  if (any) return true;
  if (k.code != code) return false;
  // Characters are compared exactly, so chr('q') matches 'q' but not 'Q'.
  if (code == KeyCode::Char) return k.ch == ch;
  if (code == KeyCode::F) return k.number == number;
  // Keys such as Enter or Up match on their code alone.
  return true;
}

// The span refers to static tables, so callers can keep it for as long as they need.
std::span<const Binding> screen_bindings(Screen screen) {
  switch (screen) {
    case Screen::Recent: return kRecent;
    case Screen::Explorer: return kExplorer;
    case Screen::Structure: return kStructure;
    case Screen::Source: return kSource;
    case Screen::Compare: return kCompare;
    case Screen::Backups: return kBackups;
    case Screen::Settings: return kSettings;
    // Help and About get an empty span, so lookup() returns nullopt for every key on them.
    case Screen::Help:
    case Screen::About: return {};
  }
  // This is reached only when the screen value is not one of the listed enumerators.
  return {};
}

std::span<const Binding> fallback_bindings() { return kFallback; }

// Rows are tried in order and the first match wins. In kStructure, Enter matches row 0 and returns
// ActivateField before the other() row is reached.
std::optional<Command> lookup(std::span<const Binding> table, const term::Key& k) {
  for (const Binding& row : table) {
    if (row.key.matches(k)) return row.command;
  }
  return std::nullopt;
}

}  // namespace tavrel::app::detail
