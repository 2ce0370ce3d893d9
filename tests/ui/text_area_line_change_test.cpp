// The text area's report of which lines changed: applying it to a copy of the
// lines taken at the previous report must give the current lines.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ui/text_area.h"

namespace tavrel::ui {
namespace {

using term::Key;
using term::KeyCode;

TEST(TextAreaLineChange, ReplayingTheReportedRangeRebuildsTheLines) {
  // A fixed seed keeps the run repeatable; pick(n) returns a value below n.
  std::mt19937 rng(12345);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  TextArea area({"alpha", "beta", "gamma", "delta", "epsilon"});
  // A fresh area has nothing to report.
  EXPECT_FALSE(area.take_line_change());
  std::vector<std::string> copy = area.lines();
  for (int step = 0; step < 500; ++step) {
    // A few keys between reports, so ranges merge.
    for (size_t k = 0, n = 1 + pick(3); k < n; ++k) {
      switch (pick(9)) {
        case 0: area.input(Key::named(KeyCode::Enter)); break;
        case 1: area.input(Key::named(KeyCode::Backspace)); break;
        case 2: area.input(Key::named(KeyCode::Delete)); break;
        case 3: area.insert_text("one\ntwo\n"); break;
        // Shift+Down selects into the next line, so Backspace removes a span that crosses lines.
        case 4: area.input(Key::named(KeyCode::Down, term::kShift)); area.input(Key::named(KeyCode::Backspace)); break;
        case 5: area.input(Key::character(U'u', term::kCtrl)); break;  // the widget's undo
        case 6: area.input(Key::character(U'r', term::kCtrl)); break;  // and redo
        case 7: {
          const size_t line = pick(area.lines().size());
          // The column may equal the line's size, which places the cursor at the end of the line.
          area.set_cursor(Position{line, pick(area.lines()[line].size() + 1)});
          break;
        }
        default: area.input(Key::character(U'x')); break;
      }
    }
    // Taking the report clears it, so each report covers only the edits since the previous take,
    // which is exactly what copy mirrors.
    const std::optional<TextArea::LineChange> change = area.take_line_change();
    if (!change) {
      EXPECT_EQ(copy, area.lines());
      continue;
    }
    ASSERT_LE(change->first + change->old_count, copy.size());
    ASSERT_LE(change->first + change->new_count, area.lines().size());
    copy.erase(copy.begin() + static_cast<long>(change->first),
               copy.begin() + static_cast<long>(change->first + change->old_count));
    copy.insert(copy.begin() + static_cast<long>(change->first),
                area.lines().begin() + static_cast<long>(change->first),
                area.lines().begin() + static_cast<long>(change->first + change->new_count));
    ASSERT_EQ(copy, area.lines()) << "step " << step;
  }
}

}  // namespace
}  // namespace tavrel::ui
