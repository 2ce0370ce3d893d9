/*
 * Implements the fixture and helpers that the screen tests share: drawing a frame into a buffer,
 * reading rows back as text, and assertions that report the differing rows or a cell's wrong
 * colours and modifiers along with a dump of the buffer. row and top build expected bordered lines
 * by display width, so wide symbols line up as on screen. FrameTest switches to English and to a
 * canonical temporary working directory in SetUp, creates the App on first use from a store opened
 * on state(), and TearDown drops the App before putting the directory and language back.
 */
#include "frame_fixture.h"

#include <fmt/format.h>

#include <cstdlib>

#include "base/unicode.h"
#include "support/temp_dir.h"
#include "tui/tui.h"

namespace tavrel::tui::testing {

namespace {

std::string color_text(const ui::Color& c) {
  switch (c.kind) {
    case ui::Color::Kind::Default: return "default";
    case ui::Color::Kind::BrightWhite: return "bright-white";
    case ui::Color::Kind::Rgb: return fmt::format("rgb({},{},{})", c.r, c.g, c.b);
  }
  // Reached only if kind holds a value outside the three cases.
  return "?";
}

// Each set bit adds a space-led word so messages read "expected bold"; no bit set gives " (none)".
std::string mods_text(uint8_t m) {
  std::string out;
  if (m & ui::kBold) out += " bold";
  if (m & ui::kItalic) out += " italic";
  if (m & ui::kUnderlined) out += " underlined";
  if (m & ui::kReversed) out += " reversed";
  return out.empty() ? " (none)" : out;
}

}  // namespace

ui::Buffer draw_frame(app::App& app, int width, int height) {
  ui::Buffer buffer(ui::Rect(0, 0, width, height));
  draw(buffer, app);
  return buffer;
}

std::vector<std::string> rows_of(const ui::Buffer& buffer) {
  std::vector<std::string> out;
  for (int y = buffer.area().top(); y < buffer.area().bottom(); ++y) out.push_back(buffer.row_text(y));
  return out;
}

::testing::AssertionResult shows(const ui::Buffer& buffer, const std::vector<std::string>& expected) {
  // On mismatch only the differing rows are listed, with "(none)" where one side has fewer rows.
  const std::vector<std::string> actual = rows_of(buffer);
  if (actual == expected) return ::testing::AssertionSuccess();
  std::string diff;
  for (size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
    const std::string want = i < expected.size() ? expected[i] : "(none)";
    const std::string got = i < actual.size() ? actual[i] : "(none)";
    if (want != got) diff += fmt::format("row {}:\n  expected \"{}\"\n  actual   \"{}\"\n", i, want, got);
  }
  return ::testing::AssertionFailure() << diff << "buffer:\n" << buffer.debug_string();
}

::testing::AssertionResult row_is(const ui::Buffer& buffer, int y, std::string_view expected) {
  // The contains test at the area's own x checks only that row y exists; a missing row fails and
  // prints "(none)" instead of being read.
  if (buffer.area().contains(buffer.area().x, y) && buffer.row_text(y) == expected) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "row " << y << ":\n  expected \"" << expected << "\"\n  actual   \""
                                       << (buffer.area().contains(buffer.area().x, y) ? buffer.row_text(y) : "(none)")
                                       << "\"\nbuffer:\n"
                                       << buffer.debug_string();
}

::testing::AssertionResult cell_is(const ui::Buffer& buffer, int x, int y, const Look& look) {
  // get returns null outside the buffer, which is reported as a failure instead of being read.
  const ui::Cell* cell = buffer.get(x, y);
  if (cell == nullptr) {
    return ::testing::AssertionFailure() << "cell (" << x << ", " << y << ") lies outside the buffer";
  }
  std::string wrong;
  // fg, bg and modifiers are each compared only when the look sets them; an unset part matches any
  // cell.
  if (look.fg && *look.fg != cell->fg) {
    wrong += fmt::format("  fg: expected {}, actual {}\n", color_text(*look.fg), color_text(cell->fg));
  }
  if (look.bg && *look.bg != cell->bg) {
    wrong += fmt::format("  bg: expected {}, actual {}\n", color_text(*look.bg), color_text(cell->bg));
  }
  if (look.mods && *look.mods != cell->modifiers) {
    wrong += fmt::format("  modifiers: expected{}, actual{}\n", mods_text(*look.mods), mods_text(cell->modifiers));
  }
  if (wrong.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "cell (" << x << ", " << y << ") \"" << cell->symbol << "\":\n"
                                       << wrong << "buffer:\n"
                                       << buffer.debug_string();
}

std::string text_at(const ui::Buffer& buffer, int x, int y, int width) {
  std::string out;
  for (int cx = x; cx < x + width; ++cx) {
    // Cells outside the buffer are skipped, so the result can be shorter than width.
    if (const ui::Cell* cell = buffer.get(cx, y)) out += cell->symbol;
  }
  return out;
}

std::string fill_to(std::string_view text, int width, std::string_view fill) {
  std::string out(text);
  // Text already as wide as width is returned unchanged, not cut.
  for (int w = static_cast<int>(base::display_width(text)); w < width; w += static_cast<int>(base::display_width(fill))) {
    out += fill;
  }
  return out;
}

Look look(std::optional<ui::Color> fg, std::optional<ui::Color> bg, std::optional<uint8_t> mods) {
  return Look{fg, bg, mods};
}

// width counts both border characters, so the text is padded to width-2 columns.
std::string row(const std::string& text, int width) { return "│" + fill_to(text, width - 2) + "│"; }

// The title is cut at whole grapheme clusters to fit width-2 columns, then filled with horizontal
// lines; at width 10 it gets 8 columns.
std::string top(const std::string& title, int width) {
  std::string shown;
  size_t used = 0;
  for (size_t pos = 0; pos < title.size();) {
    const size_t end = base::next_grapheme_end(title, pos);
    const size_t w = base::display_width(title.substr(pos, end - pos));
    if (used + w > static_cast<size_t>(width - 2)) break;
    shown += title.substr(pos, end - pos);
    used += w;
    pos = end;
  }
  return "┌" + fill_to(shown, width - 2, "─") + "┐";
}

int column_of(const ui::Buffer& buffer, int y, std::string_view text) {
  if (!buffer.area().contains(buffer.area().x, y)) return -1;
  const std::string row = buffer.row_text(y);
  const size_t at = row.find(text);
  if (at == std::string::npos) return -1;
  // Converts the byte offset to display columns and adds the area's x; -1 means the row is outside
  // or the text is absent.
  return buffer.area().x + static_cast<int>(base::display_width(std::string_view(row).substr(0, at)));
}

void FrameTest::SetUp() {
  // Language and directory are saved so TearDown can put them back.
  previous_lang_ = i18n::current_lang();
  i18n::set_current_lang(i18n::Lang::English);
  previous_cwd_ = fs::current_path();
  // Canonical, so paths drawn compare equal to the ones tests build (the
  // temporary directory may sit behind a symbolic link).
  work_ = fs::canonical(work_dir_.path());
  fs::current_path(work_);
}

void FrameTest::TearDown() {
  // The App is dropped before the directory changes back.
  app_.reset();
  std::error_code ec;
  // The error_code overload keeps a failed change from throwing inside TearDown.
  fs::current_path(previous_cwd_, ec);
  i18n::set_current_lang(previous_lang_);
}

app::App& FrameTest::app() {
  // Built once on first use; a store that will not open aborts, since no test can run without the
  // App.
  if (!app_) {
    base::Result<storage::Store> store = storage::Store::open(state());
    if (!store) {
      ADD_FAILURE() << "Store::open: " << store.error().text();
      std::abort();
    }
    app_.emplace(std::move(*store));
    app_->explorer_dir = work_;
  }
  return *app_;
}

fs::path FrameTest::write(std::string_view name, std::string_view bytes) {
  const fs::path path = work_ / name;
  fs::create_directories(path.parent_path());
  tavrel::testing::write_file(path, bytes);
  // The canonical path is returned so it matches the paths the screen draws.
  return fs::canonical(path);
}

document::Document& FrameTest::open_document(std::string_view name, std::string_view bytes,
                                             std::optional<formats::Format> format) {
  const fs::path path = write(name, bytes);
  base::Result<document::Document> doc = document::Document::open_as(path, format);
  if (!doc) {
    ADD_FAILURE() << "Document::open_as: " << doc.error().text();
    std::abort();
  }
  // Replaces any document the App already holds.
  app().document = std::move(*doc);
  return *app().document;
}

const ui::Buffer& FrameTest::draw(int width, int height) {
  // Each call replaces the stored frame, which frame() then returns.
  frame_ = draw_frame(app(), width, height);
  return frame_;
}

}  // namespace tavrel::tui::testing
