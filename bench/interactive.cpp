// Keystroke to frame on large documents: drives App::handle (and the loop's
// paste) and tui::draw into an in-memory 120 x 32 screen, as the main loop
// does, and times each key from its arrival to the frame's bytes being ready.
// Prints one table row per action, format and size with the sample count,
// the median and the 95th percentile in milliseconds.
//
// Documents are generated: about 100 KiB, 1 MiB and 10 MiB of YAML, JSON,
// XML and INI, each a run of sections holding a quoted name, numbers,
// booleans and (YAML, JSON) a short list. A row runs its keystrokes until it
// has `--samples` of them (200 by default) or its time budget is spent (then
// it says how many it got, at least 3).
//
//   ./bench_interactive [--samples=N] [--budget-s=S] [--sizes=100k,1m,10m]
//                       [--formats=yaml,json,xml,ini] [--rows=type,enter,...]
//
// Keys follow each other without waiting for a background structure check,
// as when typing: the check runs on the other core meanwhile (and competes
// for it, as it would). Documents are opened and settled before a row.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "document/document.h"
#include "i18n/lang.h"
#include "tui/detail/loop.h"
#include "tui/tui.h"
#include "ui/screen.h"

namespace {

using namespace tavrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using term::Key;
using term::KeyCode;

constexpr int kWidth = 120;
constexpr int kHeight = 32;

// ---- Options -----------------------------------------------------------------

struct Options {
  size_t samples = 200;
  double budget_s = 20;
  std::vector<std::string> sizes{"100k", "1m", "10m"};
  std::vector<std::string> formats{"yaml", "json", "xml", "ini"};
  std::vector<std::string> rows{"type", "enter", "backspace", "paste", "down", "pagedown", "fold", "unfold", "confirm", "open", "idle"};
};

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

bool wanted(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

size_t bytes_of(const std::string& size) {
  if (size == "100k") return 100 * 1024;
  if (size == "1m") return 1024 * 1024;
  return 10 * 1024 * 1024 - 4096;  // just within the 10 MiB limit
}

// ---- Documents -----------------------------------------------------------------

std::string section_yaml(size_t n) {
  const std::string k = std::to_string(n);
  return "section_" + k + ":\n  name: \"service " + k + "\"\n  port: " + std::to_string(8000 + n % 1000) +
         "\n  enabled: true\n  ratio: 0." + k + "\n  # tuned by hand\n  tags:\n    - alpha\n    - beta\n";
}

std::string section_json(size_t n, bool last) {
  const std::string k = std::to_string(n);
  return "  \"section_" + k + "\": {\n    \"name\": \"service " + k + "\",\n    \"port\": " +
         std::to_string(8000 + n % 1000) + ",\n    \"enabled\": true,\n    \"ratio\": 0." + k +
         ",\n    \"tags\": [\"alpha\", \"beta\"]\n  }" + (last ? "\n" : ",\n");
}

std::string section_xml(size_t n) {
  const std::string k = std::to_string(n);
  return "  <section id=\"" + k + "\">\n    <name>service " + k + "</name>\n    <port>" +
         std::to_string(8000 + n % 1000) + "</port>\n    <enabled>true</enabled>\n    <!-- tuned by hand -->\n  </section>\n";
}

std::string section_ini(size_t n) {
  const std::string k = std::to_string(n);
  return "[section_" + k + "]\nname = service " + k + "\nport = " + std::to_string(8000 + n % 1000) +
         "\nenabled = true\n; tuned by hand\n\n";
}

std::string generate(const std::string& format, size_t target) {
  std::string out;
  if (format == "json") out = "{\n";
  if (format == "xml") out = "<?xml version=\"1.0\"?>\n<config>\n";
  const size_t tail = 32;
  for (size_t n = 1; out.size() + 400 + tail < target; ++n) {
    if (format == "yaml") out += section_yaml(n);
    if (format == "json") out += section_json(n, false);
    if (format == "xml") out += section_xml(n);
    if (format == "ini") out += section_ini(n);
  }
  if (format == "json") out += section_json(0, true) + "}\n";
  if (format == "xml") out += "</config>\n";
  return out;
}

// ---- The application -------------------------------------------------------------

const fs::path& scratch() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "tavrel-bench-interactive-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    return fs::path(tmpl);
  }();
  return dir;
}

void write_file(const fs::path& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
  std::fclose(f);
}

std::unique_ptr<app::App> new_app() {
  static int stores = 0;
  auto store = storage::Store::open(scratch() / ("state" + std::to_string(++stores)));
  if (!store) {
    std::fprintf(stderr, "store: %s\n", store.error().text().c_str());
    std::abort();
  }
  return std::make_unique<app::App>(std::move(*store));
}

struct Frame {
  ui::Screen screen;
  void draw(app::App& app) {
    tui::draw(screen.begin_frame(kWidth, kHeight), app);
    const std::string bytes = screen.end_frame();
    volatile size_t sink = bytes.size();
    (void)sink;
  }
};

// Waits until no structure check is pending and installs its result (no-ops
// when checks are synchronous). Templates, so the benchmark also builds
// against an editor without background checks, for comparison.
template <class A>
void settle(A& app) {
  if constexpr (requires { app.settle_check(); }) app.settle_check();
}
template <class A>
void poll(A& app) {
  if constexpr (requires { app.poll_check(); }) app.poll_check();
}

// Opens `path` and draws until the structure is ready; the app is on Structure.
std::unique_ptr<app::App> opened(const fs::path& path, Frame& frame) {
  auto app = new_app();
  if (auto r = app->open(path); !r) {
    std::fprintf(stderr, "open: %s\n", r.error().text().c_str());
    std::abort();
  }
  settle(*app);
  poll(*app);
  frame.draw(*app);
  return app;
}

// ---- Measuring ---------------------------------------------------------------------

struct Stats {
  size_t n = 0;
  double median = 0;
  double p95 = 0;
};

Stats stats(std::vector<double> ms) {
  Stats s;
  s.n = ms.size();
  if (ms.empty()) return s;
  std::sort(ms.begin(), ms.end());
  s.median = ms[ms.size() / 2];
  s.p95 = ms[std::min(ms.size() - 1, (ms.size() * 95 + 99) / 100 - 1)];
  return s;
}

// Runs `step` (which returns its own timed milliseconds) until enough samples
// or the budget is spent.
Stats measure(const Options& options, const std::function<double()>& step, size_t cap = SIZE_MAX) {
  std::vector<double> ms;
  const auto start = Clock::now();
  const size_t want = std::min(options.samples, cap);
  while (ms.size() < want) {
    ms.push_back(step());
    const double spent = std::chrono::duration<double>(Clock::now() - start).count();
    if (ms.size() >= 3 && spent > options.budget_s) break;
  }
  return stats(std::move(ms));
}

double since_ms(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// One key to the frame drawn.
double key_to_frame(app::App& app, Frame& frame, const Key& key) {
  const auto t0 = Clock::now();
  if (auto r = app.handle(key); !r) {
    std::fprintf(stderr, "key failed: %s\n", r.error().text().c_str());
    std::abort();
  }
  poll(app);
  frame.draw(app);
  return since_ms(t0);
}

// The first line at or after the middle holding `needle`, with the column where `needle` starts.
ui::Position middle_position(const app::App& app, const std::string& needle) {
  const auto& lines = app.editor.lines();
  for (size_t l = lines.size() / 2; l < lines.size(); ++l) {
    const size_t at = lines[l].find(needle);
    if (at != std::string::npos) return ui::Position{l, at};  // ASCII documents: bytes are characters
  }
  std::abort();
}

void print_row(const std::string& action, const std::string& format, const std::string& size, const Stats& s) {
  std::printf("| %-28s | %-4s | %-4s | %4zu | %9.3f | %9.3f |\n", action.c_str(), format.c_str(), size.c_str(), s.n,
              s.median, s.p95);
  std::fflush(stdout);
}

void run_source_rows(const Options& o, const std::string& format, const std::string& size, const fs::path& path) {
  Frame frame;
  if (wanted(o.rows, "type")) {
    auto app = opened(path, frame);
    (void)app->handle(Key::function(5));
    frame.draw(*app);
    app->editor.set_cursor(middle_position(*app, "service "));
    print_row("source: type a character", format, size,
              measure(o, [&] { return key_to_frame(*app, frame, Key::character(U'x')); }));
  }
  if (wanted(o.rows, "enter") || wanted(o.rows, "backspace")) {
    auto app = opened(path, frame);
    (void)app->handle(Key::function(5));
    frame.draw(*app);
    ui::Position at = middle_position(*app, format == "xml" ? "  <section" : format == "ini" ? "[section" : format == "json" ? "  \"section" : "section_");
    at.column = 0;
    app->editor.set_cursor(at);
    std::vector<double> enter_ms;
    std::vector<double> back_ms;
    const auto start = Clock::now();
    while (enter_ms.size() < o.samples) {
      enter_ms.push_back(key_to_frame(*app, frame, Key::named(KeyCode::Enter)));
      back_ms.push_back(key_to_frame(*app, frame, Key::named(KeyCode::Backspace)));
      if (enter_ms.size() >= 3 && std::chrono::duration<double>(Clock::now() - start).count() > o.budget_s) break;
    }
    if (wanted(o.rows, "enter")) print_row("source: Enter", format, size, stats(enter_ms));
    if (wanted(o.rows, "backspace")) print_row("source: Backspace at line start", format, size, stats(back_ms));
  }
  if (wanted(o.rows, "paste")) {
    auto app = opened(path, frame);
    (void)app->handle(Key::function(5));
    frame.draw(*app);
    // Fifty whole lines from the start of a section, pasted at a section
    // start, so the text stays well formed (INI and YAML repeat keys, which
    // both readers accept or report the same way each time).
    const std::string key = format == "xml" ? "  <section" : format == "ini" ? "[section" : format == "json" ? "  \"section" : "section_";
    ui::Position at = middle_position(*app, key);
    at.column = 0;
    std::string block;
    const auto& lines = app->editor.lines();
    for (size_t l = at.line; l < at.line + 50 && l < lines.size(); ++l) block += lines[l] + "\n";
    if (format == "json" || format == "yaml") {
      // Keys must not repeat in JSON objects: rename the pasted sections each time.
    }
    app->editor.set_cursor(at);
    size_t count = 0;
    print_row("source: paste 50 lines", format, size, measure(o, [&] {
                std::string text = block;
                // A fresh key each time keeps JSON and YAML free of duplicate keys.
                for (size_t p = text.find("section_"); p != std::string::npos; p = text.find("section_", p + 1)) {
                  text.insert(p + 8, "p" + std::to_string(count) + "_");
                }
                ++count;
                const auto t0 = Clock::now();
                tui::detail::paste(*app, text);
                poll(*app);
                frame.draw(*app);
                return since_ms(t0);
              }));
  }
}

void run_structure_rows(const Options& o, const std::string& format, const std::string& size, const fs::path& path) {
  Frame frame;
  if (wanted(o.rows, "down") || wanted(o.rows, "pagedown")) {
    auto app = opened(path, frame);
    if (wanted(o.rows, "down")) {
      print_row("structure: Down", format, size,
                measure(o, [&] { return key_to_frame(*app, frame, Key::named(KeyCode::Down)); }));
    }
    if (wanted(o.rows, "pagedown")) {
      print_row("structure: PageDown", format, size,
                measure(o, [&] { return key_to_frame(*app, frame, Key::named(KeyCode::PageDown)); }));
    }
  }
  if (wanted(o.rows, "fold") || wanted(o.rows, "unfold")) {
    auto app = opened(path, frame);
    // A container in the middle of the list: the first section after half way.
    const auto& rows = app->visible_fields();
    size_t target = rows.size() / 2;
    while (target < rows.size() && !(rows[target].container() && rows[target].depth() <= 2 &&
                                     rows[target].label().find("section") != std::string::npos)) {
      ++target;
    }
    if (target == rows.size()) target = rows.size() / 2;
    app->field_selected = target;
    frame.draw(*app);
    std::vector<double> fold_ms;
    std::vector<double> unfold_ms;
    const auto start = Clock::now();
    while (fold_ms.size() < o.samples) {
      fold_ms.push_back(key_to_frame(*app, frame, Key::named(KeyCode::Left)));
      unfold_ms.push_back(key_to_frame(*app, frame, Key::named(KeyCode::Right)));
      if (fold_ms.size() >= 3 && std::chrono::duration<double>(Clock::now() - start).count() > o.budget_s) break;
    }
    if (wanted(o.rows, "fold")) print_row("structure: fold", format, size, stats(fold_ms));
    if (wanted(o.rows, "unfold")) print_row("structure: unfold", format, size, stats(unfold_ms));
  }
  if (wanted(o.rows, "confirm")) {
    auto app = opened(path, frame);
    // A leaf in the middle: the port of a section half way down.
    const auto& rows = app->visible_fields();
    size_t target = rows.size() / 2;
    while (target < rows.size() && (rows[target].container() || rows[target].label() != "port")) ++target;
    app->field_selected = target;
    frame.draw(*app);
    size_t count = 0;
    print_row("structure: confirm a value", format, size, measure(o, [&] {
                if (auto r = app->handle(Key::named(KeyCode::Enter)); !r || !app->prompt) {
                  std::fprintf(stderr, "no edit prompt: %s\n", r ? "" : r.error().text().c_str());
                  std::abort();
                }
                app->prompt->input = ui::TextArea::single_line(std::to_string(9000 + count++ % 500));
                frame.draw(*app);
                return key_to_frame(*app, frame, Key::named(KeyCode::Enter));
              }));
  }
}

// The main loop's idle turn: no key, one poll and one frame of an unchanged
// screen, which must write nothing.
void run_idle_rows(const Options& o, const std::string& format, const std::string& size, const fs::path& path) {
  if (!wanted(o.rows, "idle")) return;
  Frame frame;
  auto app = opened(path, frame);
  for (const bool source : {false, true}) {
    if (source) {
      (void)app->handle(Key::function(5));
      app->editor.set_cursor(middle_position(*app, "service "));
      frame.draw(*app);
    }
    size_t written = 0;
    const Stats s = measure(o, [&] {
      const auto t0 = Clock::now();
      poll(*app);
      tui::draw(frame.screen.begin_frame(kWidth, kHeight), *app);
      written += frame.screen.end_frame().size();
      return since_ms(t0);
    });
    print_row(source ? "idle frame: source" : "idle frame: structure", format, size, s);
    if (written != 0) std::printf("  (idle frames wrote %zu bytes)\n", written);
  }
}

void run_open_row(const Options& o, const std::string& format, const std::string& size, const fs::path& path) {
  if (!wanted(o.rows, "open")) return;
  std::vector<double> first;
  std::vector<double> ready;
  const auto start = Clock::now();
  const size_t want = std::min<size_t>(o.samples, 50);
  while (first.size() < want) {
    auto app = new_app();
    Frame frame;
    const auto t0 = Clock::now();
    if (auto r = app->open(path); !r) std::abort();
    poll(*app);
    frame.draw(*app);
    first.push_back(since_ms(t0));
    settle(*app);
    poll(*app);
    frame.draw(*app);
    ready.push_back(since_ms(t0));
    if (first.size() >= 3 && std::chrono::duration<double>(Clock::now() - start).count() > o.budget_s) break;
  }
  print_row("open: first frame", format, size, stats(first));
  print_row("open: structure ready", format, size, stats(ready));
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const std::string& name) -> std::optional<std::string> {
      if (arg.rfind(name + "=", 0) == 0) return arg.substr(name.size() + 1);
      return std::nullopt;
    };
    if (auto v = value("--samples")) o.samples = std::stoul(*v);
    else if (auto v = value("--budget-s")) o.budget_s = std::stod(*v);
    else if (auto v = value("--sizes")) o.sizes = split(*v);
    else if (auto v = value("--formats")) o.formats = split(*v);
    else if (auto v = value("--rows")) o.rows = split(*v);
    else {
      std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  i18n::set_current_lang(i18n::Lang::English);

  std::printf("| %-28s | %-4s | %-4s | %4s | %9s | %9s |\n", "action", "fmt", "size", "n", "median ms", "p95 ms");
  std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(30, '-').c_str(), std::string(6, '-').c_str(),
              std::string(6, '-').c_str(), std::string(6, '-').c_str(), std::string(11, '-').c_str(),
              std::string(11, '-').c_str());
  for (const std::string& size : o.sizes) {
    for (const std::string& format : o.formats) {
      const fs::path path = scratch() / ("doc_" + size + "." + format);
      write_file(path, generate(format, bytes_of(size)));
      run_source_rows(o, format, size, path);
      run_structure_rows(o, format, size, path);
      run_idle_rows(o, format, size, path);
      run_open_row(o, format, size, path);
    }
  }
  fs::remove_all(scratch());
  return 0;
}
