// One frame of the interactive mode: the screen paint, the size warning, the
// five bands (header, context line, body, status line, key-hint footer), the
// body of the current screen, and the overlays in the order that lets a later
// one cover an earlier one; then the prompt dialog itself.
#include <algorithm>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "i18n/text.h"
#include "tui/detail/presentation.h"
#include "tui/detail/screens.h"
#include "tui/palette.h"
#include "tui/tui.h"
#include "ui/layout.h"
#include "ui/text.h"
#include "ui/widgets.h"

namespace tavrel::tui {

namespace {

using app::Screen;

// Below this the bands do not fit; only the size warning is drawn.
constexpr int kMinWidth = 60;
// The warning text below spells out 60 × 14, so it has to change together with these two limits.
// The five bands take at least 13 rows, and the 8-row prompt dialog also fits in a frame that
// passes this check.
constexpr int kMinHeight = 14;

// Subtraction that stops at zero, for overlay sizes on small frames.
int less(int value, int amount) { return value > amount ? value - amount : 0; }

// Fills the whole frame with a standard panel and a wrapped paragraph. draw calls it instead of
// the bands and overlays, so a frame that is too small shows nothing else.
void draw_size_warning(ui::Buffer& frame, ui::Rect area) {
  const ui::Rect inner = detail::draw_standard_panel(frame, area, " Resize terminal ");
  ui::Paragraph text;
  text.wrap = true;
  text.lines = {
      ui::Line("Tavrel"),
      ui::Line(i18n::tr("Terminal window is too small. Enlarge it to at least 60 × 14; side-by-side compare wants "
                        "120 × 32.",
                        "終端機視窗過小。請放大至至少 60 × 14；左右比對建議 120 × 32。")),
      ui::Line(i18n::tr("Ctrl+Q quits (the draft is kept)", "Ctrl+Q 離開（草稿會保留）")),
  };
  ui::draw_paragraph(frame, inner, text);
}

// The first row of the band holds the badge, the current screen's title and the version with the
// supported formats. The second row holds a horizontal rule, drawn only when the band is at least
// two rows high.
void draw_header(ui::Buffer& frame, ui::Rect band, const app::App& app) {
  const ui::Line title({
      ui::Span{" TAVREL ", palette::kBadge},
      ui::Span{fmt::format("  {}  ", app::screen_title(app.screen)), palette::kHeading},
      ui::Span{std::string(detail::kVersionText) + " · YAML JSON XML INI", palette::kMutedText},
  });
  ui::draw_line(frame, band.x, band.y, title, band.width);
  if (band.height < 2) return;
  std::string rule;
  // Each "─" is several bytes but one column, so the string grows by band.width glyphs. set_string
  // also limits the output to band.width columns.
  for (int i = 0; i < band.width; ++i) rule += "─";
  frame.set_string(band.x, band.y + 1, rule, palette::kRule, band.width);
}

// Recent, Explorer and About show text of their own even when a document is open. Every other
// screen describes the open document, or shows a general line when none is open.
std::string context_text(const app::App& app) {
  switch (app.screen) {
    case Screen::Recent:
      return i18n::tr(" Recently opened files · original paths and backup versions are remembered",
                      " 最近開啟的檔案 · 自動記住原路徑與備份版本");
    case Screen::Explorer: {
      // In pick mode the line is labelled as a directory choice rather than a path, matching the
      // F2 hint that footer_text shows for that mode.
      const std::string label = app.pending_pick ? i18n::tr("PICK", "選擇目錄") : i18n::tr("PATH", "路徑");
      return fmt::format(" {}  {}", label, base::lossy_utf8(app.explorer_dir.string()));
    }
    case Screen::About:
      return i18n::tr(" About Tavrel", " 關於 Tavrel");
    default:
      break;
  }
  if (!app.document) {
    return i18n::tr(" Manage configuration files, backups and diffs from the keyboard", " 以鍵盤管理設定檔、備份及差異");
  }
  const document::Document& doc = *app.document;
  // Shows the format name, the path as lossy UTF-8 and whether the document has unsaved changes.
  const std::string state = !doc.unsaved() ? i18n::tr("✓ Saved", "✓ 已儲存") : i18n::tr("● Unsaved", "● 未儲存");
  return fmt::format(" {}  {}  {}", doc.format.name(), base::lossy_utf8(doc.path.string()), state);
}

// Returns one key-hint line per screen. The strings must follow the keys that App::handle actually
// binds on each screen. A screen value that no case matches gets an empty footer.
std::string footer_text(const app::App& app) {
  switch (app.screen) {
    case Screen::Recent:
      return i18n::tr(
          "F1 help  F2 browse  F3 type a path  / search  Enter open  Del remove  Ctrl+P settings  Ctrl+H about  "
          "Ctrl+Q quit",
          "F1 說明  F2 瀏覽檔案  F3 打路徑  / 搜尋  Enter 開啟  Del 移除  Ctrl+P 設定  Ctrl+H 關於  Ctrl+Q 離開");
    case Screen::Explorer:
      // With a pending pick, F2 accepts the current directory and Esc cancels the pick; otherwise
      // Enter opens a file and Esc goes home.
      if (app.pending_pick) {
        return i18n::tr(
            "↑↓ select  ← up  → enter  F2 use this directory  F3 type a path  h show hidden  Esc cancel",
            "↑↓ 選  ← 上一層  → 進去  F2 就選這個目錄  F3 打路徑  h 顯示隱藏檔  Esc 取消");
      }
      return i18n::tr("↑↓ select  ← up  → enter  Enter open  F3 type a path  h show hidden  Esc home",
                      "↑↓ 選  ← 上一層  → 進去  Enter 開啟  F3 打路徑  h 顯示隱藏檔  Esc 回首頁");
    case Screen::Structure:
      return i18n::tr(
          "↑↓ select  ←→ fold / unfold  Enter edit  v reveal  + / - expand / collapse all  F3 search  F5 source  "
          "Ctrl+L tidy  Ctrl+Z undo  F4 compare  F6 backups  F9 save",
          "↑↓ 選  ←→ 收合展開  Enter 改這一欄  v 顯示遮住的值  + / - 全開全收  F3 搜尋  F5 原始碼  Ctrl+L 排版  "
          "Ctrl+Z 復原  F4 比對  F6 備份  F9 存檔");
    case Screen::Source:
      return i18n::tr(
          "Just type  Ctrl+L tidy  Ctrl+Z undo  Ctrl+Y redo  F3 search  F4 compare  F6 backups  F9 save  F2 check "
          "syntax and go back  Esc back",
          "直接打字  Ctrl+L 排版  Ctrl+Z 復原  Ctrl+Y 重做  F3 搜尋  F4 比對  F6 備份  F9 存檔  F2 檢查語法並回結構  "
          "Esc 回結構");
    case Screen::Compare:
      return i18n::tr(
          "⇧←→ version  ⇧↑↓ prev / next  F7 copy right side  F2 pick a version  F4 side / unified  w disk or "
          "working  r reload  g jump  = fold equal  F9 save  Esc back",
          "⇧←→ 換版本  ⇧↑↓ 上下一處  F7 把右邊搬過來  F2 選版本  F4 並排／整合  w 比磁碟或工作  r 重讀磁碟  g 跳號  "
          "= 收合相同  F9 存檔  Esc 返回");
    case Screen::Backups:
      return i18n::tr(
          "↑↓ select  Enter compare  F8 load into the working copy  F7 back up  F2 import old files  F10 export  Esc "
          "back",
          "↑↓ 選  Enter 比對  F8 載回工作區  F7 先備份  F2 匯入舊檔  F10 匯出  Esc 返回");
    case Screen::Settings:
      return i18n::tr("↑↓ select  Enter toggle  b where backups go  l language  p backup directory  a about  Esc back",
                      "↑↓ 選  Enter 切換  b 備份放哪  l 語言  p 備份目錄  a 關於  Esc 返回");
    case Screen::Help:
      return i18n::tr("Esc back  Ctrl+Q quit  if a function key does nothing, use Alt+1…9 / Alt+0 = F10",
                      "Esc 返回  Ctrl+Q 離開  功能鍵沒反應就按 Alt+1…9 / Alt+0 = F10");
    case Screen::About:
      return i18n::tr("↑↓ / PgUp / PgDn scroll  Home / End top / bottom  Enter or Esc back",
                      "↑↓ / PgUp / PgDn 捲動  Home / End 頭尾  Enter 或 Esc 返回");
  }
  return {};
}

// Sends the body band to the drawing function of the current screen, each defined in its own file
// as listed in screens.h. Overlays are not drawn here.
void draw_body(ui::Buffer& frame, ui::Rect body, app::App& app) {
  switch (app.screen) {
    case Screen::Recent: detail::draw_recent(frame, body, app); return;
    case Screen::Explorer: detail::draw_explorer(frame, body, app); return;
    case Screen::Structure: detail::draw_structure(frame, body, app); return;
    case Screen::Source: detail::draw_source(frame, body, app); return;
    case Screen::Compare: detail::draw_compare(frame, body, app); return;
    case Screen::Backups: detail::draw_backups(frame, body, app); return;
    case Screen::Settings: detail::draw_settings(frame, body, app); return;
    case Screen::Help: detail::draw_help(frame, body, app); return;
    case Screen::About: detail::draw_about(frame, body, app); return;
  }
}

// There are three cases, in order: a pending structure check, then a document error, then the
// plain status. The app's status text is appended in every case, after " | " in the first two.
// Because the paragraph wraps, a long message uses both rows of the band.
void draw_status(ui::Buffer& frame, ui::Rect band, const app::App& app) {
  ui::Paragraph status;
  status.wrap = true;
  if (app.document && app.document->check_pending()) {
    // The error shown would be that of an older text: say the check is under way instead.
    status.lines = {ui::Line(fmt::format(" {}  |  {}", i18n::tr("Checking the structure…", "正在檢查結構…"), app.status),
                             palette::kWarmText)};
  } else if (app.document && app.document->error) {
    status.lines = {ui::Line(fmt::format(" ! {}  |  {}", *app.document->error, app.status), palette::kAlertText)};
  } else {
    status.lines = {ui::Line(" " + app.status, palette::kWarmText)};
  }
  ui::draw_paragraph(frame, band, status);
}

// The hint line wraps over the band's two rows, so a long hint set such as Compare's can take its
// second row.
void draw_footer(ui::Buffer& frame, ui::Rect band, const app::App& app) {
  ui::Paragraph footer;
  footer.wrap = true;
  footer.style = palette::kFooter;
  footer.lines = {ui::Line(footer_text(app))};
  ui::draw_paragraph(frame, band, footer);
}

}  // namespace

namespace detail {

// The dialog is centred and fixed at 8 rows. Its width is the frame width less 8, capped at 100.
// For a 120 × 30 frame the width is 100, x is (120 − 100) / 2 = 10 and y is (30 − 8) / 2 = 11.
// less keeps both sizes at zero or above on small frames.
void draw_prompt(ui::Buffer& buffer, ui::Rect frame, app::App& app) {
  if (!app.prompt) return;
  const app::Prompt& prompt = *app.prompt;
  const int width = std::min(less(frame.width, 8), 100);
  // Frames lower than 8 rows never get here: they show the size warning.
  const ui::Rect dialog(frame.x + (frame.width - width) / 2, frame.y + less(frame.height, 8) / 2, width, 8);
  // Clearing first blanks whatever the body or an earlier overlay drew under the dialog.
  buffer.clear(dialog, palette::kScreen);
  ui::Panel panel;
  panel.title = i18n::tr(" Confirm ", " 確認操作 ");
  panel.style = palette::kScreen;
  panel.border_style = palette::kDialogBorder;
  panel.title_style = palette::kDefault;
  ui::draw_panel(buffer, dialog, panel);
  // Two columns of margin on each side need a width of at least 4. A narrower dialog keeps only
  // its border.
  if (dialog.width < 4) return;

  // Six inner rows are split as follows: three for the wrapped title, one for the key line or the
  // input, and the rest for the hint.
  const ui::Rect contents(dialog.x + 2, dialog.y + 1, dialog.width - 4, 6);
  const std::vector<ui::Rect> rows =
      ui::split_vertical(contents, {ui::Constraint::length(3), ui::Constraint::length(1), ui::Constraint::min(1)});

  ui::Paragraph title;
  title.wrap = true;
  title.lines = {ui::Line(prompt.title, palette::kWarmText)};
  ui::draw_paragraph(buffer, rows[0], title);

  // A yes/no confirmation shows only its key line and no input field.
  if (prompt.confirm) {
    ui::draw_line(buffer, rows[1].x, rows[1].y,
                  ui::Line(i18n::tr("[y] confirm    [n / Esc] cancel", "[y] 確認    [n / Esc] 取消"), palette::kAccentText),
                  rows[1].width);
    return;
  }
  // Text prompts draw the editable input with its cursor and selection. Pasted text reaches it
  // with line breaks turned into spaces.
  ui::draw_text_area(buffer, rows[1], prompt.input, palette::kInput, palette::kInputCursor, palette::kInputSelection);
  ui::draw_line(buffer, rows[2].x, rows[2].y,
                ui::Line(i18n::tr("Enter apply   Esc cancel", "Enter 套用   Esc 取消"), palette::kMutedText),
                rows[2].width);
}

}  // namespace detail

// The entry point for one frame. It polls the background check, paints the screen colour over
// everything, then lays out the bands and the overlays.
void draw(ui::Buffer& frame, app::App& app) {
  // Every loop turn draws, so a background check that ended shows within one
  // turn; when none is running this costs nothing.
  app.poll_check();
  const ui::Rect area = frame.area();
  frame.clear(area, palette::kScreen);
  // Below the minimum size only the warning is drawn, so neither the prompt nor the picker can
  // appear.
  if (area.width < kMinWidth || area.height < kMinHeight) {
    draw_size_warning(frame, area);
    return;
  }
  // The band heights are header 2, context 2, body at least 5, status 2 and footer 2. The body
  // takes whatever rows remain.
  const std::vector<ui::Rect> bands =
      ui::split_vertical(area, {ui::Constraint::length(2), ui::Constraint::length(2), ui::Constraint::min(5),
                                ui::Constraint::length(2), ui::Constraint::length(2)});
  draw_header(frame, bands[0], app);
  ui::draw_line(frame, bands[1].x, bands[1].y, ui::Line(context_text(app), palette::kWarmText), bands[1].width);
  draw_body(frame, bands[2], app);
  draw_status(frame, bands[3], app);
  draw_footer(frame, bands[4], app);

  // Overlays are drawn after the bands and in this order, so each later one covers an earlier one.
  // A confirmation prompt therefore always stays on top of the picker and the import preview.
  if (app.version_picker) detail::draw_version_picker(frame, area, app);
  if (app.import_preview) detail::draw_import_preview(frame, area, app);
  if (app.prompt) detail::draw_prompt(frame, area, app);
}

}  // namespace tavrel::tui
