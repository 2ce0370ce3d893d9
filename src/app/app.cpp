// Placeholder until the application core lands.
#include "app/app.h"

namespace tavrel::app {

std::string_view screen_title(Screen) { return ""; }
void FoldSet::toggle(const std::string& id) { if (!ids_.erase(id)) ids_.insert(id); ++version_; }
void FoldSet::insert(const std::string& id) { ids_.insert(id); ++version_; }
void FoldSet::erase(const std::string& id) { ids_.erase(id); ++version_; }
void FoldSet::clear() { ids_.clear(); ++version_; }

Result<App> App::create(storage::Store store, const std::optional<fs::path>&, bool emoji) {
  App app(std::move(store));
  app.emoji = emoji;
  return app;
}
Result<void> App::open(const fs::path&) { return Error("not built yet"); }
Result<void> App::open_formatted(const fs::path&, formats::Format) { return Error("not built yet"); }
Result<void> App::browse(const fs::path&) { return Error("not built yet"); }
Result<void> App::handle(const term::Key&) { return Error("not built yet"); }
Result<void> App::flush_draft() { return {}; }
Result<void> App::go_home() { return {}; }
Result<void> App::show_backups() { return {}; }
void App::reload_editor() {}
void App::open_prompt(std::string title, PromptKind kind, std::string_view initial, bool confirm) {
  prompt = Prompt{ui::TextArea::single_line(initial), std::move(title), std::move(kind), confirm};
}
void App::set_status(std::string text) { status = std::move(text); }
std::vector<storage::RecentFile> App::recent_items() const { return recent; }
const std::vector<const formats::Field*>& App::visible_fields() { return visible_cache.rows; }
const std::unordered_set<std::string>& App::changed_fields() { return changed_fields_cache.ids; }
const std::vector<std::vector<diff::CharRange>>& App::changed_lines() { return changed_lines_cache.lines; }
const highlight::LineTokens& App::highlight() { return highlight_cache.tokens; }

}  // namespace tavrel::app
