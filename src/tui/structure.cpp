// The Structure body: the document's visible fields as an indented tree in
// one panel. Rows are built only for the window of the list that fits the
// panel, so a 300,000-field tree costs no more per frame than a small one.
//
// Order: the row pieces (label, value, markers), then draw_structure.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "i18n/text.h"
#include "tui/detail/screens.h"
#include "tui/detail/view_text.h"
#include "tui/palette.h"
#include "ui/widgets.h"

namespace tavrel::tui::detail {

namespace {

namespace pal = palette;

constexpr std::string_view kBullets = "••••••••";
constexpr std::string_view kLineBreak = " ↵ ";

// The part of `text` that can reach a row `columns` wide. A value may be
// megabytes long; only its start is ever visible.
std::string_view visible_part(std::string_view text, size_t columns) {
  return text.substr(0, prefix_for_columns(text, columns));
}

std::string with_line_breaks_shown(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '\n') {
      out += kLineBreak;
    } else {
      out += c;
    }
  }
  return out;
}

ui::Style value_style(const formats::FieldRef& field, bool changed, bool masked) {
  using formats::Kind;
  if (changed) return pal::kChanged;
  if (field.container() || masked) return ui::Style{}.fg(pal::kMuted);
  switch (field.kind()) {
    case Kind::Null:
    case Kind::Boolean: return ui::Style{}.fg(pal::kViolet);
    case Kind::Alias: return ui::Style{}.fg(pal::kWarm);
    case Kind::Number: return ui::Style{}.fg(pal::kOrange);
    default: return ui::Style{}.fg(pal::kGreen);
  }
}

// One row of the tree: "{indent}{marker} {label}", "  {value}", then the
// change and source-mode markers. `columns` bounds the text taken from the
// label and the value.
ui::Line field_line(const app::App& app, const formats::FieldRef& field,
                    const std::unordered_set<std::string>& changed_ids, size_t columns) {
  const std::string id = field.id();
  const bool changed = changed_ids.count(id) != 0;
  const bool container = field.container();

  std::string head(field.depth() > 1 ? 2 * (field.depth() - 1) : 0, ' ');
  if (container) {
    head += app.collapsed.contains(id) ? "▸" : "▾";
  } else {
    head += "·";
  }
  head += ' ';
  head += visible_part(field.label(), columns);

  const bool masked = !container && field.sensitive() && !app.reveal_sensitive;
  std::string value = "  ";
  if (container) {
    value += ' ';
    value += formats::kind_name(field.kind());
  } else if (masked) {
    value += kBullets;
  } else {
    value += with_line_breaks_shown(visible_part(field.value(), columns));
  }

  ui::Line line;
  line.spans.push_back(ui::Span{std::move(head), ui::Style{}.fg(container ? pal::kAccent : pal::kWhite)});
  line.spans.push_back(ui::Span{std::move(value), value_style(field, changed, masked)});
  if (changed) {
    line.spans.push_back(ui::Span{i18n::tr("  ● modified", "  ● 已修改"), ui::Style{}.fg(pal::kWarm)});
  }
  if (!container && !field.editable()) {
    line.spans.push_back(ui::Span{i18n::tr("  [source mode]", "  [原始碼編輯]"), ui::Style{}.fg(pal::kMuted)});
  }
  return line;
}

std::string structure_title(const app::App& app) {
  const bool broken = app.document && app.document->error;
  std::string title = broken ? i18n::tr("Last valid structure (syntax error right now)", "最後有效結構（目前語法錯誤）")
                             : i18n::tr("Configuration structure", "設定結構");
  if (app.document && app.document->check_pending()) title += i18n::tr(" · checking the structure…", " · 正在檢查結構…");
  if (!app.filter.empty()) title += i18n::tr(" · search {}", " · 搜尋 {}", app.filter);
  return " " + title + " ";
}

}  // namespace

void draw_structure(ui::Buffer& buffer, ui::Rect body, app::App& app) {
  const std::vector<formats::FieldRef>& fields = app.visible_fields();
  app.field_selected = fields.empty() ? 0 : std::min(app.field_selected, fields.size() - 1);

  const ui::Rect inside = draw_standard_panel(buffer, body, structure_title(app));
  if (fields.empty() || inside.empty()) return;

  // Every row is one line high, so the list's scroll rule reduces to this:
  // the selection sits on the last row once it is past the first page.
  const size_t height = static_cast<size_t>(inside.height);
  const size_t selected = app.field_selected;
  const size_t first = selected >= height ? selected - height + 1 : 0;
  const size_t end = std::min(fields.size(), first + height);

  const std::unordered_set<std::string>& changed_ids = app.changed_fields();
  const size_t columns = static_cast<size_t>(inside.width);
  ui::List list;
  list.items.reserve(end - first);
  for (size_t i = first; i < end; ++i) {
    list.items.emplace_back(field_line(app, fields[i], changed_ids, columns));
  }
  // The selected row keeps its pieces' colours (a change stays visible on
  // it): the bar goes under the text, and the highlight adds only bold.
  list.items[selected - first].style = ui::Style{}.bg(pal::kSelectionBar);
  list.selected = selected - first;
  list.highlight_style = ui::Style{}.bold();
  ui::draw_list(buffer, inside, list);
}

}  // namespace tavrel::tui::detail
