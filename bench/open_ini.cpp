// Opening and validating generated INI documents of 1 MiB and 10 MiB: read,
// UTF-8 check, digest and the INI reader, as `tavrel --check` does.
//   ./bench_open_ini [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "document/document.h"

namespace {

namespace fs = std::filesystem;

// A deterministic INI text of about `bytes` bytes: sections of keys with plain,
// quoted and commented values, blank and comment lines, and non-ASCII text.
std::string make_ini(size_t bytes) {
  std::string text;
  text.reserve(bytes + 256);
  for (size_t section = 0; text.size() < bytes; ++section) {
    text += "; section " + std::to_string(section) + "\n[service_" + std::to_string(section) + "]\n";
    for (int key = 0; key < 20 && text.size() < bytes; ++key) {
      const std::string k = "key_" + std::to_string(key);
      switch (key % 4) {
        case 0: text += k + " = plain value " + std::to_string(section * 31 + key) + "\n"; break;
        case 1: text += k + " = \"quoted \\\"text\\\" with \\t escape\" ; note\n"; break;
        case 2: text += k + "=中文設定值 ünïcode # trailing comment\n"; break;
        default: text += k + " = 'it''s single'\n\n"; break;
      }
    }
  }
  return text;
}

void open_ini(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  const fs::path path = fs::temp_directory_path() / ("tavrel-bench-" + std::to_string(::getpid()) + ".ini");
  {
    const std::string text = make_ini(bytes - 256);
    std::ofstream(path, std::ios::binary) << text;
  }
  for (auto _ : state) {
    auto doc = tavrel::document::Document::open_as(path, std::nullopt);
    if (!doc || doc->error) state.SkipWithError("the generated document did not validate");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  fs::remove(path);
}

BENCHMARK(open_ini)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
