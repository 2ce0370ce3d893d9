// The interactive application's whole state and its operations. App is plain
// state: the screen shown, the one open document, the lists the screens show,
// the overlays (prompt, version picker, import preview), the comparison view,
// and caches of the views derived from the document. App::handle turns one key
// into a change of that state; tui::draw only reads it (and stores back scroll
// positions). Nothing here touches the terminal.
//
// Sections: screens and entries; the fold set; the comparison view; the App
// record, its members grouped as navigation, files and lists, overlays, views
// of the document; then its operations.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/prompt.h"
#include "base/result.h"
#include "diff/changed_spans.h"
#include "diff/comparison.h"
#include "document/document.h"
#include "highlight/highlight.h"
#include "import/plan.h"
#include "storage/store.h"
#include "term/event.h"
#include "ui/text_area.h"

namespace tavrel::app {

using base::Error;
using base::Result;
namespace fs = std::filesystem;

// ---- Screens and entries --------------------------------------------------------

enum class Screen { Recent, Explorer, Structure, Source, Compare, Backups, Settings, Help, About };

// The header title of a screen, the same in both languages ("RECENT FILES", ...).
std::string_view screen_title(Screen screen);

// One row of the explorer.
struct Entry {
  std::string name;    // file name, invalid UTF-8 replaced
  fs::path path;       // explorer_dir joined with the raw name
  bool is_dir = false;      // a directory, following symbolic links
  bool is_symlink = false;  // the entry itself is a symbolic link
};

// ---- Fold set ---------------------------------------------------------------------

// The Field::id texts of collapsed containers. Every change bumps `version`,
// so views cached on the fold state notice it.
//
// The ids are also kept decoded, as a tree of path segments (nodes), so that
// the visible fields are found in one walk of the field list that looks a
// field up only when its parent's node has children, and never builds an id.
// Nodes outlive the ids that made them until clear(); one whose id is no
// longer in the set merely reports that it is not collapsed.
class FoldSet {
 public:
  static constexpr uint32_t kRoot = 0;  // the empty path
  static constexpr uint32_t kNoNode = UINT32_MAX;

  bool contains(const std::string& id) const { return ids_.count(id) != 0; }
  bool empty() const { return ids_.empty(); }
  size_t size() const { return ids_.size(); }
  // Adds the id if absent, removes it if present.
  void toggle(const std::string& id);
  void insert(const std::string& id);
  void erase(const std::string& id);
  void clear();
  uint64_t version() const { return version_; }

  // The node of `node`'s path followed by `segment`, or kNoNode when no id
  // in the set (or taken out of it since the last clear) starts that way.
  uint32_t child(uint32_t node, std::string_view segment) const {
    if ((nodes_[node].child_bits & segment_bit(segment)) == 0) return kNoNode;  // cheap first test
    return find_child(node, segment);
  }
  bool has_children(uint32_t node) const { return nodes_[node].child_bits != 0; }
  // The node's path is an id in the set.
  bool collapsed(uint32_t node) const { return nodes_[node].collapsed; }

 private:
  struct Node {
    uint64_t child_bits = 0;  // segment_bit of every child's segment
    bool collapsed = false;
  };
  // One of 64 bits, from the segment's length and last bytes: most segments
  // that are no child of a node are told apart without hashing them.
  static uint64_t segment_bit(std::string_view segment) {
    uint32_t h = static_cast<uint32_t>(segment.size());
    for (size_t i = segment.size(), n = 0; i > 0 && n < 3; --i, ++n) {
      h = h * 131 + static_cast<unsigned char>(segment[i - 1]);
    }
    h ^= h >> 6;
    h ^= h >> 12;
    return uint64_t{1} << (h & 63);
  }
  uint32_t find_child(uint32_t node, std::string_view segment) const;
  struct ChildKey {
    uint32_t parent;
    std::string segment;
  };
  struct ChildView {
    uint32_t parent;
    std::string_view segment;
  };
  struct ChildHash {
    using is_transparent = void;
    size_t operator()(const ChildView& key) const;
    size_t operator()(const ChildKey& key) const { return (*this)(ChildView{key.parent, key.segment}); }
  };
  struct ChildEqual {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return a.parent == b.parent && std::string_view(a.segment) == std::string_view(b.segment);
    }
  };

  // The node of the path `id` encodes, made when `create`; kNoNode when the
  // text is no path id (or names the empty path) or, without `create`, when
  // the node does not exist.
  uint32_t node_of(std::string_view id, bool create);

  std::unordered_set<std::string> ids_;
  std::vector<Node> nodes_{Node{}};
  std::unordered_map<ChildKey, uint32_t, ChildHash, ChildEqual> children_;
  uint64_t version_ = 0;
};

// ---- Comparison view ----------------------------------------------------------------

// The state of the open comparison: the working copy (or the disk baseline)
// on the left, one read-only version on the right.
struct CompareView {
  std::string right_text;                    // the right-hand version as captured when opened
  std::string right_label;                   // header text naming the right-hand version
  diff::Comparison comparison;               // rows and hunks of the current texts
  std::optional<std::string> right_version;  // snapshot id on the right; none for the disk baseline
  size_t selected_hunk = 0;                  // 0 when there are no hunks
  size_t scroll = 0;                         // first row shown
  uint16_t hscroll = 0;                      // horizontal offset in columns, saturating
  bool left_is_disk = false;                 // the left side is the disk baseline
  bool unified = false;                      // one column instead of two
  bool fold_equal = false;                   // fold equal rows far from any hunk
};

// The version picker: row 0 is the disk baseline, row k the k-th snapshot.
struct VersionPicker {
  std::vector<storage::Snapshot> rows;  // the file's snapshots, newest first
  size_t selected = 0;                  // 0 to rows.size()
};

// ---- App -----------------------------------------------------------------------------

struct App {
  explicit App(storage::Store store_) : store(std::move(store_)) {}

  // Navigation and flags.
  Screen screen = Screen::Recent;
  Screen return_screen = Screen::Recent;        // where Esc leaves Help and Settings to
  Screen about_return_screen = Screen::Recent;  // where About returns to
  size_t selected = 0;           // selection on Recent, Explorer and Backups (shared)
  size_t field_selected = 0;     // index into visible_fields(); clamped when drawn
  size_t settings_selected = 0;  // 0 to 3
  uint16_t about_scroll = 0;     // saturating; limited to the text when drawn
  size_t editor_top = 0;         // first line of the source view; kept when drawn
  size_t editor_left = 0;        // first display column of the source view
  bool quit = false;             // the main loop ends
  bool emoji = true;             // icons as emoji, or [D] / [F]
  bool show_hidden = false;      // the explorer lists names beginning with "."
  bool draft_dirty = false;      // the working copy changed since the last draft write
  bool reveal_sensitive = false; // show sensitive values instead of bullets
  bool draft_base_differs = false;  // the working copy came from a draft of another disk content; saving refuses
  std::string status;            // the status line
  std::string filter;            // search text of Recent, Structure and Compare

  // Files and lists.
  storage::Store store;
  std::vector<storage::RecentFile> recent;  // newest first
  fs::path explorer_dir;                    // canonical after the first browse
  std::vector<Entry> entries;               // listing of explorer_dir
  std::vector<storage::Snapshot> backups;   // the document's backups, newest first
  std::optional<document::Document> document;

  // Overlays; keys go to the first present of version_picker, import_preview, prompt.
  std::optional<Prompt> prompt;
  std::optional<VersionPicker> version_picker;
  std::optional<import::Plan> import_preview;
  size_t import_selected = 0;
  std::optional<Pick> pending_pick;  // the explorer is picking a directory for this
  std::optional<uint64_t> landing_stamp;  // opened while checking: the stamp then (see poll_check)

  // Views of the document.
  ui::TextArea editor;                  // the source editor: the working copy's editor lines
  std::optional<CompareView> compare;   // the open comparison
  FoldSet collapsed;                    // containers whose children are hidden

  // ---- Operations ----

  // Builds the application (App::new): reads the recent list and the current
  // directory; opens `path` in the editor, or the explorer when it is a
  // directory. A file whose format cannot be told comes back on Recent with
  // the format prompt open.
  static Result<App> create(storage::Store store, const std::optional<fs::path>& path, bool emoji);

  // Opens a file, resolving its format (inferred, remembered, or asked for).
  Result<void> open(const fs::path& path);
  // Opens a file in the given format; offers a stored draft.
  Result<void> open_formatted(const fs::path& path, formats::Format format);
  // Lists a directory and shows Explorer; on failure nothing changes.
  Result<void> browse(const fs::path& dir);
  // Handles one key event (dispatch order: overlays, global keys, screen table).
  Result<void> handle(const term::Key& key);
  // Writes the draft when the working copy changed since the last write.
  Result<void> flush_draft();
  // Installs a finished background check of a large document and starts the
  // next one when the text changed meanwhile; never blocks. The main loop
  // calls it every turn. A document opened while its check ran lands on the
  // screen its check result asks for, unless the user edited or moved since.
  // True when the structure, error or saved tree changed.
  bool poll_check();
  // Blocks until the document's structure and error are those of its current
  // text (every operation that acts on the parse calls it first).
  void settle_check();

  Result<void> go_home();
  Result<void> show_backups();
  // Rebuilds the editor from the working copy (cursor at the start, no
  // selection, search or widget history) and resets the source view's scroll.
  void reload_editor();
  // Replaces any prompt; the input holds `initial` with the cursor after it.
  void open_prompt(std::string title, PromptKind kind, std::string_view initial, bool confirm);
  // After the editor's text changed (a key or a paste): the working copy
  // follows through the document's undo history, and the draft is due.
  void editor_changed();
  void set_status(std::string text);

  // ---- Derived views (cached by change stamp where they are expensive) ----

  // The recent rows whose path contains `filter` (case-insensitive).
  std::vector<storage::RecentFile> recent_items() const;
  // The fields the structure view lists: no collapsed ancestor, matching
  // `filter` by path or (non-sensitive) value. They read the list the cache
  // holds, so they stay valid until the next call.
  const std::vector<formats::FieldRef>& visible_fields();
  // Ids of fields that differ from the last saved structure, with their ancestors.
  const std::unordered_set<std::string>& changed_fields();
  // For each working-copy line, the character ranges that differ from the disk
  // baseline; empty when the working copy equals it.
  const std::vector<std::vector<diff::CharRange>>& changed_lines();
  // Highlighting tokens per working-copy line.
  const highlight::LineTokens& highlight();

  // ---- Caches (private in spirit: read through the views above) ----
  // The structure caches key on the field lists themselves (held, so a new
  // list can never reuse a cached one's address), not on the stamp: typing in
  // a large document changes the stamp on every key while the tree stays.
  struct VisibleCache {
    document::SharedFields fields;  // the list the rows point into
    uint64_t fold_version = UINT64_MAX;
    std::string filter;
    bool valid = false;
    std::vector<formats::FieldRef> rows;
  } visible_cache;
  struct {
    document::SharedFields fields;        // built from these two lists
    document::SharedFields saved_fields;
    bool same_text = false;            // and the working copy equalled the disk text
    bool valid = false;
    std::unordered_set<std::string> ids;
  } changed_fields_cache;
  struct {
    std::optional<uint64_t> stamp;
    std::vector<std::vector<diff::CharRange>> lines;
    size_t marked_from = 0;  // lines outside [marked_from, marked_to) hold no ranges
    size_t marked_to = 0;
  } changed_lines_cache;
  struct {
    std::optional<uint64_t> stamp;
    formats::Format format;
    highlight::LineTokens tokens;
  } highlight_cache;
};

}  // namespace tavrel::app
