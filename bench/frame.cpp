// Drawing a full 200 x 60 frame of styled text and writing its diff:
//   full      every cell written, as after a clear or a resize
//   scrolled  the text moved up one line, as when scrolling a source view
//   idle      the same frame again, which must write nothing
// Time per iteration is the time per frame; the counter bytes_per_frame is
// what one frame sends to the terminal.
//   ./bench_frame [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>

#include <string>

#include "ui/screen.h"
#include "ui/widgets.h"

namespace {

using namespace tavrel::ui;

constexpr int kWidth = 200;
constexpr int kHeight = 60;

constexpr Color kBackground = Color::rgb(12, 20, 32);
constexpr Color kRaised = Color::rgb(17, 29, 45);
constexpr Color kBorder = Color::rgb(50, 79, 101);
constexpr Color kAccent = Color::rgb(88, 211, 229);
constexpr Color kGreen = Color::rgb(133, 215, 143);
constexpr Color kOrange = Color::rgb(240, 169, 110);
constexpr Color kSlate = Color::rgb(120, 145, 170);
constexpr Color kMuted = Color::rgb(134, 153, 171);

// A source-view-like line: a gutter number, a key, punctuation, a value and a
// comment, some of it Chinese, each piece in its own colour.
Line source_line(int n) {
  const std::string num = std::to_string(n);
  Line line;
  line.spans.push_back(Span{std::string(6 - num.size(), ' ') + num + " ", Style().fg(kMuted).bg(kRaised)});
  line.spans.push_back(Span{"  service_" + num, Style().fg(kAccent)});
  line.spans.push_back(Span{": ", Style().fg(kSlate)});
  if (n % 3 == 0) {
    line.spans.push_back(Span{std::to_string(n * 37), Style().fg(kOrange)});
  } else {
    line.spans.push_back(Span{"\"設定值 value " + num + "\"", Style().fg(kGreen)});
  }
  line.spans.push_back(Span{"  # comment about entry " + num + " and what it does for the service",
                            Style().fg(kMuted).italic()});
  return line;
}

void draw_frame(Buffer& frame, int first_line) {
  frame.set_style(frame.area(), Style().fg(Color::bright_white()).bg(kBackground));
  const Rect inside = draw_panel(frame, frame.area(),
                                 Panel{" Source · UTF-8 ", {}, Style().fg(kBorder), Style().fg(Color::bright_white())});
  std::vector<Line> lines;
  for (int i = 0; i < inside.height; ++i) lines.push_back(source_line(first_line + i));
  draw_paragraph(frame, inside, Paragraph{std::move(lines), {}, false, 0, 0});
}

void full_frame(benchmark::State& state) {
  const Buffer blank(Rect(0, 0, kWidth, kHeight));
  Buffer frame(Rect(0, 0, kWidth, kHeight));
  size_t bytes = 0;
  for (auto _ : state) {
    frame.reset();
    draw_frame(frame, 1);
    const std::string out = diff_buffers(blank, frame);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes);
}

void scrolled_frame(benchmark::State& state) {
  Screen screen;
  draw_frame(screen.begin_frame(kWidth, kHeight), 1);
  (void)screen.end_frame();
  size_t bytes = 0;
  int first = 1;
  for (auto _ : state) {
    draw_frame(screen.begin_frame(kWidth, kHeight), ++first);
    const std::string out = screen.end_frame();
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes);
}

void idle_frame(benchmark::State& state) {
  Screen screen;
  draw_frame(screen.begin_frame(kWidth, kHeight), 1);
  (void)screen.end_frame();
  size_t bytes = 0;
  for (auto _ : state) {
    draw_frame(screen.begin_frame(kWidth, kHeight), 1);
    const std::string out = screen.end_frame();
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes);
}

BENCHMARK(full_frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(scrolled_frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(idle_frame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
