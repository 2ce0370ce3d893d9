// The App's own operations: building it, opening files and directories, the
// home and backup screens, the editor reload, prompts, the status line and the
// draft flush. In that order. Key handling is handle.cpp; the derived views
// are views.cpp; prompt actions, comparison and import are their own files.
#include "app/app.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "base/files.h"
#include "base/unicode.h"
#include "i18n/text.h"
#include "json/string_literal.h"

namespace tavrel::app {

std::string_view screen_title(Screen screen) {
  switch (screen) {
    case Screen::Recent: return "RECENT FILES";
    case Screen::Explorer: return "FILE EXPLORER";
    case Screen::Structure: return "STRUCTURE";
    case Screen::Source: return "SOURCE EDITOR";
    case Screen::Compare: return "COMPARE & MERGE";
    case Screen::Backups: return "BACKUP HISTORY";
    case Screen::Settings: return "SETTINGS";
    case Screen::Help: return "KEYBOARD HELP";
    case Screen::About: return "ABOUT TAVREL";
  }
  return "";
}

// ---- Fold set -------------------------------------------------------------------

void FoldSet::toggle(const std::string& id) {
  if (contains(id)) {
    erase(id);
  } else {
    insert(id);
  }
}
void FoldSet::insert(const std::string& id) {
  if (ids_.insert(id).second) {
    if (const uint32_t node = node_of(id, true); node != kNoNode) nodes_[node].collapsed = true;
  }
  ++version_;
}
void FoldSet::erase(const std::string& id) {
  if (ids_.erase(id) != 0) {
    if (const uint32_t node = node_of(id, false); node != kNoNode) nodes_[node].collapsed = false;
  }
  ++version_;
}
void FoldSet::clear() {
  ids_.clear();
  nodes_.assign(1, Node{});
  children_.clear();
  ++version_;
}

size_t FoldSet::ChildHash::operator()(const ChildView& key) const {
  return std::hash<std::string_view>{}(key.segment) ^ (static_cast<size_t>(key.parent) * 0x9E3779B97F4A7C15ULL);
}

uint32_t FoldSet::find_child(uint32_t node, std::string_view segment) const {
  auto it = children_.find(ChildView{node, segment});
  return it == children_.end() ? kNoNode : it->second;
}

uint32_t FoldSet::node_of(std::string_view id, bool create) {
  // Ids are compact JSON arrays of strings: ["a","b\"c"].
  if (id.size() < 4 || id.front() != '[' || id.back() != ']') return kNoNode;
  uint32_t node = kRoot;
  size_t pos = 1;
  std::string decoded;
  for (;;) {
    if (pos >= id.size() || id[pos] != '"') return kNoNode;
    size_t close = pos + 1;
    bool escaped = false;
    while (close < id.size() && id[close] != '"') {
      if (id[close] == '\\') {
        escaped = true;
        ++close;
      }
      ++close;
    }
    if (close >= id.size()) return kNoNode;
    std::string_view segment = id.substr(pos + 1, close - pos - 1);
    if (escaped) {
      std::optional<std::string> text = json::decode_string(id.substr(pos, close + 1 - pos));
      if (!text) return kNoNode;
      decoded = std::move(*text);
      segment = decoded;
    }
    uint32_t next = child(node, segment);
    if (next == kNoNode) {
      if (!create) return kNoNode;
      next = static_cast<uint32_t>(nodes_.size());
      nodes_.push_back(Node{});
      nodes_[node].child_bits |= segment_bit(segment);
      children_.emplace(ChildKey{node, std::string(segment)}, next);
    }
    node = next;
    pos = close + 1;
    if (pos + 1 == id.size() && id[pos] == ']') return node;
    if (pos >= id.size() || id[pos] != ',') return kNoNode;
    ++pos;
  }
}

// ---- Building ----------------------------------------------------------------------

Result<App> App::create(storage::Store store, const std::optional<fs::path>& path, bool emoji) {
  Result<std::vector<storage::RecentFile>> recent = store.recent();
  if (!recent) return std::move(recent).error();

  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return base::system_error(ec.value());

  App app(std::move(store));
  app.recent = std::move(*recent);
  app.explorer_dir = std::move(cwd);
  app.emoji = emoji;
  app.status = i18n::tr("F2 browse files · Enter open · F1 key reference", "F2 瀏覽檔案 · Enter 開啟 · F1 操作說明");

  if (path) {
    Result<struct stat> st = base::stat_path(*path);
    Result<void> opened = st && S_ISDIR(st->st_mode) ? app.browse(*path) : app.open(*path);
    if (!opened) return std::move(opened).error();
  }
  return app;
}

// ---- Opening files ---------------------------------------------------------------

Result<void> App::open(const fs::path& path) {
  Result<fs::path> real = base::canonical_path(path);
  if (!real) return std::move(real).error();

  // A directory, pipe or device cannot be opened in any format: say why now
  // rather than asking for a format first and failing after the answer.
  // Document::open_as refuses such a path before reading anything.
  if (Result<struct stat> st = base::stat_path(*real); st && !S_ISREG(st->st_mode)) {
    Result<document::Document> refused = document::Document::open_as(path, formats::Format::Yaml);
    if (!refused) return std::move(refused).error();
  }

  Result<std::vector<storage::RecentFile>> rows = store.recent();
  if (!rows) return std::move(rows).error();
  std::optional<formats::Format> remembered;
  for (const storage::RecentFile& row : *rows) {
    if (fs::path(row.path) != *real) continue;
    if (Result<formats::Format> format = formats::Format::from_name(row.format)) remembered = *format;
    break;
  }

  Result<formats::Format> inferred = formats::Format::infer(*real);
  if (!inferred) inferred = formats::Format::infer(path);
  if (inferred) return open_formatted(path, *inferred);
  if (remembered) return open_formatted(path, *remembered);

  open_prompt(i18n::tr("Unknown extension; choose a format: yaml / json / xml / ini",
                       "副檔名未知，請指定格式：yaml / json / xml / ini"),
              prompt::ChooseFormat{path}, "", false);
  return {};
}

Result<void> App::open_formatted(const fs::path& path, formats::Format format) {
  // The current document's unsaved work goes to its draft before anything
  // else; if that fails nothing is opened, so the work is never lost.
  if (draft_dirty && document) {
    if (Result<void> saved = store.save_draft(*document); !saved) return saved;
  }
  draft_dirty = false;

  Result<document::Document> opened = document::Document::open_as(path, format, document::Checking::Background);
  if (!opened) return std::move(opened).error();
  if (Result<void> remembered = store.remember(*opened); !remembered) return remembered;
  Result<std::optional<storage::Draft>> draft = store.draft(*opened);
  if (!draft) return std::move(draft).error();

  set_status(i18n::tr("Opened {}", "已開啟 {}", base::lossy_utf8(opened->real_path.native())));
  document = std::move(*opened);

  // A large file's structure is still being read: the user can read and
  // edit the source meanwhile, and poll_check moves to the screen chosen here
  // once the check ends.
  landing_stamp.reset();
  if (document->check_pending()) {
    screen = Screen::Source;
    landing_stamp = document->stamp;
  } else {
    screen = document->error ? Screen::Source : Screen::Structure;
  }
  field_selected = 0;
  collapsed.clear();
  filter.clear();
  compare.reset();
  draft_base_differs = false;
  reload_editor();

  if (*draft) {
    const bool differs = (*draft)->base_hash != document->disk_digest;
    const std::string note = differs ? i18n::tr(" (the file on disk changed; confirm the baseline after loading)",
                                                "（磁碟已變動，載入後須重新確認基準）")
                                     : std::string();
    open_prompt(i18n::tr("Found a draft from {}{}. Load it into the working copy?", "發現 {} 的草稿{}。載入到工作區？",
                         (*draft)->updated, note),
                prompt::LoadDraft{std::move((*draft)->content), differs}, "", true);
  }
  return {};
}

// ---- The explorer ------------------------------------------------------------------

Result<void> App::browse(const fs::path& dir) {
  Result<fs::path> real = base::canonical_path(dir);
  if (!real) return std::move(real).error();

  std::error_code ec;
  fs::directory_iterator it(*real, ec);
  if (ec) return base::system_error(ec.value());

  // Built aside and swapped in at the end, so a failure changes nothing.
  std::vector<Entry> listed;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return base::system_error(ec.value());
    const fs::path raw_name = it->path().filename();
    std::string name = base::lossy_utf8(raw_name.native());
    if (!show_hidden && name.starts_with('.')) continue;
    fs::path entry_path = *real / raw_name;

    std::error_code dir_ec;
    const bool is_dir = fs::is_directory(entry_path, dir_ec);  // false when it cannot be told
    if (pending_pick && !is_dir) continue;

    const fs::file_status own = it->symlink_status(ec);
    if (ec) return base::system_error(ec.value());
    listed.push_back(Entry{std::move(name), std::move(entry_path), is_dir, fs::is_symlink(own)});
  }
  if (ec) return base::system_error(ec.value());

  // Directories first, then by Unicode-lower-cased name compared byte by byte;
  // stable, so equal keys keep the listing order.
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(listed.size());
  for (size_t i = 0; i < listed.size(); ++i) keys.emplace_back(base::to_lower(listed[i].name), i);
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    const bool a_dir = listed[a.second].is_dir;
    const bool b_dir = listed[b.second].is_dir;
    if (a_dir != b_dir) return a_dir;
    return a.first < b.first;  // char_traits<char> compares as unsigned bytes
  });
  std::vector<Entry> sorted;
  sorted.reserve(listed.size());
  for (const auto& key : keys) sorted.push_back(std::move(listed[key.second]));

  entries = std::move(sorted);
  explorer_dir = std::move(*real);
  selected = 0;
  screen = Screen::Explorer;
  return {};
}

// ---- Screens --------------------------------------------------------------------------

Result<void> App::go_home() {
  if (Result<void> flushed = flush_draft(); !flushed) return flushed;
  pending_pick.reset();
  Result<std::vector<storage::RecentFile>> rows = store.recent();
  if (!rows) return std::move(rows).error();
  recent = std::move(*rows);
  screen = Screen::Recent;
  filter.clear();
  selected = 0;
  return {};
}

Result<void> App::show_backups() {
  if (!document) return {};
  Result<std::vector<storage::Snapshot>> rows = store.snapshots(document->real_path);
  if (!rows) return std::move(rows).error();
  backups = std::move(*rows);
  selected = 0;
  screen = Screen::Backups;
  return {};
}

void App::reload_editor() {
  if (document) editor = ui::TextArea(document::editor_lines(document->work));
  editor_top = 0;
  editor_left = 0;
}

void App::open_prompt(std::string title, PromptKind kind, std::string_view initial, bool confirm) {
  prompt = Prompt{ui::TextArea::single_line(initial), std::move(title), std::move(kind), confirm};
  // The cursor waits after the given text: typing continues a prefilled path
  // ("/etc/app/") or value instead of landing in front of it.
  prompt->input.input(term::Key::named(term::KeyCode::End));
}

void App::set_status(std::string text) { status = std::move(text); }

namespace {

// After the check of a document opened while checking: the screen opening
// would have chosen, if the document is as opened and still on Source.
void land(App& app) {
  if (!app.landing_stamp || !app.document || app.document->check_pending()) return;
  if (app.document->stamp == *app.landing_stamp && app.screen == Screen::Source && !app.document->error) {
    app.screen = Screen::Structure;
  }
  app.landing_stamp.reset();
}

}  // namespace

bool App::poll_check() {
  if (!document) return false;
  const bool changed = document->poll_check();
  land(*this);
  return changed;
}

void App::settle_check() {
  if (!document) return;
  document->settle();
  land(*this);
}

Result<void> App::flush_draft() {
  if (!draft_dirty) return {};
  if (document) {
    if (Result<void> saved = store.save_draft(*document); !saved) return saved;
  }
  draft_dirty = false;
  return {};
}

}  // namespace tavrel::app
