// Line difference and changed spans on generated 10 MiB configuration texts.
//
//   bench_diff                      run the benchmarks (medians of 5 runs)
//   bench_diff --write-pairs DIR    write the compared pairs as files, for bench/diff_peers.sh
//   bench_diff --compare OLD NEW    read two files, compare them once, print the hunk count
//
// The texts look like a large YAML service list, so most lines repeat many
// times ("enabled: true", "- web") and the search has real work to do. Pairs:
//   scattered: about 200 scattered lines edited, inserted or deleted;
//   every line edited: every line gets a new value (no line keeps a partner);
//   every line moved: neighbouring lines swapped throughout, so every line
//     differs from the one it faces but all still have partners: this pair runs
//     into the search budget.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "diff/changed_spans.h"
#include "diff/comparison.h"
#include "document/document.h"

namespace {

using tavrel::diff::Comparison;

constexpr size_t kTextBytes = 10 * 1024 * 1024;

std::vector<std::string> base_lines() {
  std::vector<std::string> lines;
  size_t bytes = 0;
  for (int i = 0; bytes < kTextBytes - 200; ++i) {
    const std::string block[] = {
        "service_" + std::to_string(i) + ":",
        "  name: svc-" + std::to_string(i),
        "  port: " + std::to_string(8000 + i % 1000),
        "  enabled: " + std::string(i % 7 ? "true" : "false"),
        "  tags:",
        "    - web",
        "    - " + std::string(i % 3 ? "api" : "batch"),
        "  limits: { cpu: " + std::to_string(1 + i % 4) + ", memory: 512 }",
    };
    for (const std::string& line : block) {
      if (bytes + line.size() + 1 > kTextBytes) break;
      lines.push_back(line);
      bytes += line.size() + 1;
    }
  }
  return lines;
}

std::string join(const std::vector<std::string>& lines) {
  std::string text;
  text.reserve(kTextBytes + 4096);
  for (const std::string& line : lines) text += line + '\n';
  return text;
}

struct Pair {
  std::string old_text, new_text;
};

const Pair& scattered_pair() {
  static const Pair pair = [] {
    std::vector<std::string> lines = base_lines();
    const std::string old_text = join(lines);
    std::mt19937 rng(1);
    for (int k = 0; k < 200; ++k) {
      const size_t at = rng() % lines.size();
      switch (k % 4) {
        case 0: lines[at] = "  port: " + std::to_string(rng() % 100000); break;  // a new value
        case 1: lines[at] = "  enabled: false"; break;                           // a repeated line
        case 2: lines.insert(lines.begin() + static_cast<long>(at), "    - web"); break;
        default: lines.erase(lines.begin() + static_cast<long>(at)); break;
      }
    }
    return Pair{old_text, join(lines)};
  }();
  return pair;
}

const Pair& every_line_edited_pair() {
  static const Pair pair = [] {
    std::vector<std::string> lines = base_lines();
    const std::string old_text = join(lines);
    for (std::string& line : lines) line.back() = line.back() == 'x' ? 'y' : 'x';
    return Pair{old_text, join(lines)};
  }();
  return pair;
}

const Pair& every_line_moved_pair() {
  static const Pair pair = [] {
    std::vector<std::string> lines = base_lines();
    const std::string old_text = join(lines);
    for (size_t i = 0; i + 1 < lines.size(); i += 2) std::swap(lines[i], lines[i + 1]);
    return Pair{old_text, join(lines)};
  }();
  return pair;
}

void compare(benchmark::State& state, const Pair& pair) {
  size_t hunks = 0;
  for (auto _ : state) {
    const Comparison c = Comparison::create(pair.old_text, pair.new_text);
    hunks = c.hunks.size();
    benchmark::DoNotOptimize(c.rows.data());
  }
  state.counters["hunks"] = static_cast<double>(hunks);
}

void BM_CompareScattered(benchmark::State& state) { compare(state, scattered_pair()); }
void BM_CompareEveryLineEdited(benchmark::State& state) { compare(state, every_line_edited_pair()); }
void BM_CompareEveryLineMoved(benchmark::State& state) { compare(state, every_line_moved_pair()); }

void BM_ChangedSpansOneEdit(benchmark::State& state) {
  static const std::string old_text = join(base_lines());
  std::string new_text = old_text;
  new_text[new_text.size() / 2] = '#';
  const std::vector<std::string> old_lines = tavrel::document::editor_lines(old_text);
  const std::vector<std::string> new_lines = tavrel::document::editor_lines(new_text);
  size_t marked = 0;
  for (auto _ : state) {
    const auto spans = tavrel::diff::changed_spans(old_lines, new_lines);
    marked = 0;
    for (const auto& line : spans) marked += !line.empty();
  }
  state.counters["marked_lines"] = static_cast<double>(marked);
}

#define TAVREL_BENCH(fn) \
  BENCHMARK(fn)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)
TAVREL_BENCH(BM_CompareScattered);
TAVREL_BENCH(BM_CompareEveryLineEdited);
TAVREL_BENCH(BM_CompareEveryLineMoved);
TAVREL_BENCH(BM_ChangedSpansOneEdit);

bool write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

int write_pairs(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const std::pair<const char*, const Pair*> pairs[] = {
      {"scattered", &scattered_pair()},
      {"every_line_edited", &every_line_edited_pair()},
      {"every_line_moved", &every_line_moved_pair()},
  };
  for (const auto& [name, pair] : pairs) {
    if (!write_file(dir / (std::string(name) + ".old.yaml"), pair->old_text) ||
        !write_file(dir / (std::string(name) + ".new.yaml"), pair->new_text)) {
      std::cerr << "bench_diff: cannot write to " << dir << "\n";
      return 1;
    }
  }
  return 0;
}

int compare_files(const char* old_path, const char* new_path) {
  // One sized read per file, the way the peers read theirs.
  auto read = [](const char* path) {
    std::string bytes;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    bytes.resize(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  };
  const std::string old_text = read(old_path), new_text = read(new_path);
  const Comparison c = Comparison::create(old_text, new_text);
  std::printf("%zu hunks\n", c.hunks.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-pairs") == 0) return write_pairs(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "--compare") == 0) return compare_files(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
