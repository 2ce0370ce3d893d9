// The interactive end of the history import: the filter input shared by the
// ImportMode action and the preview's F2, and the import preview's key table,
// whose Enter stores the plan.
#include <algorithm>

#include "app/detail/actions.h"
#include "i18n/text.h"

namespace tavrel::app::detail {

namespace {

using term::KeyCode;

// Rows moved by PageUp and PageDown in the preview.
constexpr size_t kPreviewPage = 10;

Result<void> apply_plan(App& app) {
  const import::Plan& plan = *app.import_preview;
  if (plan.candidates.empty()) return {};
  // On failure the preview stays open: earlier candidates are stored, and
  // applying again reuses them.
  Result<import::ImportCounts> counts = plan.apply(app.store);
  if (!counts) return std::move(counts).error();
  app.import_preview.reset();
  app.import_selected = 0;

  if (Result<void> shown = app.show_backups(); !shown) return shown;
  // The recent rows carry backup counts, which just changed.
  Result<std::vector<storage::RecentFile>> recent = app.store.recent();
  if (!recent) return std::move(recent).error();
  app.recent = std::move(*recent);
  app.set_status(i18n::tr("Import complete: {} new versions, {} reused, {} skipped",
                          "匯入完成：新增 {} 個版本、沿用 {} 個、跳過 {} 個", counts->added, counts->reused,
                          counts->skipped));
  return {};
}

}  // namespace

void open_import_filter_prompt(App& app, const fs::path& dir, import::PatternMode mode, std::string_view text) {
  std::string title =
      mode == import::PatternMode::Glob
          ? i18n::tr("Filename filter (glob): * any characters, ? one character; e.g. config.yaml.*",
                     "檔名條件（glob）：* 多個字元、? 單一字元；例 config.yaml.*")
          : i18n::tr(R"(Filename filter (regex); e.g. ^config\.yaml\.(\d{{8}})$)",
                     R"(檔名條件（regex）；例 ^config\.yaml\.(\d{{8}})$)");
  app.open_prompt(std::move(title), prompt::ImportFilter{dir, mode}, text, false);
}

Result<void> handle_import_preview(App& app, const term::Key& key) {
  if (!app.import_preview) return {};
  const import::Plan& plan = *app.import_preview;
  const size_t rows = plan.candidates.size() + plan.skipped.size();
  const size_t last = rows == 0 ? 0 : rows - 1;
  size_t& selected = app.import_selected;

  switch (key.code) {
    case KeyCode::Enter:
      return apply_plan(app);
    case KeyCode::Esc:
      app.import_preview.reset();
      app.import_selected = 0;
      app.set_status(i18n::tr("Import cancelled", "已取消匯入"));
      return {};
    case KeyCode::F:
      if (key.number == 2) {
        // Copied out first: closing the preview destroys the plan.
        const fs::path dir = plan.dir;
        const import::PatternMode mode = plan.mode;
        const std::string pattern = plan.pattern;
        app.import_preview.reset();
        app.import_selected = 0;
        open_import_filter_prompt(app, dir, mode, pattern);
      }
      return {};
    case KeyCode::Up:
      selected = selected > 0 ? std::min(selected - 1, last) : 0;
      return {};
    case KeyCode::Down:
      selected = std::min(selected + 1, last);
      return {};
    case KeyCode::Home:
      selected = 0;
      return {};
    case KeyCode::End:
      selected = last;
      return {};
    case KeyCode::PageUp:
      selected = selected > kPreviewPage ? std::min(selected - kPreviewPage, last) : 0;
      return {};
    case KeyCode::PageDown:
      selected = std::min(selected + kPreviewPage, last);
      return {};
    default:
      if (key.is_ctrl(U'q')) {
        if (Result<void> flushed = app.flush_draft(); !flushed) return flushed;
        app.quit = true;
      }
      return {};
  }
}

}  // namespace tavrel::app::detail
