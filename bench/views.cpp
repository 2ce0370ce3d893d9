// Drawing the editing screens of large documents: one whole 200 x 60 frame
// per iteration, after the App's caches are warm (as after the first frame).
//   structure_300k   a YAML file of 300,000 fields, selection in the middle
//   fold_10mib       the visible fields of 10 MiB of YAML sections (600,000
//                    fields) after folding one in the middle (fold:1) or
//                    unfolding it (fold:0)
//   changed_10mib    the changed fields of those sections after one value
//                    changed (built whenever either tree changes)
//   source_10mib     a 10 MiB YAML file, cursor in the middle
//   source_one_line  a 10 MiB JSON file on one line, cursor at its end
//   compare_10mib    that YAML file against a copy with every 1000th line
//                    changed, folded, scrolled to the middle
//   compare_inline   a screen of changed 8 KiB line pairs (the in-line
//                    grapheme difference runs for every row, every frame)
//   ./bench_views [--benchmark_filter=source]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "app/app.h"
#include "diff/comparison.h"
#include "document/document.h"
#include "tui/tui.h"
#include "ui/buffer.h"

namespace {

using namespace tavrel;
namespace fs = std::filesystem;

constexpr int kWidth = 200;
constexpr int kHeight = 60;

// A scratch directory for the store and the documents, removed at exit.
const fs::path& scratch() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "tavrel-bench-views-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    std::atexit([] { fs::remove_all(scratch()); });
    return fs::path(tmpl);
  }();
  return dir;
}

std::unique_ptr<app::App> app_with(const std::string& name, const std::string& text) {
  static int stores = 0;
  auto store = storage::Store::open(scratch() / ("state" + std::to_string(++stores)));
  if (!store) std::abort();
  auto app = std::make_unique<app::App>(std::move(*store));
  const fs::path path = scratch() / name;
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
    std::fclose(f);
  }
  auto doc = document::Document::open_as(path, std::nullopt);
  if (!doc) std::abort();
  app->document = std::move(*doc);
  app->editor = ui::TextArea(document::editor_lines(app->document->work));
  return app;
}

std::string yaml_lines(size_t bytes) {
  std::string text;
  for (size_t i = 0; text.size() < bytes; ++i) {
    text += "key_" + std::to_string(i) + ": \"value number " + std::to_string(i) + "\"  # note\n";
  }
  return text;
}

void run_frames(benchmark::State& state, app::App& app) {
  ui::Buffer frame(ui::Rect(0, 0, kWidth, kHeight));
  tui::draw(frame, app);  // warms the App's caches
  for (auto _ : state) {
    frame.reset();
    tui::draw(frame, app);
    benchmark::DoNotOptimize(frame.at(0, 0));
  }
}

void structure_300k(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 300000; ++i) text += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
  auto app = app_with("fields.yaml", text);
  app->screen = app::Screen::Structure;
  app->field_selected = 150000;
  run_frames(state, *app);
}

// Sections of eight fields each (a mapping, four scalars, a list of two), as
// bench_interactive writes them.
std::string yaml_sections(size_t bytes, size_t* count) {
  std::string text;
  size_t n = 0;
  while (text.size() < bytes) {
    const std::string k = std::to_string(++n);
    text += "section_" + k + ":\n  name: \"service " + k + "\"\n  port: " + std::to_string(8000 + n % 1000) +
            "\n  enabled: true\n  ratio: 0." + k + "\n  tags:\n    - alpha\n    - beta\n";
  }
  *count = n;
  return text;
}

void fold_10mib(benchmark::State& state) {
  size_t count = 0;
  auto app = app_with("sections.yaml", yaml_sections(10'000'000, &count));
  const std::string id = "[\"section_" + std::to_string(count / 2) + "\"]";
  const bool fold = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (fold) {
      app->collapsed.erase(id);
    } else {
      app->collapsed.insert(id);
    }
    benchmark::DoNotOptimize(app->visible_fields().size());
    state.ResumeTiming();
    app->collapsed.toggle(id);
    benchmark::DoNotOptimize(app->visible_fields().size());
  }
}

void changed_10mib(benchmark::State& state) {
  size_t count = 0;
  std::string text = yaml_sections(10'000'000, &count);
  auto app = app_with("sections.yaml", text);
  text.replace(text.find("port: ", text.size() / 2) + 6, 1, "7");
  app->document->set_work(text);
  // Untimed first build: right after a parse on this thread, the first large
  // allocation pays for the allocator merging the parser's freed blocks.
  benchmark::DoNotOptimize(app->changed_fields().size());
  for (auto _ : state) {
    app->changed_fields_cache = {};
    benchmark::DoNotOptimize(app->changed_fields().size());
  }
}

void source_10mib(benchmark::State& state) {
  auto app = app_with("big.yaml", yaml_lines(10'000'000));
  app->screen = app::Screen::Source;
  app->editor.set_cursor({app->editor.lines().size() / 2, 5});
  run_frames(state, *app);
}

void source_one_line(benchmark::State& state) {
  std::string text = "[";
  for (size_t i = 0; text.size() < 10'000'000; ++i) text += (i ? "," : "") + std::to_string(i);
  text += "]";
  auto app = app_with("line.json", text);
  app->screen = app::Screen::Source;
  app->editor.set_cursor({0, text.size()});
  run_frames(state, *app);
}

void compare_10mib(benchmark::State& state) {
  const std::string left = yaml_lines(10'000'000);
  std::string right = left;
  for (size_t pos = 0, line = 0; pos < right.size(); ++line) {
    const size_t end = right.find('\n', pos);
    if (line % 1000 == 0) right[pos] = 'K';
    pos = end + 1;
  }
  auto app = app_with("cmp.yaml", left);
  app::CompareView view;
  view.right_text = right;
  view.comparison = diff::Comparison::create(left, right);
  view.fold_equal = true;
  view.scroll = view.comparison.rows.size() / 2;
  app->compare = std::move(view);
  app->screen = app::Screen::Compare;
  run_frames(state, *app);
}

void compare_inline(benchmark::State& state) {
  std::mt19937 random(7);
  std::string left;
  std::string right;
  for (int row = 0; row < 60; ++row) {
    for (int i = 0; i < 8000; ++i) {
      left += "ab"[random() % 2];
      right += "ab"[random() % 2];
    }
    left += '\n';
    right += '\n';
  }
  auto app = app_with("inline.yaml", "a: 1\n");
  app::CompareView view;
  view.right_text = right;
  view.comparison = diff::Comparison::create(left, right);
  app->compare = std::move(view);
  app->screen = app::Screen::Compare;
  run_frames(state, *app);
}

BENCHMARK(structure_300k)->Unit(benchmark::kMillisecond);
BENCHMARK(fold_10mib)->ArgName("fold")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(changed_10mib)->Unit(benchmark::kMillisecond);
BENCHMARK(source_10mib)->Unit(benchmark::kMillisecond);
BENCHMARK(source_one_line)->Unit(benchmark::kMillisecond);
BENCHMARK(compare_10mib)->Unit(benchmark::kMillisecond);
BENCHMARK(compare_inline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
