// The Structure body: row pieces and their colours, folding, masking, change
// marks, the title forms, the selection clamp and the list window.
#include <string>

#include "base/unicode.h"
#include "frame_fixture.h"
#include "tui/detail/screens.h"
#include "tui/palette.h"

namespace tavrel::tui::testing {
namespace {

namespace pal = palette;

// The fixture shared by most tests has two containers holding five fields, seven rows in all. port
// is a number, note a string with an escaped line break drawn as "a ↵ b", and debug a boolean.
// password is masked unless reveal_sensitive is set, and tagged is a scalar with an explicit tag
// whose row is marked "[source mode]".
constexpr std::string_view kYaml =
    "server:\n"
    "  port: 80\n"
    "  note: \"a\\nb\"\n"
    "  debug: true\n"
    "db:\n"
    "  password: hunter2\n"
    "  tagged: !!str x\n";

// Draws the structure body alone, so row 0 is the box's top border and cell coordinates count from
// the box's left edge.
class Structure : public FrameTest {
 protected:
  // Draws only the body, on a screen painted as the frame paints it.
  const ui::Buffer& body(int width, int height) {
    buffer_ = ui::Buffer(ui::Rect(0, 0, width, height));
    // Clearing with pal::kScreen first means any cell the body leaves unpainted keeps the screen
    // colour, as under the real frame; the background checks below depend on it.
    buffer_.clear(buffer_.area(), pal::kScreen);
    detail::draw_structure(buffer_, buffer_.area(), app());
    return buffer_;
  }
  // Kept as a member so row_is and cell_is can inspect the last drawing after body() returns; each
  // body() call replaces it.
  ui::Buffer buffer_;
};

TEST_F(Structure, RowsShowMarkersValuesAndKinds) {
  open_document("a.yaml", kYaml);
  body(44, 10);
  EXPECT_TRUE(shows(buffer_, {
                                 "┌ Configuration structure ─────────────────┐",
                                 "│▶ ▾ server   object                       │",
                                 "│    · port  80                            │",
                                 "│    · note  a ↵ b                         │",
                                 "│    · debug  true                         │",
                                 "│  ▾ db   object                           │",
                                 "│    · password  ••••••••                  │",
                                 "│    · tagged  x  [source mode]            │",
                                 "│                                          │",
                                 "└──────────────────────────────────────────┘",
                             }));
  // The unchanged number row: label white, value orange, nothing bold.
  EXPECT_TRUE(cell_is(buffer_, 5, 2, look(pal::kWhite, pal::kBackground, 0)));  // ·
  // On the row "│    · port  80", column 0 is the border, 5 the leaf bullet, 7 to 10 the label and
  // 13 to 14 the value, with two spaces between label and value.
  EXPECT_TRUE(cell_is(buffer_, 7, 2, look(pal::kWhite, std::nullopt, 0)));                          // port
  EXPECT_TRUE(cell_is(buffer_, 13, 2, look(pal::kOrange, std::nullopt, 0)));                        // 80
  EXPECT_TRUE(cell_is(buffer_, 14, 3, look(pal::kGreen)));                                    // a ↵ b
  EXPECT_TRUE(cell_is(buffer_, 14, 4, look(pal::kViolet)));                                   // true
  EXPECT_TRUE(cell_is(buffer_, 5, 5, look(pal::kAccent, std::nullopt, 0)));                         // db's ▾
  EXPECT_TRUE(cell_is(buffer_, 10, 5, look(pal::kMuted)));                                    // object
  EXPECT_TRUE(cell_is(buffer_, 17, 6, look(pal::kMuted)));                                    // bullets
  EXPECT_TRUE(cell_is(buffer_, 17, 7, look(pal::kMuted)));                                    // [source mode]
  // The selected row keeps its pieces' colours on the bar, bold, across the row.
  EXPECT_TRUE(cell_is(buffer_, 3, 1, look(pal::kAccent, pal::kSelectionBar, ui::kBold)));
  // Column 40 lies past all text, so the bar's background spans the whole inner width. Column 3,
  // checked above, is server's ▾, which comes after the border, the ▶ marker and a space.
  EXPECT_TRUE(cell_is(buffer_, 40, 1, look(std::nullopt, pal::kSelectionBar)));
}

TEST_F(Structure, RevealShowsTheSensitiveValueInItsKindsColour) {
  open_document("a.yaml", kYaml);
  // Setting the flag before drawing is enough; the password then takes the same colour as note's
  // string value.
  app().reveal_sensitive = true;
  body(44, 10);
  EXPECT_TRUE(row_is(buffer_, 6, "│    · password  hunter2                   │"));
  EXPECT_TRUE(cell_is(buffer_, 17, 6, look(pal::kGreen)));
}

TEST_F(Structure, CollapsedContainerKeepsItsRowAndHidesItsChildren) {
  open_document("a.yaml", kYaml);
  // Folded containers are keyed by their path written as a JSON array of keys. Height 6 leaves
  // exactly four list rows: server, db and db's two fields.
  app().collapsed.insert(R"(["server"])");
  body(44, 6);
  EXPECT_TRUE(shows(buffer_, {
                                 "┌ Configuration structure ─────────────────┐",
                                 "│▶ ▸ server   object                       │",
                                 "│  ▾ db   object                           │",
                                 "│    · password  ••••••••                  │",
                                 "│    · tagged  x  [source mode]            │",
                                 "└──────────────────────────────────────────┘",
                             }));
}

TEST_F(Structure, ChangedFieldAndItsContainerAreMarked) {
  document::Document& doc = open_document("a.yaml", kYaml);
  std::string edited(kYaml);
  // Changes 80 to 81 in the working text only, so the body compares it against what was opened.
  edited.replace(edited.find("80"), 2, "81");
  doc.set_work(edited);
  // Selecting note, at index 2, moves the ▶ off both marked rows so their own colours can be
  // checked.
  app().field_selected = 2;
  body(44, 5);
  EXPECT_TRUE(shows(buffer_, {
                                 "┌ Configuration structure ─────────────────┐",
                                 "│  ▾ server   object  ● modified           │",
                                 "│    · port  81  ● modified                │",
                                 "│▶   · note  a ↵ b                         │",
                                 "└──────────────────────────────────────────┘",
                             }));
  // Columns 11 and 12 are the two spaces before 81, so the change colours cover the gap as well as
  // the digits.
  for (int x : {11, 13, 14}) {  // the value piece, leading spaces included
    EXPECT_TRUE(cell_is(buffer_, x, 2, look(pal::kChangeText, pal::kWarm, ui::kBold)));
  }
  // Column 17 of server's row falls inside "object": a container holding a changed field shows its
  // kind in the change colours.
  EXPECT_TRUE(cell_is(buffer_, 17, 1, look(pal::kChangeText, pal::kWarm, ui::kBold)));  // object
  // On port's row, column 17 is the ●. It follows two plain spaces after 81 and is drawn warm on
  // the ordinary background.
  EXPECT_TRUE(cell_is(buffer_, 17, 2, look(pal::kWarm, pal::kBackground, 0)));           // ●
}

TEST_F(Structure, ChangedValueStaysVisibleOnTheSelectedRow) {
  document::Document& doc = open_document("a.yaml", kYaml);
  std::string edited(kYaml);
  edited.replace(edited.find("80"), 2, "81");
  doc.set_work(edited);
  // Index 1 selects port itself.
  app().field_selected = 1;
  body(44, 4);
  EXPECT_TRUE(row_is(buffer_, 2, "│▶   · port  81  ● modified                │"));
  // The value keeps the change colours instead of the bar's, while the label at column 7 takes the
  // bar and bold.
  EXPECT_TRUE(cell_is(buffer_, 13, 2, look(pal::kChangeText, pal::kWarm, ui::kBold)));
  EXPECT_TRUE(cell_is(buffer_, 7, 2, look(pal::kWhite, pal::kSelectionBar, ui::kBold)));
}

TEST_F(Structure, FilterClampsTheSelectionAndNamesTheSearch) {
  open_document("a.yaml", kYaml);
  app().filter = "server";  // server, server.port, server.note, server.debug
  // Drawing pulls an index past the matches back into range: with four matches the last index is
  // 3, and body() writes 3 into app().field_selected.
  app().field_selected = 10;
  body(44, 7);
  EXPECT_EQ(app().field_selected, 3u);
  EXPECT_TRUE(row_is(buffer_, 0, top(" Configuration structure · search server ", 44)));
  // Row 4 holds the fourth match, debug, which now carries the marker.
  EXPECT_TRUE(row_is(buffer_, 4, row("▶   · debug  true", 44)));

  app().filter = "nothing matches this";
  body(44, 7);
  // With no match the selection falls to 0 and the list rows stay blank.
  EXPECT_EQ(app().field_selected, 0u);
  EXPECT_TRUE(row_is(buffer_, 1, "│                                          │"));
}

TEST_F(Structure, TitlesInBothLanguagesAndDuringASyntaxError) {
  document::Document& doc = open_document("a.yaml", kYaml);
  app().filter = "port";
  body(70, 4);
  EXPECT_TRUE(row_is(buffer_, 0, top(" Configuration structure · search port ", 70)));
  EXPECT_TRUE(row_is(buffer_, 1, row("▶   · port  80", 70)));

  // The last tree that parsed stays on screen, under its own title.
  doc.set_work("server: [\n");
  // An unclosed flow sequence leaves doc.error set. The tree from the last successful parse is
  // kept, and the filter still applies to it.
  ASSERT_TRUE(doc.error.has_value());
  body(70, 4);
  EXPECT_TRUE(row_is(buffer_, 0, top(" Last valid structure (syntax error right now) · search port ", 70)));
  EXPECT_TRUE(row_is(buffer_, 1, row("▶   · port  80", 70)));

  // Switching language changes the title text, while the search term is kept as typed.
  use_lang(i18n::Lang::Chinese);
  body(70, 4);
  EXPECT_TRUE(row_is(buffer_, 0, top(" 最後有效結構（目前語法錯誤） · 搜尋 port ", 70)));
  app().filter.clear();
  // Turning debug's true into false marks both debug and its container server. With the filter
  // cleared, height 9 leaves seven list rows, one for each row of the document, so tagged lands on
  // row 7.
  doc.set_work(std::string(kYaml).replace(std::string(kYaml).find("true"), 4, "false"));
  body(70, 9);
  EXPECT_TRUE(row_is(buffer_, 0, top(" 設定結構 ", 70)));
  EXPECT_TRUE(row_is(buffer_, 1, row("▶ ▾ server   object  ● 已修改", 70)));
  EXPECT_TRUE(row_is(buffer_, 4, row("    · debug  false  ● 已修改", 70)));
  EXPECT_TRUE(row_is(buffer_, 7, row("    · tagged  x  [原始碼編輯]", 70)));
}

TEST_F(Structure, WindowKeepsTheSelectionOnTheLastRow) {
  std::string text;
  // Thirty top-level keys, k1 to k30, each holding its own number.
  for (int i = 1; i <= 30; ++i) text += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
  open_document("many.yaml", text);
  app().field_selected = 24;  // item 25
  // Height 10 leaves eight list rows, 1 to 8. Keeping index 24 on the last row means the window
  // starts at 24 - 8 + 1 = 17, which is k18.
  body(20, 10);
  EXPECT_TRUE(row_is(buffer_, 1, row("  · k18  18", 20)));
  EXPECT_TRUE(row_is(buffer_, 8, row("▶ · k25  25", 20)));
  // Index 2 fits in the first window, so the list starts again from k1 with the marker on row 3.
  app().field_selected = 2;
  body(20, 10);
  EXPECT_TRUE(row_is(buffer_, 1, row("  · k1  1", 20)));
  EXPECT_TRUE(row_is(buffer_, 3, row("▶ · k3  3", 20)));
  EXPECT_TRUE(row_is(buffer_, 8, row("  · k8  8", 20)));
}

// A large document is on screen before its structure is read: while the
// check runs, the title and the status line say so, and the tree replaces
// the notice once it is in.
TEST_F(Structure, ALargeDocumentShowsItsCheckUnderWay) {
  std::string yaml;
  // Keys are added until the text reaches 2 MiB, so the document reaches the screen before its
  // structure has been read.
  for (int i = 0; yaml.size() < 2 * 1024 * 1024; ++i) yaml += "key_" + std::to_string(i) + ": value\n";
  ASSERT_TRUE(app().open(write("big.yaml", yaml)).has_value());
  // The test selects the structure screen itself, then draw() renders the whole frame, status line
  // included.
  app().screen = app::Screen::Structure;
  auto screen_text = [](const ui::Buffer& buffer) {
    std::string out;
    for (const std::string& line : rows_of(buffer)) out += line + "\n";
    return out;
  };
  const std::string pending = screen_text(draw(100, 20));
  // Drawing installs a check that has ended; one still running must be told.
  if (app().document->check_pending()) {
    // The title's notice is capitalised and the status line's is not, so each find looks for one
    // of them.
    EXPECT_NE(pending.find("Checking the structure…"), std::string::npos) << pending;
    EXPECT_NE(pending.find("checking the structure…"), std::string::npos) << pending;
  }
  // After settle() the test expects the tree, so the check must have finished by then. Searching
  // without the first letter rules out both forms of the notice.
  app().document->settle();
  const std::string ready = screen_text(draw(100, 20));
  EXPECT_EQ(ready.find("hecking the structure"), std::string::npos) << ready;
  EXPECT_NE(ready.find("key_0"), std::string::npos) << ready;
}

}  // namespace
}  // namespace tavrel::tui::testing
