// The difference engine: Myers' O(ND) algorithm over two sequences of items
// (whole lines, or grapheme clusters of one line), each item compared byte for
// byte. Holds, in this order: the search budget, the operations of a result,
// and the two entry points (`diff`, `graphemes`).
//
// A result is a list of operations over half-open index ranges that covers both
// sequences completely and in order; equal runs pair items that are byte-equal;
// a deletion directly followed by an insertion comes as one replacement.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace tavrel::diff {

// ---- Budget -----------------------------------------------------------------

// How long a line difference may search for a minimal result before it settles
// for a coarser one (larger replaced blocks), counted from the start of the call.
inline constexpr std::chrono::milliseconds kLineBudget{500};

// A limit on the search. The engine asks `expired()` between search steps;
// once it says yes, every part not yet resolved becomes one replaced block.
class Budget {
 public:
  // No limit: the result is always a minimal difference.
  static Budget unlimited();
  // Runs out `limit` after this call, by the steady clock.
  static Budget after(std::chrono::milliseconds limit);
  // Runs out when `probe` first returns true, so tests can exhaust it on cue.
  explicit Budget(std::function<bool()> probe);

  // True once the budget has run out; stays true from then on.
  bool expired();

 private:
  std::function<bool()> probe_;  // empty for no limit
  bool spent_ = false;           // latched: the probe is not asked again
};

// ---- Operations -------------------------------------------------------------

enum class OpKind : uint8_t { Equal, Delete, Insert, Replace };

// One run of a result: old items [old_start, old_end) against new items
// [new_start, new_end). Equal runs have ranges of the same length; a deletion
// has an empty new range and an insertion an empty old range.
struct Op {
  OpKind kind;
  size_t old_start;
  size_t old_end;
  size_t new_start;
  size_t new_end;

  bool operator==(const Op&) const = default;
};

// ---- Entry points -----------------------------------------------------------

// The difference between two item sequences. With an unlimited budget it is
// minimal (fewest deleted plus inserted items), and always the same one of the
// minimal results: it takes a match as soon as one is available and deletes
// before it inserts where both stay minimal. With the first change applied to
// the old side, the new result has exactly one change fewer; the others may
// slide within runs of identical items (engine.cpp has an example). When the
// budget runs out the result is still correct, only coarser. Never fails.
std::vector<Op> diff(std::span<const std::string_view> old_items,
                     std::span<const std::string_view> new_items, Budget& budget);
std::vector<Op> diff(std::span<const std::string_view> old_items,
                     std::span<const std::string_view> new_items);

// The extended grapheme clusters of a text, in order; views into `text`.
std::vector<std::string_view> graphemes(std::string_view text);

}  // namespace tavrel::diff
