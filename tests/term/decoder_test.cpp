/*
 * Checks the terminal input decoder by feeding it bytes and comparing the events it yields,
 * rendered as text by describe, with expected names. decode feeds a whole input and then calls
 * timeout, so input still pending at the end, such as a lone Esc, is resolved as if no more bytes
 * came. The split-read tests feed two halves instead, checking that nothing comes out early and
 * that waiting() holds until the rest arrives. Pastes must arrive whole wherever the stream is
 * cut, must not be ended by a timeout, and can be closed early by finish_paste.
 */
#include "term/decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel::term {
namespace {

// Renders events as one readable string: key names and pastes as "paste[...]".
std::string describe(const std::vector<Event>& events) {
  std::string out;
  for (const Event& e : events) {
    // Events are separated by single spaces, so an empty event list gives the empty string that
    // the dropped-sequence cases expect.
    if (!out.empty()) out += ' ';
    if (const auto* k = std::get_if<Key>(&e)) {
      out += key_name(*k);
    } else if (const auto* p = std::get_if<Paste>(&e)) {
      out += "paste[" + p->text + "]";
    } else {
      // Any event that is neither a Key nor a Paste prints as "resize", without its size.
      out += "resize";
    }
  }
  return out;
}

// One feed of all bytes, then timeout, whose events are appended after feed's; a cut sequence or
// trailing Esc is therefore resolved rather than left pending.
std::string decode(std::string_view bytes) {
  Decoder d;
  auto events = d.feed(bytes);
  auto rest = d.timeout();
  events.insert(events.end(), rest.begin(), rest.end());
  return describe(events);
}

// One table row: the input bytes as a C string and the describe text expected for them.
struct Case {
  const char* bytes;
  const char* expected;
};

TEST(Decoder, DecodesTheKeyTable) {
  const Case cases[] = {
      {"a", "a"},
      {"A", "A"},
      {"\xe4\xb8\xad", "中"},
      {"\xf0\x9f\x98\x80", "😀"},
      {" ", "Space"},
      {"\x01", "Ctrl+a"},
      {"\x11", "Ctrl+q"},
      {"\x08", "Ctrl+h"},
      {"\x7f", "Backspace"},
      {"\x09", "Tab"},
      {"\x0d", "Enter"},
      {"\x0a", "Ctrl+j"},
      {"\x00", "Ctrl+Space"},
      {"\x1c", "Ctrl+\\"},
      {"\x1b", "Esc"},
      {"\x1b" "b", "Alt+b"},
      {"\x1b" "1", "Alt+1"},
      {"\x1b" "0", "Alt+0"},
      {"\x1b\x7f", "Alt+Backspace"},
      {"\x1b\x11", "Ctrl+Alt+q"},
      {"\x1b\xe4\xb8\xad", "Alt+中"},
      {"\x1b[A", "Up"},
      {"\x1b[B", "Down"},
      {"\x1b[C", "Right"},
      {"\x1b[D", "Left"},
      {"\x1b[H", "Home"},
      {"\x1b[F", "End"},
      {"\x1bOA", "Up"},
      {"\x1bOH", "Home"},
      {"\x1bOP", "F1"},
      {"\x1bOS", "F4"},
      {"\x1bOM", "Enter"},
      {"\x1b[1;2A", "Shift+Up"},
      {"\x1b[1;5D", "Ctrl+Left"},
      {"\x1b[1;6C", "Ctrl+Shift+Right"},
      {"\x1b[1;3B", "Alt+Down"},
      {"\x1b[1;5H", "Ctrl+Home"},
      {"\x1b[1;5F", "Ctrl+End"},
      {"\x1b[1;2P", "Shift+F1"},
      {"\x1b[2~", "Insert"},
      {"\x1b[3~", "Delete"},
      {"\x1b[3;5~", "Ctrl+Delete"},
      {"\x1b[5~", "PageUp"},
      {"\x1b[6~", "PageDown"},
      {"\x1b[1~", "Home"},
      {"\x1b[4~", "End"},
      {"\x1b[Z", "Shift+BackTab"},
      {"\x1b[15~", "F5"},
      {"\x1b[17~", "F6"},
      {"\x1b[17;2~", "Shift+F6"},
      {"\x1b[21~", "F10"},
      {"\x1b[24~", "F12"},
      {"\x1b[24;5~", "Ctrl+F12"},
      {"\x1b[[A", "F1"},
      {"\x1b[[E", "F5"},
      {"\x1b\x1b[A", "Alt+Up"},
      {"\x1b[13;5u", "Ctrl+Enter"},
      {"\x1b[27;5;13~", "Ctrl+Enter"},
      {"\x1b[97;5u", "Ctrl+a"},
      {"\x1b[97;2u", "A"},
      {"\x1b[97;1:3u", "a (release)"},
      {"\x1b[I\x1b[O", ""},              // focus reports are dropped
      {"\x1b[<0;3;4M", ""},              // SGR mouse reports are dropped
      {"\x1b[99;1X", ""},                // unknown sequences are dropped
      {"\x1b\x1b", "Esc Esc"},
      {"\xff" "a", "\xef\xbf\xbd a"},  // an invalid byte is U+FFFD, then decoding goes on
  };
  // The table pairs each input with its expected name; a failing case prints its bytes, so the row
  // is found by content.
  for (const Case& c : cases) {
    // The NUL case needs its length given explicitly.
    const std::string_view bytes = c.bytes[0] == '\0' ? std::string_view("\0", 1) : std::string_view(c.bytes);
    EXPECT_EQ(decode(bytes), c.expected) << "bytes: " << testing::PrintToString(std::string(bytes));
  }
}

TEST(Decoder, KeepsSequencesSplitAcrossReads) {
  const char* sequences[] = {"\x1b[1;2A", "\x1b[17;2~", "\x1b[1;5H", "\xe4\xb8\xad", "\x1bOP", "\x1b[[B", "\x1b\x1b[B"};
  for (std::string_view seq : sequences) {
    // Cuts run from 1 to size-1, so both halves are non-empty and every split point inside the
    // sequence is tried.
    for (size_t cut = 1; cut < seq.size(); ++cut) {
      Decoder d;
      auto first = d.feed(seq.substr(0, cut));
      // The first half alone must give no event at all, not an Esc, an Alt key or a replacement
      // character, because the decoder holds incomplete input.
      EXPECT_TRUE(first.empty()) << "cut " << cut << " of " << testing::PrintToString(std::string(seq));
      EXPECT_TRUE(d.waiting());
      auto second = d.feed(seq.substr(cut));
      // Completing the sequence gives exactly one event, and it must match decoding the same bytes
      // in one read.
      ASSERT_EQ(second.size(), 1u);
      EXPECT_EQ(describe(second), decode(seq));
      EXPECT_FALSE(d.waiting());
    }
  }
}

// An over-long sequence split after its length limit used to be dropped only
// up to the read boundary, so its tail came out as typed characters.
TEST(Decoder, DropsAnOverLongSequenceWholeWhereverTheReadsSplitIt) {
  // Four over-long sequences (runs of 90 semicolons, 80 and 70 ones, 70 twos) sit between ordinary
  // bytes; the expected text lists what remains as typed characters once each run is discarded.
  const std::string input = "a\x1b[" + std::string(90, ';') + "Bz\x1bO" + std::string(80, '1') + "Pq\x1b[" +
                            std::string(70, '1') + " !1\x1bO" + std::string(70, '2') + "*";
  EXPECT_EQ(decode(input), "a z q 1 *");
  // Every cut point must give the same events as the single read, including cuts far past a
  // sequence's length limit, with the tail of each run still discarded.
  for (size_t cut = 1; cut < input.size(); ++cut) {
    Decoder d;
    auto events = d.feed(std::string_view(input).substr(0, cut));
    for (auto& e : d.feed(std::string_view(input).substr(cut))) events.push_back(e);
    for (auto& e : d.timeout()) events.push_back(e);
    EXPECT_EQ(describe(events), "a z q 1 *") << "cut " << cut;
  }
}

TEST(Decoder, ResolvesUnfinishedInputOnlyAtTimeout) {
  Decoder d;
  // The x comes out at once while the trailing Esc is held back, since it may start a sequence.
  EXPECT_TRUE(d.feed("x\x1b").size() == 1);
  EXPECT_TRUE(d.waiting());
  EXPECT_EQ(describe(d.timeout()), "Esc");
  EXPECT_FALSE(d.waiting());

  EXPECT_TRUE(d.feed("\x1b[").empty());
  // An unfinished "\x1b[" is not dropped at timeout but resolved as Alt+[.
  EXPECT_EQ(describe(d.timeout()), "Alt+[");

  // A control sequence that never finishes is dropped, and what follows decodes.
  EXPECT_TRUE(d.feed("\x1b[1;").empty());
  EXPECT_EQ(describe(d.timeout()), "");
  // After the drop the decoder is back to plain input, so the next byte is an ordinary key.
  EXPECT_EQ(describe(d.feed("q")), "q");

  EXPECT_TRUE(d.feed("\xe4\xb8").empty());
  // Two bytes of a three-byte UTF-8 character become one U+FFFD at timeout.
  EXPECT_EQ(describe(d.timeout()), "\xef\xbf\xbd");
}

TEST(Decoder, DeliversPastesWholeWithEscapesInside) {
  // The body holds CR LF, a cursor sequence, a lone Esc and a multibyte character, all of which
  // must come back as literal paste text.
  const std::string body = "line 1\r\nline \x1b[A 2\x1b\tend \xe4\xb8\xad";
  const std::string stream = "a\x1b[200~" + body + "\x1b[201~b";
  // Every way of cutting the stream in two gives the same events.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    Decoder d;
    auto events = d.feed(std::string_view(stream).substr(0, cut));
    auto more = d.feed(std::string_view(stream).substr(cut));
    events.insert(events.end(), more.begin(), more.end());
    // Three events: the key a, the paste, the key b; no timeout is called, so the end marker alone
    // closes the paste.
    ASSERT_EQ(events.size(), 3u) << "cut " << cut;
    EXPECT_EQ(std::get<Paste>(events[1]).text, body) << "cut " << cut;
    EXPECT_EQ(describe({events[2]}), "b");
  }
}

TEST(Decoder, FinishesAPasteWhoseEndNeverCame) {
  Decoder d;
  // With no paste open, finish_paste yields nothing.
  EXPECT_TRUE(d.finish_paste().empty());
  // The partial end marker stays inside the paste instead of being decoded.
  EXPECT_TRUE(d.feed("\x1b[200~stuck\x1b[20").empty());
  EXPECT_TRUE(d.in_paste());
  // The text gathered so far is delivered, partial marker bytes included, and the paste state is
  // left.
  EXPECT_EQ(describe(d.finish_paste()), "paste[stuck\x1b[20]");
  EXPECT_EQ(describe(d.feed("\x11")), "Ctrl+q");  // keys work again
}

TEST(Decoder, CollectsALargePasteOverManyReads) {
  std::string body;
  // About 20000 rows; reads of 4093 bytes put the cuts at shifting places, including inside the
  // start and end markers.
  for (int i = 0; i < 20000; ++i) body += "row " + std::to_string(i) + "\n";
  const std::string stream = "\x1b[200~" + body + "\x1b[201~";
  Decoder d;
  std::vector<Event> events;
  for (size_t pos = 0; pos < stream.size(); pos += 4093) {
    auto part = d.feed(std::string_view(stream).substr(pos, 4093));
    // A timeout inside a paste must not end it.
    auto none = d.timeout();
    EXPECT_TRUE(none.empty());
    events.insert(events.end(), part.begin(), part.end());
  }
  // The paste is the only event, delivered once, when its end marker arrives.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<Paste>(events[0]).text, body);
}

}  // namespace
}  // namespace tavrel::term
