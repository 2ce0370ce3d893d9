// The engine in three stages, in the order they run:
//   1. shrink: trim the common prefix and suffix by direct comparison, map the
//      remaining items to class numbers (hash plus full compare, so equal class
//      means equal bytes), and drop old items whose class never occurs on the
//      new side: every difference deletes them, so the search never sees them;
//   2. search: Myers' linear-space refinement (divide and conquer on the middle
//      snake) over the class numbers, marking changed items;
//   3. report: walk both change marks together and emit the operations.
// The budget is only asked in stage 2; when it runs out, each part not yet
// resolved is marked changed whole, which is a valid (just not minimal) result.
//
// Which minimal difference: several usually exist, and the search picks one
// fixed path through the edit graph, the one that takes a match whenever one
// is available and otherwise deletes before it inserts whenever that still
// leads to a minimal result.
//
// What a merge can rely on: after the first hunk is merged into the old text,
// comparing again yields exactly one hunk fewer, so a selection kept on the
// first hunk lands on the next difference. The remaining hunks are not
// promised to stay where they were: they can slide within runs of identical
// lines. Old "a b a a" against new "b a" deletes lines 0 and 2; once the first
// delete is merged the old text is "b a a", where that second delete sits at
// line 1, but comparing again deletes line 2. Merging a later hunk promises
// nothing about the hunks above it: they can regroup into fewer.
#include "diff/engine.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>

#include "base/unicode.h"

namespace tavrel::diff {

// ---- Budget -----------------------------------------------------------------

Budget Budget::unlimited() { return Budget(std::function<bool()>()); }

Budget Budget::after(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  return Budget([deadline] { return std::chrono::steady_clock::now() >= deadline; });
}

Budget::Budget(std::function<bool()> probe) : probe_(std::move(probe)) {}

bool Budget::expired() {
  if (!spent_ && probe_ && probe_()) spent_ = true;
  return spent_;
}

namespace {

// ---- Stage 1: classes ---------------------------------------------------------

uint64_t load64(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

uint64_t load32(const char* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

uint64_t fold(uint64_t h, uint64_t w) {
  h = (h ^ w) * 0xFF51AFD7ED558CCDULL;
  return h ^ (h >> 32);
}

uint64_t hash_bytes(std::string_view s) {
  // Eight bytes per round, each folded in with a multiply and a shift; a short
  // tail is read as one load that overlaps the bytes before it (the length is
  // in the seed, so that costs no quality). Good enough to spread lines over
  // the table, and a collision only costs a compare.
  const char* p = s.data();
  const size_t n = s.size();
  uint64_t h = 0x9E3779B97F4A7C15ULL ^ (n * 0xC2B2AE3D27D4EB4FULL);
  if (n >= 8) {
    const char* last = p + n - 8;
    for (; p < last; p += 8) h = fold(h, load64(p));
    h = fold(h, load64(last));
  } else if (n >= 4) {
    h = fold(h, load32(p) | (load32(p + n - 4) << 32));
  } else if (n > 0) {
    const auto byte = [&](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(p[i])); };
    h = fold(h, byte(0) | (byte(n / 2) << 8) | (byte(n - 1) << 16));
  }
  h *= 0x94D049BB133111EBULL;
  return h ^ (h >> 31);
}

// Byte equality without a library call: most lines are a few dozen bytes,
// where calling memcmp costs more than comparing.
bool same_bytes(const char* a, const char* b, size_t n) {
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) {
      if (load64(a + i) != load64(b + i)) return false;
    }
    return load64(a + n - 8) == load64(b + n - 8);
  }
  if (n >= 4) return load32(a) == load32(b) && load32(a + n - 4) == load32(b + n - 4);
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Gives every distinct item a dense class number, by open addressing. Built
// for millions of lines: each slot holds what a lookup needs (a tag from the
// hash, the class and the representative's bytes), so a lookup touches one
// slot and, on a tag match, the representative's bytes for the full compare;
// and classify_all prefetches both a few items ahead, so those cache misses
// overlap instead of queueing.
class Classifier {
 public:
  // Classes of all items, in order.
  std::vector<uint32_t> classify_all(std::span<const std::string_view> items) {
    // Hashes are computed kAhead items early and wait in a ring.
    uint64_t ring[kAhead];
    const size_t n = items.size();
    for (size_t i = 0; i < std::min(n, kAhead); ++i) ring[i] = hash_bytes(items[i]);
    std::vector<uint32_t> classes(n);
    for (size_t i = 0; i < n; ++i) {
      const uint64_t h = ring[i % kAhead];
      if (i + kAhead < n) {
        // Slot of item i+16 into cache now; eight items later, when that slot
        // has arrived, the representative it points at.
        const uint64_t ahead = hash_bytes(items[i + kAhead]);
        ring[i % kAhead] = ahead;
        __builtin_prefetch(&slots_[ahead & mask_]);
      }
      if (i + kAhead / 2 < n) __builtin_prefetch(slots_[ring[(i + kAhead / 2) % kAhead] & mask_].ptr);
      classes[i] = classify(items[i], h);
    }
    return classes;
  }

  size_t count() const { return count_; }

 private:
  static constexpr size_t kAhead = 16;  // prefetch distance in items (a power of two); 8 to 32 measured alike

  struct Slot {
    const char* ptr = nullptr;  // representative's bytes; null for an empty slot
    uint32_t size = 0;          // its length
    uint32_t tag = 0;           // high half of its hash, checked before the bytes
    uint32_t cls = 0;           // its class
  };

  uint32_t classify(std::string_view item, uint64_t h) {
    const auto tag = static_cast<uint32_t>(h >> 32);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.ptr == nullptr) {
        // Empty items need a non-null pointer too, so that the slot reads as taken.
        slot = Slot{item.data() ? item.data() : "", static_cast<uint32_t>(item.size()), tag,
                    static_cast<uint32_t>(count_++)};
        const uint32_t cls = slot.cls;
        if (2 * count_ > slots_.size()) grow();  // keep the load at most one half
        return cls;
      }
      if (slot.tag == tag && slot.size == item.size() && same_bytes(slot.ptr, item.data(), item.size())) {
        return slot.cls;
      }
    }
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.ptr == nullptr) continue;
      size_t i = hash_bytes(std::string_view(slot.ptr, slot.size)) & mask_;
      while (slots_[i].ptr != nullptr) i = (i + 1) & mask_;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_ = std::vector<Slot>(1024);
  size_t mask_ = 1023;
  size_t count_ = 0;  // classes handed out
};

// ---- Stage 2: the search ---------------------------------------------------------

// Item counts at which the search is not attempted: diagonal indexes must fit
// an int with room for the sentinels. Far above any document we open.
constexpr size_t kMaxSearchItems = INT_MAX / 4;

// Diagonal arrays hold x values; these mark a diagonal not reached yet. They
// compare below (forward) or above (backward) every real x, so the choice of
// the better neighbour needs no extra test for them.
constexpr int kForwardNone = -1;
constexpr int kBackwardNone = INT_MAX;

// A point of the edit graph: x old items and y new items consumed. Diagonal k
// holds the points with x - y == k.
struct Point {
  int x, y;
};

// A stretch of diagonal k, the points (x, x - k) with lo <= x <= hi, all at the
// same remaining cost: a path that reaches one of them has reached the stretch.
struct Stretch {
  int k, lo, hi;
};

// Where the forward and backward frontiers first overlap: the highest diagonal
// they overlap on and the overlap itself, and how many edits the backward side
// had made by then.
struct Meeting {
  Stretch overlap;
  int backward_edits;
};

// Myers, "An O(ND) Difference Algorithm and Its Variations" (Algorithmica
// 1986), section 4b: search forward from the start and backward from the goal
// at once, one edit per round each, until the frontiers overlap on a diagonal;
// the overlap lies on a minimal path, so the problem splits there into two of
// half the cost, solved the same way.
//
// The split is chosen so that the result is the fixed path described at the
// top of this file. At every cost that path stands on the highest diagonal any
// minimal path stands on at that cost, so it crosses the meeting round on the
// highest overlapping diagonal; but where along that diagonal depends on how it
// arrived. So the first half is solved as "from the start to any point of the
// overlap stretch", which yields the point where the path leaves the stretch,
// and the second half runs from there to the goal.
class Search {
 public:
  Search(const uint32_t* a, int n, const uint32_t* b, int m, Budget& budget)
      : a_(a), b_(b), budget_(budget), changed_a_(n, 0), changed_b_(m, 0) {
    // Every search of this run has diagonals within [-m, n]; one slot more on
    // each side holds the sentinel written beyond a search's outermost
    // diagonal. The arrays start uninitialised: meet() writes every slot
    // before it reads it, and pages never touched are never faulted in, which
    // matters when a 10 MiB comparison only needs a few hundred diagonals.
    const size_t diagonals = static_cast<size_t>(n) + m + 3;
    fwd_store_.reset(new int[diagonals]);
    bwd_store_.reset(new int[diagonals]);
    fwd_ = fwd_store_.get() + m + 1;
    bwd_ = bwd_store_.get() + m + 1;
    solve(Point{0, 0}, Stretch{n - m, n, n});
  }

  std::vector<uint8_t>& changed_a() { return changed_a_; }
  std::vector<uint8_t>& changed_b() { return changed_b_; }

 private:
  // Follows matches from x on diagonal k, staying below (x_end, y_end).
  int snake(int x, int k, int x_end, int y_end) const {
    int y = x - k;
    while (x < x_end && y < y_end && a_[x] == b_[y]) ++x, ++y;
    return x;
  }

  // The give-up branch: everything from p to the goal point is changed.
  void mark_changed(Point p, Point goal) {
    for (int x = p.x; x < goal.x; ++x) changed_a_[x] = 1;
    for (int y = p.y; y < goal.y; ++y) changed_b_[y] = 1;
  }

  // Marks the path from p to the stretch and returns the x where it leaves the
  // stretch (the end of its last run of matches). Recursion only takes first
  // halves, each about half the cost, so its depth is about log2 of the cost.
  int solve(Point p, Stretch goal) {
    for (;;) {
      const int x_end = goal.hi, y_end = goal.hi - goal.k;
      const int kp = p.x - p.y;
      p.x = snake(p.x, kp, x_end, y_end);
      p.y = p.x - kp;
      if (kp == goal.k && p.x >= goal.lo) return p.x;
      // Only the part of the stretch at or after p can be reached from p.
      goal.lo = std::max({goal.lo, p.x, p.y + goal.k});
      const Point low{goal.lo, goal.lo - goal.k};
      if (p.x == x_end || p.y == y_end || budget_.expired()) {
        // One side is used up (only deletions or only insertions remain),
        // or time is: either way the straight route is the answer.
        mark_changed(p, low);
        return goal.lo;
      }
      const std::optional<Meeting> meeting = meet(p, goal);
      if (!meeting) {
        mark_changed(p, low);
        return goal.lo;
      }
      if (meeting->backward_edits == 0) {
        // One edit reaches the stretch; its direction is forced.
        if (goal.k == kp + 1) {
          changed_a_[p.x] = 1;
          return snake(p.x + 1, goal.k, x_end, y_end);
        }
        changed_b_[p.y] = 1;
        return snake(p.x, goal.k, x_end, y_end);
      }
      const Stretch& middle = meeting->overlap;
      const int leave = solve(p, middle);
      p = Point{leave, leave - middle.k};
    }
  }

  // Runs both frontiers from p and from the stretch's lowest point until they
  // overlap; nothing when the budget runs out first.
  //
  // Frontier bookkeeping: in round d the forward search holds the diagonals
  // flo, flo+2, ..., fhi, which widen by one per side per round until they meet
  // the outermost diagonals kmin and kmax; from then on they alternate inward
  // by one to keep the parity of d. A diagonal entering the range finds a
  // sentinel there (written when its neighbour entered), and an edge that stops
  // widening reads the value of two rounds ago. The backward search mirrors
  // this. Both loops run from the highest diagonal down, so the first overlap
  // found is on the highest diagonal.
  std::optional<Meeting> meet(Point p, const Stretch& goal) {
    const int x0 = p.x, y0 = p.y, x1 = goal.hi, y1 = goal.hi - goal.k;
    const int kmin = x0 - y1, kmax = x1 - y0;
    const int kf = x0 - y0, kb = goal.k;
    const bool odd = ((kf - kb) & 1) != 0;
    int* fwd = fwd_;
    int* bwd = bwd_;
    fwd[kf] = x0;
    fwd[kf - 1] = fwd[kf + 1] = kForwardNone;
    // A path that reaches any point of the stretch reaches its lowest point no
    // later, so the backward search starts from there.
    {
      int x = goal.lo, y = goal.lo - goal.k;
      while (x > x0 && y > y0 && a_[x - 1] == b_[y - 1]) --x, --y;
      bwd[kb] = x;
    }
    bwd[kb - 1] = bwd[kb + 1] = kBackwardNone;
    int flo = kf, fhi = kf, blo = kb, bhi = kb;
    // A minimal path has at most (x1-x0)+(y1-y0) edits, so the frontiers meet
    // by the round after half of that; the bound only guards the loop.
    const int max_rounds = ((x1 - x0) + (y1 - y0)) / 2 + 2;

    for (int d = 1; d <= max_rounds; ++d) {
      if (budget_.expired()) return std::nullopt;

      if (flo > kmin) fwd[--flo - 1] = kForwardNone; else ++flo;
      if (fhi < kmax) fwd[++fhi + 1] = kForwardNone; else --fhi;
      for (int k = fhi; k >= flo; k -= 2) {
        // Best of: the point reached on this diagonal two rounds ago, a step
        // right from diagonal k-1, a step down from diagonal k+1. A step that
        // would leave the box is not taken: such a neighbour already lies on
        // the box's edge and a path through it finishes at least as cheaply.
        int x = fwd[k];
        const int left = fwd[k - 1];
        if (left != kForwardNone && left < x1) x = std::max(x, left + 1);
        const int above = fwd[k + 1];
        if (above != kForwardNone && above - (k + 1) < y1) x = std::max(x, above);
        if (x == kForwardNone) continue;
        x = snake(x, k, x1, y1);
        fwd[k] = x;
        if (odd && k >= blo && k <= bhi && bwd[k] != kBackwardNone && bwd[k] <= x) {
          return Meeting{Stretch{k, bwd[k], x}, d - 1};
        }
      }

      if (blo > kmin) bwd[--blo - 1] = kBackwardNone; else ++blo;
      if (bhi < kmax) bwd[++bhi + 1] = kBackwardNone; else --bhi;
      for (int k = bhi; k >= blo; k -= 2) {
        // Mirror image: a step left from diagonal k+1 or up from diagonal k-1.
        int x = bwd[k];
        const int right = bwd[k + 1];
        if (right != kBackwardNone && right > x0) x = std::min(x, right - 1);
        const int below = bwd[k - 1];
        if (below != kBackwardNone && below - (k - 1) > y0) x = std::min(x, below);
        if (x == kBackwardNone) continue;
        int y = x - k;
        while (x > x0 && y > y0 && a_[x - 1] == b_[y - 1]) --x, --y;
        bwd[k] = x;
        if (!odd && k >= flo && k <= fhi && fwd[k] != kForwardNone && x <= fwd[k]) {
          return Meeting{Stretch{k, x, fwd[k]}, d};
        }
      }
    }
    return std::nullopt;
  }

  const uint32_t* a_;
  const uint32_t* b_;
  Budget& budget_;
  std::vector<uint8_t> changed_a_;  // 1 for old items the path deletes
  std::vector<uint8_t> changed_b_;  // 1 for new items the path inserts
  std::unique_ptr<int[]> fwd_store_;  // furthest forward x per diagonal
  std::unique_ptr<int[]> bwd_store_;  // furthest backward x per diagonal
  int* fwd_ = nullptr;              // fwd_store_ shifted so that fwd_[k] is diagonal k
  int* bwd_ = nullptr;
};

// ---- Stage 3: report -----------------------------------------------------------

void push_op(std::vector<Op>& ops, Op op) {
  if (!ops.empty() && ops.back().kind == OpKind::Equal && op.kind == OpKind::Equal &&
      ops.back().old_end == op.old_start) {
    ops.back().old_end = op.old_end;
    ops.back().new_end = op.new_end;
    return;
  }
  ops.push_back(op);
}

// Emits the operations of a middle part whose change marks are known, with
// indexes shifted by `base_old` / `base_new`. Unmarked items pair up in order.
void report(const std::vector<uint8_t>& ca, const std::vector<uint8_t>& cb, size_t base_old,
            size_t base_new, std::vector<Op>& ops) {
  const size_t n = ca.size(), m = cb.size();
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && !ca[i] && !cb[j]) {
      const size_t i0 = i, j0 = j;
      while (i < n && j < m && !ca[i] && !cb[j]) ++i, ++j;
      push_op(ops, {OpKind::Equal, base_old + i0, base_old + i, base_new + j0, base_new + j});
      continue;
    }
    const size_t i0 = i, j0 = j;
    while (i < n && ca[i]) ++i;
    while (j < m && cb[j]) ++j;
    if (i == i0 && j == j0) {
      // Unmarked items left on one side only: the marks do not pair up. The
      // search never produces that; report the rest as replaced rather than
      // emit an unequal "equal" run.
      i = n;
      j = m;
    }
    const OpKind kind = i == i0 ? OpKind::Insert : j == j0 ? OpKind::Delete : OpKind::Replace;
    ops.push_back({kind, base_old + i0, base_old + i, base_new + j0, base_new + j});
  }
}

}  // namespace

std::vector<Op> diff(std::span<const std::string_view> old_items,
                     std::span<const std::string_view> new_items, Budget& budget) {
  const size_t n = old_items.size(), m = new_items.size();
  size_t prefix = 0;
  while (prefix < n && prefix < m && old_items[prefix] == new_items[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < n - prefix && suffix < m - prefix &&
         old_items[n - 1 - suffix] == new_items[m - 1 - suffix]) {
    ++suffix;
  }
  const size_t mid_n = n - prefix - suffix, mid_m = m - prefix - suffix;

  std::vector<Op> ops;
  if (prefix > 0) ops.push_back({OpKind::Equal, 0, prefix, 0, prefix});

  if (mid_n > 0 || mid_m > 0) {
    std::vector<uint8_t> ca(mid_n, 1), cb(mid_m, 1);
    if (mid_n > 0 && mid_m > 0 && mid_n <= kMaxSearchItems && mid_m <= kMaxSearchItems) {
      Classifier classes;
      const std::vector<uint32_t> ia = classes.classify_all(old_items.subspan(prefix, mid_n));
      std::vector<uint32_t> ib = classes.classify_all(new_items.subspan(prefix, mid_m));
      std::vector<uint8_t> in_b(classes.count(), 0);
      for (uint32_t c : ib) in_b[c] = 1;

      // The search runs over the old items that have a partner on the new
      // side; the others keep their mark. Only the old side is thinned: the
      // path deletes a partnerless old item as soon as it meets one, so
      // dropping it changes no choice, but where a partnerless new item is
      // inserted depends on whether the old item facing it may be deleted,
      // so new items all stay.
      std::vector<uint32_t> ra, where_a;
      for (size_t i = 0; i < mid_n; ++i) {
        if (in_b[ia[i]]) ra.push_back(ia[i]), where_a.push_back(static_cast<uint32_t>(i));
      }
      Search search(ra.data(), static_cast<int>(ra.size()), ib.data(), static_cast<int>(mid_m), budget);
      for (size_t r = 0; r < ra.size(); ++r) ca[where_a[r]] = search.changed_a()[r];
      cb = std::move(search.changed_b());
    }
    report(ca, cb, prefix, prefix, ops);
  }

  if (suffix > 0) push_op(ops, {OpKind::Equal, n - suffix, n, m - suffix, m});
  return ops;
}

std::vector<Op> diff(std::span<const std::string_view> old_items,
                     std::span<const std::string_view> new_items) {
  Budget budget = Budget::unlimited();
  return diff(old_items, new_items, budget);
}

std::vector<std::string_view> graphemes(std::string_view text) {
  std::vector<std::string_view> clusters;
  for (size_t pos = 0; pos < text.size();) {
    const size_t end = base::next_grapheme_end(text, pos);
    clusters.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return clusters;
}

}  // namespace tavrel::diff
