// Prompts: the text inputs and yes/no confirmations shown over a screen, and
// what accepting each one does (its kind with the payload it carries). The
// kinds form a std::variant, so an action table that forgets one does not
// compile.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "formats/format.h"
#include "import/pattern.h"
#include "ui/text_area.h"

namespace tavrel::app {

// ---- Prompt kinds -------------------------------------------------------------

namespace prompt {
struct OpenPath {};                                      // a path to open or browse
struct ChooseFormat { std::filesystem::path path; };    // the path as given; value: a format name
struct SaveAs {};                                        // value: a new path for a copy of the working copy
struct RemoveRecent { std::string path; };               // confirmation; the recent row's path text
struct EditField { formats::Field field; };              // the field as it was when the prompt opened
struct Save {};                                          // confirmation; the guarded save
struct LoadBackup { std::string id; };                   // confirmation; snapshot id
struct ExportBackup { std::string id; };                 // value: a new path
struct BackupDir {};                                     // value: the backup directory
struct ImportDir {};                                     // value: the directory to import from
struct ImportMode { std::filesystem::path dir; };        // value: "glob" or "regex"
struct ImportFilter {                                    // value: the file name filter
  std::filesystem::path dir;
  import::PatternMode mode;
};
struct Search {};                                        // value: the search text ("" clears)
struct GoToDifference {};                                // value: a hunk number from 1
struct ReloadBaseline {};                                // confirmation
struct LoadDraft {                                       // confirmation
  std::string text;       // the draft's content
  bool base_differs = false;  // the draft was edited from another disk content
};
}  // namespace prompt

using PromptKind =
    std::variant<prompt::OpenPath, prompt::ChooseFormat, prompt::SaveAs, prompt::RemoveRecent, prompt::EditField,
                 prompt::Save, prompt::LoadBackup, prompt::ExportBackup, prompt::BackupDir, prompt::ImportDir,
                 prompt::ImportMode, prompt::ImportFilter, prompt::Search, prompt::GoToDifference,
                 prompt::ReloadBaseline, prompt::LoadDraft>;

// The two purposes a directory pick in the explorer can have.
enum class Pick { BackupDir, ImportDir };

// ---- Prompt -----------------------------------------------------------------

struct Prompt {
  ui::TextArea input = ui::TextArea::single_line("");  // the typed text (one line)
  std::string title;                                    // the question shown
  PromptKind kind;                                      // what accepting does
  bool confirm = false;                                 // yes/no: only y, n and Esc work
};

}  // namespace tavrel::app
