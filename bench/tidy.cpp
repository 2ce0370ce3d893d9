// Tidy formatting of generated 10 MiB documents, one per format, next to the
// syntax check of the same text (parse, as `tavrel --check` runs it). Each
// tidy run reports its median time and its ratio to the check's median.
//   ./bench_tidy [--benchmark_filter=yaml]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "formats/format.h"
#include "formats/pretty/pretty.h"

namespace {

using tavrel::formats::Format;

// Texts stay under the limit after formatting: they are written close to the
// tidy layout, with the untidy bits (spacing, quoting, flow) spread through.
constexpr size_t kBytes = 10 * 1024 * 1024 - 64 * 1024;

std::string make_yaml() {
  std::string t = "# generated\nservices:\n";
  for (size_t i = 0; t.size() < kBytes; ++i) {
    const std::string n = std::to_string(i);
    t += "    svc_" + n + ":   # service " + n + "\n";
    t += "        image: 'repo/app:" + n + "'\n        replicas: " + std::to_string(i % 7) + "\n";
    t += "        ports: [ 80,443 ]\n        env: {MODE: prod,  LEVEL: \"debug\"}\n";
    t += "        hosts:\n        - a" + n + ".example\n        - b" + n + ".example\n";
    t += "        script: |\n            run --id " + n + "\n            echo 中文\n\n";
  }
  return t;
}

// JSON and XML are written in their tidy layout except for every tenth
// record, which is compact, so the output stays under the limit.
std::string make_json() {
  std::string t = "{\n  \"items\": [\n";
  for (size_t i = 0; t.size() < kBytes - (1 << 20); ++i) {
    const std::string n = std::to_string(i);
    if (i > 0) t += ",\n";
    if (i % 10 == 0) {
      t += "    {\"id\":" + n + ",\"tags\":[\"a\",\"b\"],\"ok\":true}";
      continue;
    }
    t += "    {\n      \"id\": " + n + ",\n      \"name\": \"item \\\"" + n + "\\\"\",\n";
    t += "      \"tags\": [],\n      \"v\": 1.5e+3\n    }";
  }
  return t + "\n  ]\n}\n";
}

std::string make_xml() {
  std::string t = "<?xml version=\"1.0\"?>\n<config>";
  for (size_t i = 0; t.size() < kBytes - (1 << 20); ++i) {
    const std::string n = std::to_string(i);
    if (i % 10 == 0) {
      t += "\n  <server name=\"s" + n + "\"><host>h</host><opt a=\"1\"/></server>";
      continue;
    }
    t += "\n  <server name=\"s" + n + "\" port=\"80\">\n    <host>h" + n + ".example</host>\n";
    t += "    <!-- note -->\n    <note>text &amp; more</note>\n  </server>";
  }
  return t + "\n</config>\n";
}

std::string make_ini() {
  std::string t;
  for (size_t s = 0; t.size() < kBytes - 200; ++s) {
    t += "[section_" + std::to_string(s) + "]\n";
    for (int k = 0; k < 10; ++k) t += "  key_" + std::to_string(k) + "=value " + std::to_string(s) + " ; c\n";
  }
  return t;
}

const std::string& text_of(Format format) {
  static const std::string yaml = make_yaml(), json = make_json(), xml = make_xml(), ini = make_ini();
  switch (format) {
    case Format::Yaml: return yaml;
    case Format::Json: return json;
    case Format::Xml: return xml;
    case Format::Ini: break;
  }
  return ini;
}

template <typename F>
double median_seconds(F&& f, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void tidy(benchmark::State& state, Format format) {
  const std::string& text = text_of(format);
  const double check = median_seconds([&] { benchmark::DoNotOptimize(tavrel::formats::parse(format, text)); }, 3);
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto out = tavrel::formats::format_text(format, text);
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!out) {
      state.SkipWithError(out.error().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  if (times.empty()) return;
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  state.counters["MiB"] = static_cast<double>(text.size()) / (1024 * 1024);
  state.counters["check_ms"] = check * 1000;
  state.counters["tidy_ms"] = median * 1000;
  state.counters["x_check"] = median / check;  // target: at most 3
}

BENCHMARK_CAPTURE(tidy, yaml, Format::Yaml)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(tidy, json, Format::Json)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(tidy, xml, Format::Xml)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(tidy, ini, Format::Ini)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
