// The colour palette and the styles every screen shares: the only place
// colours are defined. Tests include it to check cells.
#pragma once

#include "ui/style.h"

namespace tavrel::tui::palette {

using ui::Color;
using ui::Style;

inline constexpr Color kBackground = Color::rgb(12, 20, 32);     // the whole screen
inline constexpr Color kRaised = Color::rgb(17, 29, 45);         // footer, prompt input, cursor line, gutter
inline constexpr Color kBorder = Color::rgb(50, 79, 101);        // panel borders
inline constexpr Color kSelectionBar = Color::rgb(29, 69, 91);   // the selected row of a list
inline constexpr Color kAccent = Color::rgb(88, 211, 229);       // badge, names, headings, footer text
inline constexpr Color kWarm = Color::rgb(245, 212, 120);        // context and status lines, change markers
inline constexpr Color kMuted = Color::rgb(134, 153, 171);       // secondary lines
inline constexpr Color kGreen = Color::rgb(133, 215, 143);       // strings, settings values, inserted text
inline constexpr Color kOrange = Color::rgb(240, 169, 110);      // numbers
inline constexpr Color kViolet = Color::rgb(198, 160, 246);      // keywords, null and booleans
inline constexpr Color kSlate = Color::rgb(120, 145, 170);       // punctuation in the source view
inline constexpr Color kAlert = Color::rgb(255, 151, 151);       // syntax-error status, deleted text
inline constexpr Color kChangeText = Color::rgb(140, 16, 16);    // unsaved changes (on warm, bold)
inline constexpr Color kDeleted = Color::rgb(80, 36, 45);        // deleted text background (compare)
inline constexpr Color kInserted = Color::rgb(26, 67, 49);       // inserted text background (compare)
inline constexpr Color kMatch = Color::rgb(92, 76, 24);          // search matches (source view)
inline constexpr Color kTextSelection = Color::rgb(45, 74, 99);  // selected text (source view)
inline constexpr Color kWhite = Color::bright_white();           // default foreground

inline constexpr Style kDefault = Style{}.fg(kWhite);
// Unsaved changes: change text on warm, bold.
inline constexpr Style kChanged = Style{}.fg(kChangeText).bg(kWarm).bold();

// ---- Roles shared by the frame and the list screens --------------------------------

inline constexpr Style kScreen = Style{}.fg(kWhite).bg(kBackground);         // every cell before drawing
inline constexpr Style kBadge = Style{}.fg(kBackground).bg(kAccent).bold();  // " TAVREL " in the header
inline constexpr Style kAccentText = Style{}.fg(kAccent);
inline constexpr Style kHeading = Style{}.fg(kAccent).bold();                // screen name, names, headings
inline constexpr Style kWarmText = Style{}.fg(kWarm);                        // context and status lines
inline constexpr Style kAlertText = Style{}.fg(kAlert);                      // status during a syntax error
inline constexpr Style kMutedText = Style{}.fg(kMuted);                      // secondary lines
inline constexpr Style kValue = Style{}.fg(kGreen).bold();                   // settings values, feature labels
inline constexpr Style kCredit = Style{}.fg(kViolet).bold();                 // the help credit line
inline constexpr Style kFooter = Style{}.fg(kAccent).bg(kRaised);            // key hints, overlay bands
inline constexpr Style kRule = Style{}.fg(kBorder);                          // the header rule
inline constexpr Style kBorderLine = Style{}.fg(kBorder);                    // panel borders
inline constexpr Style kDialogBorder = Style{}.fg(kAccent);                  // the prompt's border
inline constexpr Style kSelectedRow = Style{}.fg(kWhite).bg(kSelectionBar).bold();  // over a list's selected row
inline constexpr Style kInput = Style{}.fg(kWhite).bg(kRaised);              // the prompt's input line
inline constexpr Style kInputCursor = Style{}.fg(kBackground).bg(kAccent);   // the input's cursor cell
inline constexpr Style kInputSelection = Style{}.bg(kTextSelection);         // selected input text

}  // namespace tavrel::tui::palette
