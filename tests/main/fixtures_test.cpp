// Runs the real binary with --check and --fields on the real-world configuration
// files in tests/fixtures: each must read as its format, and chosen fields must
// come out exactly, spans, kinds and masking included.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace tavrel::main {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::TempDir;

// The binary runs with the temporary directory as its working directory and HOME; fixtures are
// passed by absolute path under the source tree.
class Fixtures : public ::testing::Test {
 protected:
  ProcessResult run(const std::vector<std::string>& args) {
    const std::vector<std::string> env = {"HOME=" + (home / "home").string(),
                                          "XDG_DATA_HOME=" + (home / "data").string(), "PATH=/usr/bin:/bin",
                                          "LANG=en_US.UTF-8"};
    return testing::run_process(TAVREL_BINARY, args, env, home.path());
  }

  TempDir home;
};

fs::path fixture(const std::string& name) { return fs::path(TAVREL_SOURCE_DIR) / "tests" / "fixtures" / name; }

// One fixture file, the format name --check must report for it, and the --fields lines expected in
// its output.
struct FixtureCase {
  const char* file;
  const char* format;
  std::vector<std::string> fields;  // whole --fields lines that must be present
};

// One --fields line; the label is the path's last segment (no escapes in these paths).
std::string field(const std::string& path, const std::string& kind, const std::string& value, int start, int end,
                  bool container, bool editable, bool sensitive) {
  // The path must end with the characters `"]`. For ["spec","replicas"], 19 characters long, close
  // is 17, the final quote.
  const size_t close = path.size() - 2;  // the quote before the closing bracket
  // Searching back from just before close finds the quote that opens the last segment; in the
  // example that is index 8.
  const size_t open = path.rfind('"', close - 1);
  // The label is the text between those two quotes: substr(9, 8) gives "replicas".
  const std::string label = path.substr(open + 1, close - open - 1);
  // The keys come in the same fixed order as the binary's output, and the trailing newline makes a
  // match end exactly where a line ends.
  return "{\"path\":" + path + ",\"label\":\"" + label + "\",\"kind\":\"" + kind + "\",\"value\":" + value +
         ",\"start\":" + std::to_string(start) + ",\"end\":" + std::to_string(end) +
         ",\"container\":" + (container ? "true" : "false") + ",\"editable\":" + (editable ? "true" : "false") +
         ",\"sensitive\":" + (sensitive ? "true" : "false") + "}\n";
}

// The table is built once and reused by every test. Start and end are byte offsets into the file,
// quotes included for quoted JSON strings: "café" is five UTF-8 bytes plus two quotes, 615 to 622.
// Sensitive values come out as null, and containers have an empty value and are not editable.
const std::vector<FixtureCase>& cases() {
  static const std::vector<FixtureCase> all = {
      {"k8s-deployment.yaml", "YAML",
       {field(R"(["spec","replicas"])", "number", R"("3")", 267, 268, false, true, false),
        field(R"(["spec","strategy","rollingUpdate","maxSurge"])", "string", R"("25%")", 424, 427, false, true, false),
        field(R"(["spec","template","spec","containers","[0]","args","[0]"])", "string", R"("--port=8080")", 785, 798,
              false, true, false),
        field(R"(["spec","template","spec","tolerations"])", "array", R"("")", 1860, 1862, true, false, false)}},
      {"compose.yaml", "YAML",
       {field(R"(["services","web","environment","SESSION_SECRET"])", "string", "null", 440, 449, false, true, true),
        field(R"(["services","web","logging"])", "alias", R"("*default-logging")", 615, 631, false, false, false),
        field(R"(["services","cache","command"])", "string", R"("redis-server --save \"\" --appendonly no")", 1022,
              1060, false, true, false),
        field(R"(["volumes","db-data"])", "object", R"("")", 1112, 1114, true, false, false)}},
      {"ci-workflow.yml", "YAML",
       {field(R"(["on","push","branches","[0]"])", "string", R"("main")", 37, 41, false, true, false),
        field(R"(["jobs","test","strategy","matrix","node","[1]"])", "number", R"("20")", 359, 361, false, true, false),
        field(R"(["jobs","test","steps","[3]","run"])", "block",
              R"("|\n          npm run lint\n          npm test -- --coverage")", 622, 679, false, false, false),
        field(R"(["jobs","test","steps","[3]","env","NPM_TOKEN"])", "string", "null", 733, 757, false, true, true)}},
      {"package.json", "JSON",
       {field(R"(["private"])", "boolean", R"("true")", 108, 112, false, true, false),
        field(R"(["scripts","lint"])", "string", R"("eslint \"src/**/*.ts\"")", 225, 249, false, true, false),
        field(R"(["keywords","[2]"])", "string", "\"caf\xC3\xA9\"", 615, 622, false, true, false)}},
      {"tsconfig.json", "JSON",
       {field(R"(["compilerOptions","strict"])", "boolean", R"("true")", 192, 196, false, true, false),
        field(R"(["compilerOptions","paths","@/*","[0]"])", "string", R"("./src/*")", 394, 403, false, true, false)}},
      {"php.ini", "INI",
       {field(R"(["PHP","memory_limit"])", "string", R"("256M")", 182, 186, false, true, false),
        field(R"(["Session","session.save_path"])", "string", R"("tcp://cache:6379?auth=secret")", 506, 536, false,
              true, false),
        field(R"(["mail function"])", "section", R"("")", 786, 802, true, false, false)}},
      {"pom.xml", "XML",
       {field(R"(["project","description[1]","#text[1]"])", "string", R"("Order & payment service")", 479, 506,
              false, true, false),
        field(R"(["project","build[1]","plugins[1]","plugin[1]","configuration[1]","jvmArguments[1]","#cdata[1]"])",
              "cdata", R"("-Xmx512m -Dfile.encoding=UTF-8")", 1810, 1840, false, true, false)}},
      {"AndroidManifest.xml", "XML",
       {field(R"(["manifest","@package"])", "string", R"("com.example.shop")", 172, 188, false, true, false),
        field(R"(["manifest","application[1]","activity[1]","@exported"])", "string", R"("true")", 711, 715, false,
              true, false)}},
  };
  // The same static vector is returned on every call, so both tests walk the same cases.
  return all;
}

// --check prints OK, the format name and the canonical path on one line, and nothing on standard
// error.
TEST_F(Fixtures, CheckReadsEachFixtureAsItsFormat) {
  for (const FixtureCase& c : cases()) {
    const fs::path path = fixture(c.file);
    const ProcessResult r = run({"--check", path.string()});
    EXPECT_EQ(r.status, 0) << c.file << ": " << r.err;
    EXPECT_EQ(r.out, std::string("OK ") + c.format + " " + fs::canonical(path).string() + "\n");
    EXPECT_EQ(r.err, "");
  }
}

// Only the chosen lines are required; the output may hold any number of other fields.
TEST_F(Fixtures, FieldsListChosenFieldsExactly) {
  for (const FixtureCase& c : cases()) {
    const ProcessResult r = run({"--fields", fixture(c.file).string()});
    ASSERT_EQ(r.status, 0) << c.file << ": " << r.err;
    for (const std::string& expected : c.fields) {
      EXPECT_NE(r.out.find(expected), std::string::npos) << c.file << ": missing " << expected;
    }
  }
}

// With --reveal, a sensitive value is printed as text where --fields alone would print null.
TEST_F(Fixtures, RevealShowsSensitiveValues) {
  const ProcessResult r = run({"--fields", "--reveal", fixture("compose.yaml").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(R"("label":"POSTGRES_PASSWORD","kind":"string","value":"shop",)"), std::string::npos);
}

}  // namespace
}  // namespace tavrel::main
