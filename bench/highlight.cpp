// Highlighting scan of a generated 10 MiB document per format (medians of 5
// runs). The documents mix what the scanners branch on: keys, quoted strings
// with escapes, numbers, keywords, comments, YAML block scalars and flow
// collections, XML attributes, entities, comments and CDATA, and some
// non-ASCII text so that character positions have to be counted.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "document/document.h"
#include "highlight/highlight.h"

namespace {

using tavrel::formats::Format;

// Builds one 10 MiB text per format by repeating a numbered block, splits it into editor lines
// once, and times only the highlighting scan over those lines. Each format's block generator is
// passed as a function pointer to repeat_until_full and then to scan_format. The registration
// macro runs every benchmark as five single-iteration repetitions and reports only their
// aggregates.
constexpr size_t kTextBytes = 10 * 1024 * 1024;

// Appends block(0), block(1) and so on until the text reaches kTextBytes, then truncates it to
// exactly that size, so the final block is usually cut partway. One block is far smaller than the
// 4096 extra reserved bytes, so the last append stays within the reserved capacity.
std::string repeat_until_full(std::string (*block)(int)) {
  std::string text;
  text.reserve(kTextBytes + 4096);
  for (int i = 0; text.size() < kTextBytes; ++i) text += block(i);
  text.resize(kTextBytes);
  return text;
}

// Block i numbers its key, anchor and alias with i, so no two blocks are alike. Port cycles
// through 8000 to 8999, and enabled is true for odd i and no for even i.
std::string yaml_block(int i) {
  const std::string n = std::to_string(i);
  return "service_" + n + ":  # entry " + n + "\n"
         "  name: \"svc-" + n + "\\t\"\n"
         "  port: " + std::to_string(8000 + i % 1000) + "\n"
         "  enabled: " + (i % 2 ? "true" : "no") + "\n"
         "  ratio: -1.5e3\n"
         "  base: &base_" + n + " { cpu: 2, memory: 512 }\n"
         "  tags: [web, 'api', 服務]\n"
         "  script: |\n"
         "    echo start " + n + "\n"
         "    exit 0\n"
         "  - item: *base_" + n + "\n";
}

// Each block is one object followed by a comma, with escaped quotes and non-ASCII text inside the
// name string.
std::string json_block(int i) {
  const std::string n = std::to_string(i);
  return "  {\n"
         "    \"id\": " + n + ",\n"
         "    \"name\": \"svc-" + n + " \\\"quoted\\\" 服務\",\n"
         "    \"ratio\": -1.5e+3,\n"
         "    \"enabled\": true,\n"
         "    \"tags\": [\"web\", \"api\", null],\n"
         "    \"limits\": {\"cpu\": 2, \"memory\": 512}\n"
         "  },\n";
}

std::string xml_block(int i) {
  const std::string n = std::to_string(i);
  return "  <service id=\"" + n + "\" enabled='true'>\n"
         "    <!-- entry " + n + " -->\n"
         "    <name>svc-" + n + " &amp; 服務</name>\n"
         "    <port>" + std::to_string(8000 + i % 1000) + "</port>\n"
         "    <script><![CDATA[echo \"" + n + "\" && exit 0]]></script>\n"
         "    <empty/>\n"
         "  </service>\n";
}

// Comments appear after a section header with ';', after a value with '#' and on a line of their
// own, while the quoted label holds a ';' inside its quotes.
std::string ini_block(int i) {
  const std::string n = std::to_string(i);
  return "[service_" + n + "] ; entry " + n + "\n"
         "name = svc-" + n + "\n"
         "port = " + std::to_string(8000 + i % 1000) + " # listen\n"
         "enabled = yes\n"
         "label = \"服務 " + n + ";x\" ; quoted\n"
         "ratio=-1.5e3\n"
         "# comment line\n"
         "\n";
}

// Splitting into lines happens before the timed loop, so only scan is measured. Tokens sums each
// line's entry count; with one iteration per repetition, it is that single scan's total.
void scan_format(benchmark::State& state, Format format, std::string (*block)(int)) {
  const std::vector<std::string> lines = tavrel::document::editor_lines(repeat_until_full(block));
  size_t tokens = 0;
  for (auto _ : state) {
    const auto result = tavrel::highlight::scan(format, lines);
    tokens = 0;
    for (size_t i = 0; i < result.size(); ++i) tokens += result[i].size();
  }
  state.counters["lines"] = static_cast<double>(lines.size());
  state.counters["tokens"] = static_cast<double>(tokens);
}

void BM_ScanYaml(benchmark::State& state) { scan_format(state, Format::Yaml, yaml_block); }
void BM_ScanJson(benchmark::State& state) { scan_format(state, Format::Json, json_block); }
void BM_ScanXml(benchmark::State& state) { scan_format(state, Format::Xml, xml_block); }
void BM_ScanIni(benchmark::State& state) { scan_format(state, Format::Ini, ini_block); }

// Iterations(1) makes each repetition exactly one full scan; over five repetitions
// ReportAggregatesOnly prints mean, median and spread instead of each run.
#define TAVREL_BENCH(fn) \
  BENCHMARK(fn)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)
TAVREL_BENCH(BM_ScanYaml);
TAVREL_BENCH(BM_ScanJson);
TAVREL_BENCH(BM_ScanXml);
TAVREL_BENCH(BM_ScanIni);

}  // namespace

BENCHMARK_MAIN();
