// Scripted edits through the real binary: --set changes one value in place
// and saves with both backups, --get reads it back, --dry-run prints a patch
// that git accepts and writes nothing, and bad input leaves the file alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "storage/store.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tavrel::main {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Each test gets two temporary directories: `home`, under which HOME, XDG_DATA_HOME and the
// explicit state directory live, and `files`, which is the working directory holding the edited
// files.
class EditTest : public ::testing::Test {
 protected:
  ProcessResult run(const std::vector<std::string>& args) {
    // A fixed environment keeps the binary's default state location inside the temporary directory
    // and its messages in English, so the tests that compare exact output do not depend on the
    // machine running them.
    std::vector<std::string> env = {"HOME=" + (home / "home").string(), "XDG_DATA_HOME=" + (home / "data").string(),
                                    "PATH=/usr/bin:/bin", "LANG=en_US.UTF-8"};
    // The working directory is `files`, so bare names such as "app.yaml" in the arguments resolve
    // to the files the test wrote.
    return testing::run_process(TAVREL_BINARY, args, env, files.path());
  }
  // Only a path; nothing creates this directory here, which is what lets
  // AnEqualValueChangesNothingAndWritesNoState check that it never appears.
  std::string state() const { return (home / "state").string(); }

  TempDir home;
  TempDir files;
};

// Each case gives the starting text, the assignment, the path for --get, the exact expected file
// and the value --get must print. YAML keeps the comment and spacing after the value, JSON reads
// the field back through its JSON-array path with a "[1]" segment, XML counts siblings from 1 and
// marks attributes with @, and INI keeps CRLF line ends but writes the new value quoted.
TEST_F(EditTest, SetChangesOnlyTheValueSavesWithBothBackupsAndGetReadsItBack) {
  const struct {
    const char* name;
    const char* before;
    const char* assignment;
    const char* field;
    const char* after;
    const char* value;
  } cases[] = {
      {"app.yaml", "# keep me\nserver:\n  port: 80   # http\n  name: web\n", "server.port=8080", "server.port",
       "# keep me\nserver:\n  port: 8080   # http\n  name: web\n", "8080"},
      {"app.json", "{\n  \"server\": {\"ports\": [80, 443]},\n  \"name\": \"x\"\n}\n", "server.ports[1]=8443",
       "[\"server\",\"ports\",\"[1]\"]", "{\n  \"server\": {\"ports\": [80, 8443]},\n  \"name\": \"x\"\n}\n", "8443"},
      {"app.xml", "<cfg>\n  <server port=\"80\"/>\n  <server port=\"81\"/>\n</cfg>\n", "cfg.server[2].@port=90",
       "cfg.server[2].@port", "<cfg>\n  <server port=\"80\"/>\n  <server port=\"90\"/>\n</cfg>\n", "90"},
      {"app.ini", "[server]\r\nport = 80 ; default\r\n", "server.port=90", "server.port",
       "[server]\r\nport = \"90\" ; default\r\n", "90"},
  };
  // All cases share one state directory; snapshots are looked up per canonical file path, so the
  // count of two below is per file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(files / c.name, c.before);
    // An explicit --state-dir lets the test open the same store afterwards and inspect the
    // snapshots.
    const ProcessResult set = run({c.name, "--state-dir", state(), "--set", c.assignment});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(read_file(files / c.name), c.after);
    EXPECT_NE(set.out.find("pre-save backup"), std::string::npos) << set.out;

    // No --state-dir here: reading a value needs no store.
    const ProcessResult get = run({c.name, "--get", c.field});
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(get.out, std::string(c.value) + "\n");

    // The store is opened in-process after the binary has exited, so it sees exactly what the save
    // wrote.
    base::Result<storage::Store> store = storage::Store::open(state());
    ASSERT_TRUE(store) << store.error().text();
    base::Result<std::vector<storage::Snapshot>> snapshots = store->snapshots(fs::canonical(files / c.name));
    ASSERT_TRUE(snapshots);
    // One save makes exactly two snapshots, listed with after-save first; the before-save one must
    // hold the untouched original bytes.
    ASSERT_EQ(snapshots->size(), 2u);
    EXPECT_EQ((*snapshots)[0].reason, "after-save");
    EXPECT_EQ((*snapshots)[1].reason, "before-save");
    EXPECT_EQ(*store->read_snapshot(fs::canonical(files / c.name), (*snapshots)[1].id), c.before);
  }
}

// Two --set options in one run become a single patch with one hunk covering all five lines; the
// new list item comes out as "z" in quotes.
TEST_F(EditTest, DryRunPrintsAPatchGitAcceptsAndLeavesNoTrace) {
  const std::string before = "a: 1\nb:\n  - x\n  - y\nc: 3\n";
  write_file(files / "conf.yaml", before);
  const ProcessResult r = run({"conf.yaml", "--set", "b[1]=z", "--set", "a=2", "--dry-run"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "--- a/conf.yaml\n+++ b/conf.yaml\n@@ -1,5 +1,5 @@\n-a: 1\n+a: 2\n b:\n   - x\n-  - y\n+  - \"z\"\n c: 3\n");
  EXPECT_EQ(read_file(files / "conf.yaml"), before);
  // With no --state-dir, a dry run must not even create the default HOME or data directories.
  EXPECT_FALSE(fs::exists(home / "home"));
  EXPECT_FALSE(fs::exists(home / "data"));

  // git apply --check only verifies that the patch applies to the unchanged conf.yaml; HOME points
  // into the temporary directory so no user git configuration is read.
  write_file(files / "change.patch", r.out);
  const ProcessResult check = testing::run_process("/usr/bin/git", {"apply", "--check", "change.patch"},
                                                   {"PATH=/usr/bin:/bin", "HOME=" + home.path().string()}, files.path());
  EXPECT_EQ(check.status, 0) << check.err;
}

// Setting a value to what it already is makes no save at all, and the state directory is never
// created.
TEST_F(EditTest, AnEqualValueChangesNothingAndWritesNoState) {
  write_file(files / "conf.ini", "[db]\nhost = example\n");
  const ProcessResult r = run({"conf.ini", "--state-dir", state(), "--set", "db.host=example"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "db.host is already example; nothing to change\nNo changes to save\n");
  EXPECT_FALSE(fs::exists(state()));
}

// The new secret must be absent from everything --set prints, yet --get still returns it exactly.
TEST_F(EditTest, SensitiveValuesAreReadButNotEchoed) {
  write_file(files / "conf.yaml", "db:\n  password: old\n");
  const ProcessResult set = run({"conf.yaml", "--state-dir", state(), "--set", "db.password=n3w"});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out.find("n3w"), std::string::npos) << set.out;
  EXPECT_EQ(run({"conf.yaml", "--get", "db.password"}).out, "n3w\n");
}

// A save deletes the file's draft; a scripted edit must not throw away
// someone's unsaved editor work, which stays tied to the old disk content.
TEST_F(EditTest, AnEditorDraftOfOtherWorkSurvivesAScriptedSave) {
  // The draft is seeded in-process before the binary runs: the document is registered with the
  // store, its working text is changed without touching the disk, and the draft is saved.
  write_file(files / "conf.yaml", "port: 80\nname: web\n");
  std::string draft_time;
  {
    base::Result<storage::Store> store = storage::Store::open(state());
    ASSERT_TRUE(store);
    base::Result<document::Document> doc = document::Document::open_as(files / "conf.yaml", std::nullopt);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(store->remember(*doc));
    doc->set_work("port: 80\nname: unsaved editor work\n");
    ASSERT_TRUE(store->save_draft(*doc));
    base::Result<std::optional<storage::Draft>> stored = store->draft(*doc);
    ASSERT_TRUE(stored && *stored);
    // The draft's timestamp is kept so the test can show that the scripted save did not rewrite
    // the draft.
    draft_time = (*stored)->updated;
  }
  // The draft must stay tied to the content that was on disk when it was made, not to the content
  // the save wrote.
  const std::string old_digest = storage::digest("port: 80\nname: web\n");
  const ProcessResult r = run({"conf.yaml", "--state-dir", state(), "--set", "port=81"});
  ASSERT_EQ(r.status, 0) << r.err;
  base::Result<storage::Store> store = storage::Store::open(state());
  ASSERT_TRUE(store);
  base::Result<document::Document> doc = document::Document::open_as(files / "conf.yaml", std::nullopt);
  ASSERT_TRUE(doc);
  // The file is reopened after the save, so the draft is looked up against the new disk content
  // and must still be found.
  base::Result<std::optional<storage::Draft>> draft = store->draft(*doc);
  ASSERT_TRUE(draft && *draft);
  EXPECT_EQ((*draft)->content, "port: 80\nname: unsaved editor work\n");
  EXPECT_EQ((*draft)->base_hash, old_digest);
  EXPECT_EQ((*draft)->updated, draft_time);
}

TEST_F(EditTest, BadInputFailsClearlyAndLeavesTheFileAlone) {
  // "a.b: 1" is a key literally named a.b beside a nested a.b, so the dotted path "a.b" is
  // ambiguous; the nested b holds the number 2, which is why assigning "x" to ["a","b"] fails with
  // "Enter a number".
  const std::string yaml = "a.b: 1\na:\n  b: 2\nport: 80\nlist: [1, 2]\n";
  write_file(files / "conf.yaml", yaml);
  // A named pipe is a path that exists but is not a regular file.
  ASSERT_EQ(::mkfifo((files / "pipe.yaml").c_str(), 0600), 0);
  write_file(files / "broken.json", "{\"a\": }");
  // A regular file given as --state-dir makes the store fail to open; its expected message is
  // empty, and find("") always matches, so only the status and the untouched file are checked.
  write_file(files / "blocker", "");
  // Status 2 marks a malformed command line (an assignment without '='); status 1 marks input the
  // binary understood but refused.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"conf.yaml", "--get", "nope"}, 1, "No field has the path nope"},
      {{"conf.yaml", "--set", "nope=1"}, 1, "No field has the path nope"},
      {{"conf.yaml", "--get", "list"}, 1, "list is a container (array)"},
      {{"conf.yaml", "--set", "list=3"}, 1, "list is a container (array)"},
      {{"conf.yaml", "--get", "a.b"}, 1, "a.b names 2 fields; give the path as the JSON array"},
      {{"conf.yaml", "--set", "port=eighty"}, 1, "Cannot set port: Enter a number"},
      // All or nothing: the first assignment is valid, the second is not.
      {{"conf.yaml", "--set", "port=81", "--set", "[\"a\",\"b\"]=x"}, 1, "Cannot set a.b: Enter a number"},
      {{"conf.yaml", "--get", "[\"a\""}, 1, "Not a field path"},
      {{"conf.yaml", "--set", "port"}, 2, "FIELD=VALUE"},
      {{"conf.yaml", "--get", "port", "--set", "port=81"}, 1, "--get and --set cannot be used together"},
      {{"pipe.yaml", "--get", "port"}, 1, "not a regular file"},
      {{"broken.json", "--set", "a=1"}, 1, "expected value at line 1 column 7"},
      {{"conf.yaml", "--state-dir", (files / "blocker").string(), "--set", "port=81"}, 1, ""},
  };
  // Every case, including those on pipe.yaml and broken.json, must leave conf.yaml byte for byte
  // as written; in the all-or-nothing case, port=81 must not be written even though it is valid.
  for (const auto& c : cases) {
    const ProcessResult r = run(c.args);
    // The last argument names the case in failure output.
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(read_file(files / "conf.yaml"), yaml);
  }
}

}  // namespace
}  // namespace tavrel::main
