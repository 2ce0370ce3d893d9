#include "document/document.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "base/digest.h"
#include "base/files.h"
#include "base/unicode.h"
#include "formats/pretty/pretty.h"
#include "i18n/text.h"

namespace tavrel::document {

// ---- The background worker --------------------------------------------------------
//
// One thread for the whole process parses the texts of large working copies.
// formats::parse is a pure function of format and text (the readers keep no
// shared mutable state, every tree-sitter parser is made per parse, and the
// message language is an atomic), so the worker only needs its own copy of the
// text. A document has at most one job at a time; a newer text waits for the
// running job to end (poll_check starts it), so the worker never queues stale
// work behind a fast typist.
//
// Nobody waits for a result nobody wants: a job is cancelled when a newer text
// of its document supersedes it, when its document lets go of it (destroyed,
// or assigned over by another), and when the worker itself shuts down at exit.
// A cancelled parse ends soon, and its result is never installed.

namespace detail {

struct CheckJob {
  Format format;
  std::string text;                         // the worker's own copy of the working text
  uint64_t version = 0;                     // the document's work_version_ when copied
  formats::CancelFlag cancel{0};            // non-zero: the result will be thrown away
  bool done = false;                        // guarded by the worker's mutex
  std::optional<Result<FieldList>> result;  // set before `done`

  bool cancelled() const { return cancel.load(std::memory_order_relaxed) != 0; }
  void cancel_now() { cancel.store(1, std::memory_order_relaxed); }
};

}  // namespace detail

namespace {

class Worker {
 public:
  static Worker& instance() {
    static Worker worker;
    return worker;
  }

  void submit(std::shared_ptr<detail::CheckJob> job) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(job));
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    changed_.notify_all();
  }

  bool done(const detail::CheckJob& job) {
    std::lock_guard lock(mutex_);
    return job.done;
  }

  void wait(const detail::CheckJob& job) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return job.done; });
  }

  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      for (const std::shared_ptr<detail::CheckJob>& job : queue_) job->cancel_now();
      queue_.clear();
      if (running_) running_->cancel_now();
    }
    changed_.notify_all();
    // The parse under way was just cancelled and ends soon; it is still waited
    // for, because it reads the grammar tables, which must outlive it.
    if (thread_.joinable()) thread_.join();
  }

 private:
  Worker() = default;

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      std::shared_ptr<detail::CheckJob> job = std::move(queue_.front());
      queue_.pop_front();
      if (job->cancelled()) {
        // Superseded or let go of before it began: its result would be thrown away.
        job->done = true;
        changed_.notify_all();
        continue;
      }
      running_ = job;
      lock.unlock();
      Result<FieldList> parsed = formats::parse(job->format, job->text, &job->cancel);
      std::string().swap(job->text);  // the copy is not needed any more
      lock.lock();
      running_.reset();
      job->result.emplace(std::move(parsed));
      job->done = true;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;  // a job was queued or finished, or the worker stops
  std::deque<std::shared_ptr<detail::CheckJob>> queue_;
  std::shared_ptr<detail::CheckJob> running_;  // the job being parsed, if any
  std::thread thread_;
  bool stop_ = false;
};

// Starts `job` on the worker and returns the document's hold on it: when the
// last copy of that hold goes (the document is destroyed, assigned over, or
// drops the job), the job is cancelled. The worker keeps the job itself alive
// as long as it needs it.
std::shared_ptr<detail::CheckJob> start_job(std::shared_ptr<detail::CheckJob> job) {
  detail::CheckJob* raw = job.get();
  std::shared_ptr<detail::CheckJob> hold(raw, [keep = job](detail::CheckJob* held) { held->cancel_now(); });
  Worker::instance().submit(std::move(job));
  return hold;
}

// How many recent changes a document remembers for the views that catch up
// on them; a view more than this far behind starts over.
constexpr size_t kRememberedChanges = 16;

// The change turning `before` into `after`: the longest common prefix, then
// the longest common suffix of what is left.
Change change_between(std::string_view before, std::string_view after) {
  const size_t shorter = std::min(before.size(), after.size());
  size_t prefix = 0;
  // Word-sized steps first: a 10 MiB comparison must stay well under a millisecond or two.
  while (prefix + 8 <= shorter && std::memcmp(before.data() + prefix, after.data() + prefix, 8) == 0) prefix += 8;
  while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
  const size_t room = shorter - prefix;
  size_t suffix = 0;
  while (suffix + 8 <= room &&
         std::memcmp(before.data() + before.size() - suffix - 8, after.data() + after.size() - suffix - 8, 8) == 0) {
    suffix += 8;
  }
  while (suffix < room && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) ++suffix;
  return Change{prefix, before.size() - prefix - suffix, after.size() - prefix - suffix};
}

// Whether a text that was in editor form before bytes [offset, offset +
// inserted) were written over it still is: only the line feeds in that range
// and the one right after it can have changed, and the marks at the start
// only when the change reaches them. False when unsure (the full check then
// runs when it is next needed).
bool editor_form_kept(std::string_view text, size_t offset, size_t inserted, bool crlf) {
  constexpr size_t kMarkRoom = 6;  // the kept mark and a second one that would break the form
  if (offset < kMarkRoom) return false;
  const size_t end = std::min(offset + inserted + 1, text.size());
  for (size_t feed = text.find('\n', offset); feed < end; feed = text.find('\n', feed + 1)) {
    if ((text[feed - 1] == '\r') != crlf) return false;
  }
  return true;
}

// The start of line `target` of a text in editor form whose line `line`
// starts at byte `start` (line 0 at `base`, after a kept mark); npos when
// the text has too few lines. Walks the line feeds in between, or from the
// start when that is nearer.
size_t line_start_from(std::string_view text, size_t base, size_t line, size_t start, size_t target) {
  if (target < line && target <= line - target) {
    line = 0;
    start = base;
  }
  for (; line < target; ++line) {
    const size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) return std::string_view::npos;
    start = feed + 1;
  }
  for (; line > target; --line) {
    // start - 1 is the feed that ends the line before; the one before that
    // ends the line before it.
    if (start <= base) return std::string_view::npos;
    const void* feed = start - 1 > base ? memrchr(text.data() + base, '\n', start - 1 - base) : nullptr;
    start = feed ? static_cast<size_t>(static_cast<const char*>(feed) - text.data()) + 1 : base;
  }
  return start;
}

// Where the line break before the last `target` lines of a text in editor
// form begins (text.size() for none), given that the one before the last
// `after` lines begins at `end`; line breaks are `separator` bytes long. npos
// when the text has too few lines.
size_t separator_from(std::string_view text, size_t separator, size_t after, size_t end, size_t target) {
  for (; after < target; ++after) {
    if (end == 0) return std::string_view::npos;
    const void* feed = memrchr(text.data(), '\n', end);
    const size_t at = feed ? static_cast<size_t>(static_cast<const char*>(feed) - text.data()) : 0;
    if (!feed || at + 1 < separator) return std::string_view::npos;
    end = at + 1 - separator;
  }
  for (; after > target; --after) {
    if (after == 1) {
      end = text.size();
      continue;
    }
    const size_t feed = text.find('\n', end + separator);
    if (feed == std::string_view::npos) return std::string_view::npos;
    end = feed + 1 - separator;
  }
  return end;
}

// Puts `revision` into `text`: its range is replaced by its bytes. The range
// is clamped to the text so that a stale revision cannot read past it.
void apply(std::string& text, const Revision& revision) {
  const size_t offset = std::min(revision.offset, text.size());
  text.replace(offset, std::min(revision.removed, text.size() - offset), revision.text);
}

std::atomic<uint64_t> g_stamp_counter{1};

Error too_large() { return Error(i18n::tr("File exceeds the 10 MiB limit", "檔案超過 10 MiB 上限")); }

Error not_regular_file(const std::filesystem::path& path) {
  return Error(i18n::tr("Cannot open {}", "無法開啟 {}", path.native()),
               Error(i18n::tr("not a regular file (a device, pipe or socket is never read)",
                              "不是一般檔案（不讀取裝置、管線或 socket）")));
}

}  // namespace

SharedFields Document::empty_fields() {
  static const SharedFields empty = std::make_shared<const FieldList>();
  return empty;
}

uint64_t next_stamp() { return g_stamp_counter.fetch_add(1, std::memory_order_relaxed); }

Result<Document> Document::open_as(const std::filesystem::path& given, std::optional<Format> format,
                                   Checking checking) {
  Result<std::filesystem::path> absolute = base::absolute_path(given);
  if (!absolute) return std::move(absolute).error();
  Result<std::filesystem::path> real = base::canonical_path(*absolute);
  if (!real) return Error(i18n::tr("Cannot open {}", "無法開啟 {}", given.native()), std::move(real).error());

  Result<struct stat> st = base::stat_path(*real);
  if (!st) return std::move(st).error();
  if (S_ISDIR(st->st_mode)) return base::system_error(EISDIR);
  // FIFOs, devices and sockets are refused before any read: a pipe could block
  // forever and a device could stream without end.
  if (!S_ISREG(st->st_mode)) return not_regular_file(given);
  if (static_cast<uint64_t>(st->st_size) > formats::kMaxDocumentBytes) return too_large();

  // Read at most one byte past the limit whatever stat said, so a file that grew
  // in between (or a /proc file reporting size 0) is still bounded.
  Result<base::BoundedRead> read = base::read_file_bounded(*real, formats::kMaxDocumentBytes);
  if (!read) return std::move(read).error();
  if (!read->regular) return not_regular_file(given);
  if (read->over_limit) return too_large();
  std::string bytes = std::move(read->bytes);

  if (std::optional<size_t> bad = base::find_invalid_utf8(bytes)) {
    return Error(
        i18n::tr("Only UTF-8 is supported; the original file was left untouched", "目前支援 UTF-8；未修改原始檔案"),
        Error(i18n::tr("invalid UTF-8 at byte {}", "第 {} 位元組不是有效的 UTF-8", *bad)));
  }

  if (!format) {
    Result<Format> inferred = Format::infer(*real);
    if (!inferred) inferred = Format::infer(*absolute);
    if (!inferred) return std::move(inferred).error();
    format = *inferred;
  }

  Result<struct stat> again = base::stat_path(*real);
  if (!again) return std::move(again).error();
  const base::FileIdentity identity = base::identity_of(*again);

  Document doc;
  doc.path = std::move(*absolute);
  doc.real_path = std::move(*real);
  doc.disk_digest = base::sha256_hex(bytes);
  doc.crlf = bytes.find("\r\n") != std::string::npos;
  doc.bom = bytes.starts_with("\xEF\xBB\xBF");
  doc.work = bytes;
  doc.disk = std::move(bytes);
  doc.device = identity.device;
  doc.inode = identity.inode;
  doc.format = *format;
  doc.stamp = next_stamp();
  doc.background_ = checking == Checking::Background;
  doc.work_version_ = 1;
  // The tree of the text as opened becomes `saved_fields` whenever its check
  // ends, even if the working copy has moved on by then.
  doc.saved_version_ = doc.work_version_;
  doc.check();
  return doc;
}

// ---- Checking ------------------------------------------------------------------------

void Document::install(Result<FieldList> parsed) {
  if (parsed) {
    fields = std::make_shared<const FieldList>(std::move(*parsed));
    error.reset();
  } else {
    error = parsed.error().text();
  }
  checked_version_ = work_version_;
  if (saved_version_ == work_version_) {
    saved_fields = fields;
    saved_version_.reset();
  }
}

void Document::validate() { install(formats::parse(format, work)); }

void Document::check() {
  if (!background_ || work.size() < kBackgroundCheckBytes) {
    validate();
    return;
  }
  poll_check();
}

bool Document::check_pending() const { return checked_version_ != work_version_ || saved_version_.has_value(); }

bool Document::take_finished_job() {
  if (!job_ || !Worker::instance().done(*job_)) return false;
  std::shared_ptr<detail::CheckJob> job = std::move(job_);
  if (job->cancelled()) {
    // Whatever a cancelled parse gave (most often the cancellation itself) is
    // never installed. A saved tree that only this job could still give for a
    // text that is gone will not come any more.
    if (saved_version_ == job->version && job->version != work_version_) saved_version_.reset();
    return false;
  }
  bool changed = false;
  if (job->version == work_version_) {
    install(std::move(*job->result));
    return true;
  }
  if (saved_version_ == job->version) {
    // Only the tree of the saved text was waited for; a failed parse leaves the
    // saved tree as it was, as a failed validation leaves `fields`.
    if (*job->result) saved_fields = std::make_shared<const FieldList>(std::move(**job->result));
    saved_version_.reset();
    changed = true;
  }
  return changed;
}

// A running job whose text is no longer the working copy, and whose tree is
// not waited for as the saved one, can only give a result that is thrown away.
bool Document::cancel_superseded_job() {
  if (!job_ || job_->version == work_version_ || saved_version_ == job_->version) return false;
  job_->cancel_now();
  return true;
}

bool Document::poll_check() {
  bool changed = take_finished_job();
  cancel_superseded_job();
  if (job_ || checked_version_ == work_version_) return changed;
  if (!background_ || work.size() < kBackgroundCheckBytes) {
    validate();
    return true;
  }
  auto job = std::make_shared<detail::CheckJob>();
  job->format = format;
  job->text = work;
  job->version = work_version_;
  job_ = start_job(std::move(job));
  return changed;
}

void Document::settle() {
  // A superseded job is cancelled and let go of, not waited for.
  if (cancel_superseded_job()) job_.reset();
  if (job_ && (job_->version == work_version_ || saved_version_ == job_->version)) Worker::instance().wait(*job_);
  take_finished_job();
  if (checked_version_ != work_version_) validate();
  // A saved tree still waited for belongs to a text that is no longer the
  // working copy and whose job ended without it: nothing is left to wait for.
  if (saved_version_ && !job_) saved_version_.reset();
}

std::optional<Change> Document::change_since(uint64_t since) const {
  if (since == stamp) return Change{};
  // Walk back from the newest change to `since`, widening one range that
  // covers everything changed, in the coordinates of the current text.
  auto it = std::find_if(changes_.rbegin(), changes_.rend(), [&](const StampedChange& c) { return c.after == stamp; });
  if (it == changes_.rend()) return std::nullopt;
  std::optional<Change> merged;
  if (it->change.removed != 0 || it->change.inserted != 0) merged = it->change;
  uint64_t at = it->before;
  for (++it; at != since; ++it) {
    if (it == changes_.rend() || it->after != at) return std::nullopt;
    const Change& older = it->change;
    at = it->before;
    if (older.removed == 0 && older.inserted == 0) continue;  // a save: the text stayed
    if (!merged) {
      merged = older;
      continue;
    }
    // `older` led to the text `merged` started from (the middle text).
    const size_t lo = std::min(merged->offset, older.offset);
    const size_t mid_hi = std::max(merged->offset + merged->removed, older.offset + older.inserted);
    // Past mid_hi the middle text is untouched by both changes, so it maps to
    // the current text by the newer change's length difference and to the
    // oldest text by the older one's.
    const size_t cur_hi = mid_hi + merged->inserted - merged->removed;
    const size_t old_hi = mid_hi + older.removed - older.inserted;
    merged = Change{lo, old_hi - lo, cur_hi - lo};
  }
  return merged.value_or(Change{});
}

void Document::work_changed(const Change& change, std::optional<FieldList> parsed) {
  const uint64_t before = stamp;
  const bool was_editor_form = editor_form_stamp_ == stamp && stamp != 0;
  stamp = next_stamp();
  ++work_version_;
  if (changes_.size() == kRememberedChanges) changes_.erase(changes_.begin());
  changes_.push_back(StampedChange{before, stamp, change});
  if (was_editor_form && editor_form_kept(work, change.offset, change.inserted, crlf)) editor_form_stamp_ = stamp;
  if (parsed) {
    install(std::move(*parsed));
  } else {
    check();
  }
}

// ---- The working copy and its history ----------------------------------------------

void Document::set_work(std::string text) {
  // One pass finds both whether anything changed and where.
  const Change change = change_between(work, text);
  if (change.removed == 0 && change.inserted == 0) return;
  commit_work(std::move(text), change);
}

void Document::set_work_parsed(std::string text, FieldList parsed) {
  const Change change = change_between(work, text);
  if (change.removed == 0 && change.inserted == 0) return;
  commit_work(std::move(text), change, std::move(parsed));
}

bool Document::in_editor_form() const {
  if (editor_form_stamp_ == stamp && stamp != 0) return true;
  std::string_view t = work;
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (bom) {
    if (!t.starts_with(kBom)) return false;
    t.remove_prefix(3);
  }
  if (t.starts_with(kBom)) return false;  // editor_lines drops every leading mark; editor_text writes one
  for (size_t feed = t.find('\n'); feed != std::string_view::npos; feed = t.find('\n', feed + 1)) {
    const bool after_cr = feed > 0 && t[feed - 1] == '\r';
    if (after_cr != crlf) return false;
  }
  editor_form_stamp_ = stamp;
  return true;
}

void Document::set_work_lines(const std::vector<std::string>& lines, size_t first, size_t old_count, size_t new_count) {
  const std::string_view separator = crlf ? "\r\n" : "\n";
  const bool fits = first + new_count <= lines.size() && new_count > 0 && old_count > 0;
  if (!fits || !in_editor_form()) {
    set_work(editor_text(lines));
    editor_form_stamp_ = stamp;
    return;
  }
  // Bytes before the first changed line and after the last one are the same
  // in both texts: the lines outside the range did not change.
  const size_t base = bom ? 3 : 0;
  const size_t after = lines.size() - (first + new_count);  // unchanged lines after the range
  size_t offset = std::string_view::npos;
  size_t tail = std::string_view::npos;
  if (line_hint_.stamp == stamp && stamp != 0) {
    // Near the last splice (the usual case when typing): walk the few line
    // feeds in between instead of adding up the sizes of every line.
    offset = line_start_from(work, base, line_hint_.line, line_hint_.start, first);
    const size_t end = separator_from(work, separator.size(), line_hint_.after, work.size() - line_hint_.tail, after);
    if (end != std::string_view::npos) tail = work.size() - end;
  }
  if (offset == std::string_view::npos || tail == std::string_view::npos) {
    offset = base;
    for (size_t i = 0; i < first; ++i) offset += lines[i].size() + separator.size();
    tail = 0;
    for (size_t i = first + new_count; i < lines.size(); ++i) tail += separator.size() + lines[i].size();
  }
  const bool bounded = offset + tail <= work.size() && (offset == base || work[offset - 1] == '\n') &&
                       (tail == 0 || work[work.size() - tail] == separator[0]);
  if (!bounded) {
    // The lines do not belong to this working copy (cannot happen while the
    // editor follows it); the whole text is still right.
    set_work(editor_text(lines));
    editor_form_stamp_ = stamp;
    return;
  }
  const size_t old_end = work.size() - tail;
  std::string middle;
  for (size_t i = first; i < first + new_count; ++i) {
    if (i > first) middle += separator;
    middle += lines[i];
  }
  if (std::string_view(work).substr(offset, old_end - offset) == middle) {
    line_hint_ = LineHint{stamp, first, offset, after, tail};
    return;
  }
  // Edited in place: only the changed lines are copied, whatever the size of the text.
  push_undo(edit_work(offset, old_end - offset, middle));
  editor_form_stamp_ = stamp;
  line_hint_ = LineHint{stamp, first, offset, after, tail};
}

void Document::commit_work(std::string text, const Change& change, std::optional<FieldList> parsed) {
  Revision back{change.offset, change.inserted, work.substr(change.offset, change.removed)};
  work = std::move(text);
  work_changed(change, std::move(parsed));
  push_undo(std::move(back));
}

Revision Document::edit_work(size_t offset, size_t removed, std::string_view inserted) {
  Revision back{offset, inserted.size(), work.substr(offset, removed)};
  work.replace(offset, removed, inserted);
  work_changed(Change{offset, removed, inserted.size()});
  return back;
}

void Document::push_undo(Revision revision) {
  undo.push_back(std::move(revision));
  size_t total = 0;
  for (const Revision& r : undo) total += r.text.size();
  size_t drop = 0;
  while (undo.size() - drop > 1 && (undo.size() - drop > kMaxUndoRevisions || total > kMaxUndoBytes)) {
    total -= undo[drop].text.size();
    ++drop;
  }
  undo.erase(undo.begin(), undo.begin() + static_cast<std::ptrdiff_t>(drop));
  redo.clear();
}

bool Document::fits(const Revision& revision) {
  if (revision.offset <= work.size() && revision.removed <= work.size() - revision.offset) return true;
  // `work` was assigned behind the history's back: its steps would now make
  // texts that were never the working copy, so none of them is taken.
  undo.clear();
  redo.clear();
  return false;
}

bool Document::undo_step() {
  if (undo.empty() || !fits(undo.back())) return false;
  const Revision step = std::move(undo.back());
  undo.pop_back();
  redo.push_back(edit_work(step.offset, step.removed, step.text));
  return true;
}

bool Document::redo_step() {
  if (redo.empty() || !fits(redo.back())) return false;
  const Revision step = std::move(redo.back());
  redo.pop_back();
  undo.push_back(edit_work(step.offset, step.removed, step.text));
  return true;
}

std::string Document::undo_text(size_t i) const {
  std::string text = work;
  for (size_t k = undo.size(); k > i; --k) apply(text, undo[k - 1]);
  return text;
}

std::string Document::redo_text(size_t i) const {
  std::string text = work;
  for (size_t k = redo.size(); k > i; --k) apply(text, redo[k - 1]);
  return text;
}

Result<bool> Document::format_work() {
  Result<std::string> tidy = formats::format_text(format, work);
  if (!tidy) return std::move(tidy).error();
  if (*tidy == work) return false;
  set_work(std::move(*tidy));
  return true;
}

Result<void> Document::mark_saved() {
  // The saved tree must be the saved text's: finish its check first.
  settle();
  disk = work;
  disk_digest = base::sha256_hex(disk);
  saved_fields = fields;
  Result<struct stat> st = base::stat_path(real_path);
  if (!st) return std::move(st).error();
  const base::FileIdentity identity = base::identity_of(*st);
  device = identity.device;
  inode = identity.inode;
  const uint64_t before = stamp;
  stamp = next_stamp();
  if (changes_.size() == kRememberedChanges) changes_.erase(changes_.begin());
  changes_.push_back(StampedChange{before, stamp, Change{}});
  return {};
}

Result<void> Document::check_external() const {
  Result<std::filesystem::path> real = base::canonical_path(path);
  if (!real) return std::move(real).error();
  if (*real != real_path) {
    return Error(i18n::tr("Symlink target changed; reopen the file", "符號連結目標已改變，請重新開啟"));
  }
  Result<struct stat> st = base::stat_path(real_path);
  if (!st) return std::move(st).error();
  const base::FileIdentity identity = base::identity_of(*st);
  if (identity.device != device || identity.inode != inode) {
    return Error(i18n::tr("File identity on disk changed; reload and compare before saving. Nothing was written",
                          "磁碟檔案身分已變動，請重新讀取並比對；未覆寫"));
  }
  const Error modified(
      i18n::tr("File on disk was modified externally; reload and compare before saving. Nothing was written",
               "磁碟檔案已被外部修改，請重新讀取並比對；未覆寫"));
  // One byte more than the baseline is enough to know the content differs.
  Result<base::BoundedRead> read = base::read_file_bounded(real_path, disk.size());
  if (!read) return std::move(read).error();
  if (!read->regular || read->over_limit) return modified;
  if (base::sha256_hex(read->bytes) != disk_digest) return modified;
  return {};
}

bool Document::unsaved() const {
  // Small texts are compared each time: cheap, and right even for callers
  // that assign `work` without taking a stamp.
  if (work.size() != disk.size() || work.size() < kBackgroundCheckBytes) return work != disk;
  if (unsaved_stamp_ != stamp || stamp == 0) {
    unsaved_ = work != disk;
    unsaved_stamp_ = stamp;
  }
  return unsaved_;
}

std::string Document::editor_text(const std::vector<std::string>& lines) const {
  const std::string_view separator = crlf ? "\r\n" : "\n";
  size_t total = bom ? 3 : 0;
  for (const std::string& line : lines) total += line.size() + separator.size();
  std::string out;
  out.reserve(total);
  if (bom) out += "\xEF\xBB\xBF";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += separator;
    out += lines[i];
  }
  return out;
}

std::vector<std::string> editor_lines(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) break;
    // CR LF counts as one line break; a lone CR stays in its line.
    const size_t end = feed > start && text[feed - 1] == '\r' ? feed - 1 : feed;
    lines.emplace_back(text.substr(start, end - start));
    start = feed + 1;
  }
  lines.emplace_back(text.substr(start));
  return lines;
}

}  // namespace tavrel::document
