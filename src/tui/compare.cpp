// The Compare body and the version picker overlay.
//
// The body is a two-line top bar (counter, mode, hunk strip) over either two
// panels side by side or one unified panel. Lines are built only for the rows
// that fill the panes, starting at the view's scroll row; folded stretches
// are skipped in one step each, and the in-line grapheme difference is
// computed only for the changed rows shown, only when the two texts are
// small enough, and within a time budget per frame.
//
// Order: row lines (prefix, in-line pieces), the walk over the rows with
// folding, the top bar, draw_compare, then draw_version_picker.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "diff/changed_spans.h"
#include "diff/engine.h"
#include "i18n/text.h"
#include "tui/detail/screens.h"
#include "tui/detail/view_text.h"
#include "tui/palette.h"
#include "ui/layout.h"
#include "ui/widgets.h"

namespace tavrel::tui::detail {

namespace {

namespace pal = palette;

// Hunks beyond this many get no symbol in the strip.
constexpr size_t kStripSymbols = 60;
// Rows this close to a hunk are never folded.
constexpr size_t kFoldContext = 3;
// How long one frame may spend on in-line differences. Rows under the byte
// cap are cheap when they differ a little, but a screen of 8 KiB lines that
// differ everywhere took seconds per frame, on every key. Once this is spent
// the remaining rows come back coarser (whole runs marked), never wrong.
constexpr std::chrono::milliseconds kInlineBudget{40};

const ui::Style kDeletedPiece = ui::Style{}.fg(pal::kAlert).bg(pal::kDeleted).bold().underlined();
const ui::Style kInsertedPiece = ui::Style{}.fg(pal::kGreen).bg(pal::kInserted).bold().underlined();
const ui::Style kDeletedWhole = ui::Style{}.fg(pal::kAlert).underlined();
const ui::Style kInsertedWhole = ui::Style{}.fg(pal::kGreen).underlined();

enum class Side { Left, Right };

// A piece of a changed line as shown: no line breaks, tabs expanded.
std::string shown_piece(std::string_view piece) {
  std::string out;
  out.reserve(piece.size());
  for (char ch : piece) {
    if (ch == '\r' || ch == '\n') continue;
    if (ch == '\t') {
      out.append(kTabColumns, ' ');
    } else {
      out += ch;
    }
  }
  return out;
}

// The text pieces of both sides of one row.
struct RowText {
  std::vector<ui::Span> left;
  std::vector<ui::Span> right;
};

// A side's whole line as one piece, cut to the columns that can be shown.
ui::Span whole_piece(std::string_view text, size_t columns, ui::Style style) {
  const std::string_view body = without_line_end(text);
  return ui::Span{expand_tabs(body.substr(0, prefix_for_columns(body, columns))), style};
}

// The texts of both sides of a row. `columns` is how far right anything can
// be seen (the horizontal offset plus the pane's width).
RowText row_text(const diff::Comparison& cmp, const diff::Row& row, size_t columns, diff::Budget& budget) {
  const std::string_view left = row.left ? cmp.left_lines[*row.left] : std::string_view();
  const std::string_view right = row.right ? cmp.right_lines[*row.right] : std::string_view();
  RowText out;
  if (!row.changed) {
    if (row.left) out.left.push_back(whole_piece(left, columns, pal::kDefault));
    if (row.right) out.right.push_back(whole_piece(right, columns, pal::kDefault));
    return out;
  }
  if (left.size() + right.size() > diff::kMaxClusterCompareBytes) {
    // The grapheme search has no time limit: lines this long are marked whole.
    if (row.left) out.left.push_back(whole_piece(left, columns, kDeletedWhole));
    if (row.right) out.right.push_back(whole_piece(right, columns, kInsertedWhole));
    return out;
  }
  const std::vector<std::string_view> lg = diff::graphemes(left);
  const std::vector<std::string_view> rg = diff::graphemes(right);
  // Graphemes are views into their line, so a run of them is one substring.
  auto run = [](std::string_view text, const std::vector<std::string_view>& items, size_t from, size_t to) {
    if (from >= to) return std::string_view();
    const size_t start = static_cast<size_t>(items[from].data() - text.data());
    const size_t end = static_cast<size_t>(items[to - 1].data() + items[to - 1].size() - text.data());
    return text.substr(start, end - start);
  };
  auto add = [](std::vector<ui::Span>& spans, std::string_view piece, ui::Style style) {
    std::string shown = shown_piece(piece);
    if (!shown.empty()) spans.push_back(ui::Span{std::move(shown), style});
  };
  for (const diff::Op& op : diff::diff(lg, rg, budget)) {
    const std::string_view old_run = run(left, lg, op.old_start, op.old_end);
    const std::string_view new_run = run(right, rg, op.new_start, op.new_end);
    if (op.kind == diff::OpKind::Equal) {
      add(out.left, old_run, pal::kDefault);
      add(out.right, new_run, pal::kDefault);
    } else {
      add(out.left, old_run, kDeletedPiece);
      add(out.right, new_run, kInsertedPiece);
    }
  }
  return out;
}

// One side of one row: "{marker}{number} {sign} ", the text, and " ⏎∅" when
// the side's line has no final line feed.
ui::Line row_line(const diff::Comparison& cmp, const diff::Row& row, Side side, bool current,
                  std::vector<ui::Span> text) {
  const std::optional<uint32_t> index = side == Side::Left ? row.left : row.right;
  const std::string number = index ? fmt::format("{:>5}", *index + 1) : std::string(5, ' ');
  const char* sign = !row.changed ? " " : side == Side::Left ? "−" : "+";
  ui::Line line;
  line.spans.push_back(ui::Span{fmt::format("{}{} {} ", current ? "▶" : " ", number, sign),
                                ui::Style{}.fg(current ? pal::kWarm : pal::kMuted)});
  for (ui::Span& span : text) line.spans.push_back(std::move(span));
  if (index) {
    const std::string_view raw = side == Side::Left ? cmp.left_lines[*index] : cmp.right_lines[*index];
    if (raw.empty() || raw.back() != '\n') line.spans.push_back(ui::Span{" ⏎∅", ui::Style{}.fg(pal::kWarm)});
  }
  line.style = ui::Style{}.bg(current ? pal::kRaised : pal::kBackground);
  return line;
}

// The last row of hunk h (its first row plus the larger side's line count, less one).
size_t last_row_of(const diff::Hunk& h) {
  const size_t lines = std::max(h.left_last - h.left_first, h.right_last - h.right_first);
  return h.first_row + (lines == 0 ? 0 : lines - 1);
}

// Where the run of folded rows that starts at row r ends (r itself when r is
// shown). A row is folded when it lies more than kFoldContext rows away from
// every hunk; changed rows lie inside their hunk, so they are never folded.
size_t fold_end(const diff::Comparison& cmp, size_t r) {
  // The first hunk whose neighbourhood does not end above r.
  const auto it = std::partition_point(cmp.hunks.begin(), cmp.hunks.end(), [r](const diff::Hunk& h) {
    return last_row_of(h) + kFoldContext < r;
  });
  if (it == cmp.hunks.end()) return cmp.rows.size();
  const size_t near_from = it->first_row > kFoldContext ? it->first_row - kFoldContext : 0;
  return std::max(r, std::min(near_from, cmp.rows.size()));
}

// The lines of the panes, built from the scroll row down.
struct PaneLines {
  std::vector<ui::Line> left;
  std::vector<ui::Line> right;
  std::vector<ui::Line> unified;
};

ui::Line fold_line(size_t count) {
  return ui::Line(i18n::tr("  ⋯ {} identical lines ⋯", "  ⋯ {} 行相同 ⋯", count), ui::Style{}.fg(pal::kMuted));
}

// Builds the lines until the list the layout shows holds `rows` lines or the
// rows run out. Only that list decides: in side-by-side mode the unified
// list (two lines for a changed pair) would stop the walk with the panes
// half empty.
PaneLines build_lines(const app::CompareView& view, bool unified, size_t rows, size_t columns) {
  const diff::Comparison& cmp = view.comparison;
  PaneLines out;
  const std::vector<ui::Line>& measured = unified ? out.unified : out.left;
  auto add_to_all = [&](const ui::Line& line) {
    if (unified) {
      out.unified.push_back(line);
    } else {
      out.left.push_back(line);
      out.right.push_back(line);
    }
  };
  diff::Budget budget = diff::Budget::after(kInlineBudget);
  size_t r = std::min(view.scroll, cmp.rows.size());
  while (r < cmp.rows.size() && measured.size() < rows) {
    if (view.fold_equal) {
      const size_t next = fold_end(cmp, r);
      if (next > r) {
        // A folded stretch at the very end is announced too, so that the
        // view does not simply look cut off.
        add_to_all(fold_line(next - r));
        r = next;
        continue;
      }
    }
    const diff::Row& row = cmp.rows[r];
    const bool current = row.hunk && *row.hunk == view.selected_hunk;
    RowText text = row_text(cmp, row, columns, budget);
    if (unified) {
      if (!row.changed || row.left) {
        out.unified.push_back(row_line(cmp, row, Side::Left, current, std::move(text.left)));
      }
      if (row.changed && row.right) {
        out.unified.push_back(row_line(cmp, row, Side::Right, current, std::move(text.right)));
      }
    } else {
      out.left.push_back(row_line(cmp, row, Side::Left, current, std::move(text.left)));
      out.right.push_back(row_line(cmp, row, Side::Right, current, std::move(text.right)));
    }
    ++r;
  }
  if (cmp.rows.empty() && cmp.hunks.empty()) {
    add_to_all(ui::Line(i18n::tr("(empty file)", "（空檔案）"), pal::kDefault));
  }
  return out;
}

// Draws lines into a panel's inside, shifted left by `hscroll` columns. A
// line whose own background is raised (a current hunk row) fills its whole row.
void draw_lines(ui::Buffer& buffer, ui::Rect inside, const std::vector<ui::Line>& lines, int hscroll) {
  for (size_t i = 0; i < lines.size() && static_cast<int>(i) < inside.height; ++i) {
    const int y = inside.y + static_cast<int>(i);
    if (lines[i].style.background == pal::kRaised) {
      buffer.set_style(ui::Rect(inside.x, y, inside.width, 1), ui::Style{}.bg(pal::kRaised));
    }
    ui::draw_line(buffer, inside.x, y, lines[i], inside.width, hscroll);
  }
}

void draw_top_bar(ui::Buffer& buffer, ui::Rect area, const app::CompareView& view) {
  const size_t hunks = view.comparison.hunks.size();
  ui::Line counter;
  counter.spans.push_back(ui::Span{
      i18n::tr(" Difference {}/{}  ", " 差異 {}/{}  ", hunks == 0 ? 0 : view.selected_hunk + 1, hunks),
      ui::Style{}.fg(pal::kWarm)});
  const std::string fold = view.fold_equal ? i18n::tr("equal lines folded", "相同行已摺疊")
                                           : i18n::tr("full content", "完整內容");
  const std::string identical = hunks == 0 ? i18n::tr("✓ identical", "✓ 內容相同") : std::string();
  counter.spans.push_back(
      ui::Span{i18n::tr("right → left  {}  {}", "右側 → 左側  {}  {}", fold, identical), pal::kDefault});

  ui::Line strip;
  for (size_t h = 0; h < std::min(hunks, kStripSymbols); ++h) {
    if (h == view.selected_hunk) {
      strip.spans.push_back(ui::Span{"▣", ui::Style{}.fg(pal::kWarm)});
    } else {
      strip.spans.push_back(ui::Span{"▪", ui::Style{}.fg(pal::kAccent)});
    }
  }
  if (area.height > 0) ui::draw_line(buffer, area.x, area.y, counter, area.width);
  if (area.height > 1) ui::draw_line(buffer, area.x, area.y + 1, strip, area.width);
}

}  // namespace

void draw_compare(ui::Buffer& buffer, ui::Rect body, app::App& app) {
  if (!app.compare) return;
  const app::CompareView& view = *app.compare;
  const std::vector<ui::Rect> parts = ui::split_vertical(body, {ui::Constraint::length(2), ui::Constraint::min(3)});
  draw_top_bar(buffer, parts[0], view);
  const ui::Rect panes = parts[1];
  const bool unified = body.width < 96 || view.unified;
  const int hscroll = view.hscroll;

  if (unified) {
    const ui::Rect inside = draw_standard_panel(
        buffer, panes,
        i18n::tr(" Unified · −current / +{} ", " 統一比對 · −目前 / +{} ", view.right_label));
    const size_t columns = static_cast<size_t>(hscroll) + static_cast<size_t>(inside.width);
    const PaneLines lines = build_lines(view, true, static_cast<size_t>(inside.height), columns);
    draw_lines(buffer, inside, lines.unified, hscroll);
    return;
  }

  const std::vector<ui::Rect> halves = ui::split_horizontal(panes, {ui::Constraint::min(0), ui::Constraint::min(0)});
  const std::string side = view.left_is_disk ? i18n::tr("disk baseline", "磁碟基準")
                                             : i18n::tr("working copy", "工作內容");
  const bool unsaved = !view.left_is_disk && app.document && app.document->unsaved();
  const std::string mark = unsaved ? i18n::tr(" ● unsaved", " ● 未儲存") : std::string();
  const ui::Rect left = draw_standard_panel(buffer, halves[0], i18n::tr(" Current {}{} ", " 目前{}{} ", side, mark));
  const ui::Rect right =
      draw_standard_panel(buffer, halves[1], i18n::tr(" {} · read only ", " {} · 唯讀 ", view.right_label));
  const size_t columns = static_cast<size_t>(hscroll) + static_cast<size_t>(std::max(left.width, right.width));
  const size_t rows = static_cast<size_t>(std::max(left.height, right.height));
  const PaneLines lines = build_lines(view, false, rows, columns);
  draw_lines(buffer, left, lines.left, hscroll);
  draw_lines(buffer, right, lines.right, hscroll);
}

void draw_version_picker(ui::Buffer& buffer, ui::Rect frame, app::App& app) {
  if (!app.version_picker) return;
  const app::VersionPicker& picker = *app.version_picker;
  const int width = std::min(std::max(frame.width - 4, 0), 110);
  const int height = std::min(std::max(frame.height - 4, 0), 22);
  const ui::Rect area(frame.x + (frame.width - width) / 2, frame.y + (frame.height - height) / 2, width, height);
  buffer.clear(area, pal::kDefault.bg(pal::kBackground));
  const std::vector<ui::Rect> parts = ui::split_vertical(area, {ui::Constraint::min(3), ui::Constraint::length(3)});

  std::vector<ui::ListItem> items;
  items.reserve(picker.rows.size() + 1);
  items.emplace_back(std::vector<ui::Line>{
      ui::Line(i18n::tr("Disk baseline", "磁碟基準"), ui::Style{}.fg(pal::kAccent)),
      ui::Line(i18n::tr("Disk content from opening or reloading the file", "開啟或重新載入時的磁碟內容"),
               pal::kDefault)});
  for (const storage::Snapshot& snapshot : picker.rows) {
    items.emplace_back(std::vector<ui::Line>{
        ui::Line(fmt::format("{}  {}", snapshot.created, snapshot.reason), ui::Style{}.fg(pal::kAccent)),
        ui::Line(fmt::format("{}  ·  {} bytes  ·  {}", snapshot.id, snapshot.size,
                             storage::backend_name(snapshot.backend)),
                 ui::Style{}.fg(pal::kMuted))});
  }
  draw_standard_list(buffer, parts[0],
                     i18n::tr(" Choose comparison version · {} backups ", " 選擇比對版本 · {} 個歷史版本 ",
                              picker.rows.size()),
                     std::move(items), picker.selected);

  ui::Paragraph help;
  help.wrap = true;
  help.style = ui::Style{}.fg(pal::kAccent).bg(pal::kRaised);
  help.lines.emplace_back(picker.rows.empty()
                              ? i18n::tr("No backup history yet; the disk baseline is available.",
                                         "尚無歷史版本，可先比對磁碟基準。")
                              : i18n::tr("The selected version is shown on the right, read-only.",
                                         "所選版本作為右側唯讀內容。"));
  help.lines.emplace_back(i18n::tr("↑↓ select  PgUp/PgDn page  Enter compare  Esc cancel",
                                   "↑↓ 選擇  PgUp/PgDn 翻頁  Enter 比對  Esc 取消"));
  ui::draw_paragraph(buffer, parts[1], help);
}

}  // namespace tavrel::tui::detail
