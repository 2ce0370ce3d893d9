// The bodies of the two information screens: Help (the credit panel; the key
// reference is each screen's footer) and About (24 lines wrapped by grapheme
// clusters and scrolled, the scroll limited to the text on every frame).
#include <algorithm>
#include <string>
#include <vector>

#include "i18n/text.h"
#include "tui/detail/presentation.h"
#include "tui/detail/screens.h"
#include "tui/palette.h"
#include "ui/text.h"
#include "ui/widgets.h"

namespace tavrel::tui::detail {

namespace {

// The About panel's largest width; on a narrower body it uses the full width.
constexpr int kAboutWidth = 108;

// "{icon}{label}  " in green bold, then the description in the default style.
ui::Line feature(bool emoji, std::string_view icon, const std::string& label, const std::string& description) {
  // Without emoji the icon is dropped completely, so the label starts at the line's first column.
  std::string head = emoji ? std::string(icon) : std::string();
  head += label + "  ";
  return ui::Line({ui::Span{std::move(head), palette::kValue}, ui::Span{description, {}}});
}

std::vector<ui::Line> about_lines(bool emoji) {
  using i18n::tr;
  // The title icon brings its own two spaces, so without emoji the title is not indented.
  const std::string title_icon = emoji ? "🛠️  " : "";
  // Only content: draw_about wraps these lines to the panel's width and scrolls the result, so
  // adding or removing a line changes the scroll limit.
  return {
      ui::Line(""),
      ui::Line(title_icon + tr("Tavrel configuration file editor", "Tavrel 設定檔編輯器"), palette::kHeading),
      ui::Line(std::string(kVersionText)),
      ui::Line(tr("Edit, back up and compare configuration files in your terminal", "在終端機裡，輕鬆編輯、備份與比對設定檔")),
      ui::Line("Tavrel developers", palette::kMutedText),
      ui::Line(""),
      ui::Line(tr("Tavrel supports YAML, JSON, XML and INI. Edit structured fields or source text, keep version "
                  "history, compare changes and merge selected differences into your working copy. Use it in a local "
                  "terminal or over SSH.",
                  "Tavrel 支援 YAML、JSON、XML 與 INI，讓你用結構或原始碼編輯設定，保留歷史版本、查看差異，"
                  "再將需要的變更合併到工作內容。適合本機 Terminal，也能透過 SSH 使用。")),
      ui::Line(""),
      ui::Line(tr("Features", "主要功能"), palette::kHeading),
      feature(emoji, "📝 ", tr("Editing", "編輯"),
              tr("Structured and source editing, syntax highlighting and change markers",
                 "結構與原始碼雙模式，支援語法著色與變更標記")),
      feature(emoji, "🕘 ", tr("History", "版本"),
              tr("Automatic and manual backups, plus import of existing versions", "自動與手動備份，也能匯入既有歷史檔案")),
      feature(emoji, "🔍 ", tr("Compare", "比對"),
              tr("Side-by-side or unified diffs, version switching and difference navigation",
                 "左右或統一顯示，快速切換歷史版本與定位差異")),
      feature(emoji, "🔀 ", tr("Merge", "合併"),
              tr("Apply individual changes, undo, redo and preview before saving", "逐區塊套用，支援復原、重做與儲存前預覽")),
      ui::Line(""),
      ui::Line(tr("Data and requirements", "資料與需求"), palette::kHeading),
      feature(emoji, "💾 ", tr("Storage", "儲存"),
              tr("Local drafts and backups, with SQLite or directory storage", "草稿與備份存於本機，可選 SQLite 或目錄備份")),
      feature(emoji, "🛡️ ", tr("Protection", "保護"),
              tr("Validate syntax and the disk version, then back up before writing", "存檔前驗證語法與磁碟版本，備份後再寫入")),
      feature(emoji, "⚡ ", tr("Native", "輕量"),
              tr("One native executable; no separate runtime or SQLite installation needed",
                 "單一原生執行檔，不需另外安裝執行環境或 SQLite")),
      feature(emoji, "💻 ", tr("Platforms", "平台"),
              tr("macOS, Linux and Windows; terminal at least 60 × 14", "macOS、Linux、Windows；終端機至少 60 × 14")),
      ui::Line(tr("120 × 32 recommended for side-by-side comparison; F1 opens the key reference.",
                  "左右比對建議 120 × 32；F1 查看完整鍵盤操作。")),
      ui::Line(""),
      ui::Line(tr("Web and e-mail: see the README of the Tavrel source repository",
                  "網站與電子郵件：請見 Tavrel 原始碼庫的 README"),
               palette::kAccentText),
      ui::Line(""),
      ui::Line(tr("© Tavrel developers. All rights reserved.", "© Tavrel developers 版權所有。"), palette::kMutedText),
  };
}

}  // namespace

void draw_help(ui::Buffer& buffer, ui::Rect body, app::App&) {
  // The app is not used, and the panel holds only the credit line.
  const ui::Rect inner = draw_standard_panel(buffer, body, i18n::tr(" Help ", " 說明 "));
  ui::Paragraph credit;
  credit.wrap = true;
  credit.lines = {ui::Line(i18n::tr("Tavrel, the keyboard-driven configuration file editor, by Tavrel developers",
                                    "Tavrel 鍵盤操作的設定檔編輯器，由 Tavrel developers 製作"),
                           palette::kCredit)};
  ui::draw_paragraph(buffer, inner, credit);
}

void draw_about(ui::Buffer& buffer, ui::Rect body, app::App& app) {
  const int width = std::min(body.width, kAboutWidth);
  // Centred horizontally on the full body height: a body 140 wide gives width 108, starting 16
  // columns in.
  const ui::Rect area(body.x + (body.width - width) / 2, body.y, width, body.height);
  const ui::Rect inside = draw_standard_panel(buffer, area, i18n::tr(" About Tavrel ", " 關於 Tavrel "));
  // Too narrow or too short a panel is left with only its frame and title, and the scroll value is
  // not clamped on that frame.
  if (inside.width < 5 || inside.height == 0) return;
  const ui::Rect text = inside.shrink(2, 0, 2, 0);

  std::vector<ui::Line> rows;
  for (const ui::Line& line : about_lines(app.emoji)) {
    // Wrapping by grapheme clusters keeps an emoji and its variation selector on one row; rows
    // then counts screen rows, not source lines.
    for (ui::Line& row : ui::wrap_clusters(line, text.width)) rows.push_back(std::move(row));
  }
  // End asks for the largest scroll; the last page is as far as it goes, so a
  // taller terminal later shows more lines above instead of blank rows below.
  const size_t height = static_cast<size_t>(text.height);
  // With 40 rows and a text height of 20 the limit is 20; when every row fits, the limit is 0.
  const size_t limit = rows.size() > height ? rows.size() - height : 0;
  // The clamped value is stored back in the app, so a request beyond the limit becomes the last
  // page, and the next key moves from there instead of from the requested value.
  app.about_scroll = static_cast<uint16_t>(std::min<size_t>(app.about_scroll, limit));

  int y = text.y;
  // Drawing starts at the scroll offset and stops at whichever comes first, the last row or the
  // bottom of the text area.
  for (size_t i = app.about_scroll; i < rows.size() && y < text.bottom(); ++i, ++y) {
    ui::draw_line(buffer, text.x, y, rows[i], text.width);
  }
}

}  // namespace tavrel::tui::detail
