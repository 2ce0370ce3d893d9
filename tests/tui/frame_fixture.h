// The shared fixture of the tui tests: an App on a store in a temporary state
// directory, run inside a temporary working directory (the previous one comes
// back at teardown), English until a test switches; drawing that App into a
// buffer of a given size; and checks on rows and on single cells that print
// the whole buffer when they fail.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "i18n/lang.h"
#include "support/temp_dir.h"
#include "ui/buffer.h"

namespace tavrel::tui::testing {

namespace fs = std::filesystem;

// ---- Drawing ------------------------------------------------------------------

// Draws `app` with tui::draw into a fresh width x height buffer at (0, 0).
ui::Buffer draw_frame(app::App& app, int width, int height);
// The rows of a buffer as text (covered halves of wide characters add nothing).
std::vector<std::string> rows_of(const ui::Buffer& buffer);

// ---- Checks -------------------------------------------------------------------

// The whole screen, one literal per row.
::testing::AssertionResult shows(const ui::Buffer& buffer, const std::vector<std::string>& expected);
// Row y (from 0) equals `expected`.
::testing::AssertionResult row_is(const ui::Buffer& buffer, int y, std::string_view expected);

// What a cell should look like; unset parts are not checked. `mods` is the
// exact set of Modifier bits.
// What to check of a cell; what is left out is not checked. The initializers
// let tests name only the parts they check without a compiler warning.
struct Look {
  std::optional<ui::Color> fg = std::nullopt;
  std::optional<ui::Color> bg = std::nullopt;
  std::optional<uint8_t> mods = std::nullopt;
};
// The cell at column x of row y looks like `look`.
::testing::AssertionResult cell_is(const ui::Buffer& buffer, int x, int y, const Look& look);

// The symbols of the `width` cells from column x on row y, joined (the
// covered half of a wide character adds nothing): one rectangle's row.
std::string text_at(const ui::Buffer& buffer, int x, int y, int width);

// `text` followed by copies of `fill` up to `width` display columns: an
// expected row, or a border with its title.
std::string fill_to(std::string_view text, int width, std::string_view fill = " ");

// A cell's expected look; parts left out are not checked.
Look look(std::optional<ui::Color> fg, std::optional<ui::Color> bg = std::nullopt,
          std::optional<uint8_t> mods = std::nullopt);

// A panel row of `width` columns holding `text`, and a panel top with `title`
// (cut at the corner, as the panel cuts it).
std::string row(const std::string& text, int width);
std::string top(const std::string& title, int width);

// The display column where `text` first starts on row y, or -1 when the row
// does not hold it. For picking cells by what they show.
int column_of(const ui::Buffer& buffer, int y, std::string_view text);

// ---- Fixture ------------------------------------------------------------------

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The App, built on first use with App's constructor (no start-up
  // steps): screen Recent, no document, explorer_dir = work(), emoji on.
  app::App& app();
  // The working directory (canonical): the current directory during the test.
  const fs::path& work() const { return work_; }
  // The state directory the store lives in.
  fs::path state() const { return state_dir_.path() / "state"; }

  // Writes `bytes` to `name` under the working directory (parents created)
  // and returns the file's canonical path.
  fs::path write(std::string_view name, std::string_view bytes);
  // Writes the file, opens it as a Document in `format` (inferred when
  // absent) and makes it the App's document. ADD_FAILUREs on error.
  document::Document& open_document(std::string_view name, std::string_view bytes,
                                    std::optional<formats::Format> format = std::nullopt);

  // Draws the App into a width x height buffer, kept as frame().
  const ui::Buffer& draw(int width, int height);
  const ui::Buffer& frame() const { return frame_; }
  std::vector<std::string> rows() const { return rows_of(frame_); }

  // Sets the current language for the rest of the test (restored at teardown).
  void use_lang(i18n::Lang lang) { i18n::set_current_lang(lang); }

 private:
  tavrel::testing::TempDir state_dir_;
  tavrel::testing::TempDir work_dir_;
  fs::path work_;
  fs::path previous_cwd_;
  i18n::Lang previous_lang_;
  std::optional<app::App> app_;
  ui::Buffer frame_;
};

}  // namespace tavrel::tui::testing
