// Crash safety: a save runs in a child process that kills itself with SIGKILL
// at one step boundary; the parent then opens the store again (which
// classifies the interrupted operation) and checks the file and the backup.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store_fixture.h"

namespace tavrel::storage::testing {
namespace {

class CrashTest : public StoreTest {
 protected:
  // A new state directory, the file back at kOld and remembered by the store.
  void start_over() {
    fs::remove_all(state());
    write_file(file(), kOld);
    reopen();
    base::Result<document::Document> doc = open_doc();
    ASSERT_TRUE(doc && store->remember(*doc));
  }

  // Saves kNew in a child that dies at `step`; returns whether it was killed there.
  bool save_and_die(SaveStep step) {
    store.reset();  // no connection is carried across fork
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
      base::Result<Store> s = Store::open(state());
      base::Result<document::Document> doc = open_doc();
      if (!s || !doc) ::_exit(3);
      doc->set_work(kNew);
      SaveSeam seam;
      seam.observe = [step](SaveStep at) {
        if (at == step) ::kill(::getpid(), SIGKILL);
      };
      (void)s->save(*doc, &seam);
      ::_exit(4);  // the step was never reached
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
};

TEST_F(CrashTest, KilledAtEveryStepLeavesOldOrNewContentAndAVerifiedBackup) {
  struct Case {
    SaveStep step;
    bool replaced;       // the file holds the new bytes
    const char* status;  // journal row after the next open; "" for none
  };
  const Case cases[] = {
      {SaveStep::Locked, false, ""},
      {SaveStep::Checked, false, ""},
      {SaveStep::BackedUp, false, ""},
      {SaveStep::Journalled, false, "aborted"},
      {SaveStep::TempWritten, false, "aborted"},
      {SaveStep::Rechecked, false, "aborted"},
      {SaveStep::Renamed, true, "recovered-committed"},
      {SaveStep::DirectorySynced, true, "recovered-committed"},
      {SaveStep::Verified, true, "recovered-committed"},
      {SaveStep::MarkedSaved, true, "recovered-committed"},
      {SaveStep::Committed, true, "committed"},
      {SaveStep::DraftDeleted, true, "committed"},
      {SaveStep::Done, true, "committed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    ASSERT_NO_FATAL_FAILURE(start_over());

    ASSERT_TRUE(save_and_die(c.step));
    EXPECT_EQ(read_file(file()), c.replaced ? kNew : kOld);
    const std::string found = std::string(c.status) == "committed" ? "committed" : "pending";
    EXPECT_EQ(statuses(), c.status[0] ? std::vector<std::string>{found} : std::vector<std::string>{})
        << "before the next open";
    reopen();
    EXPECT_EQ(statuses(), c.status[0] ? std::vector<std::string>{c.status} : std::vector<std::string>{});
    // The killed save's temporary file is gone after the next open.
    for (const fs::directory_entry& e : fs::directory_iterator(dir())) {
      EXPECT_FALSE(e.path().filename().string().starts_with(".tmp")) << e.path();
    }
    EXPECT_TRUE(store->recovery().unreferenced_backups.empty());

    // From the backup step on, the pre-save snapshot holds the old bytes and reads back verified.
    const std::vector<std::string> before = column(state(), "SELECT id FROM snapshots WHERE reason='before-save'");
    if (c.step >= SaveStep::BackedUp) {
      ASSERT_EQ(before.size(), 1u);
      base::Result<std::string> bytes = store->read_snapshot(fs::canonical(file()), before[0]);
      ASSERT_TRUE(bytes.has_value()) << bytes.error().text();
      EXPECT_EQ(*bytes, kOld);
    } else {
      EXPECT_TRUE(before.empty());
    }

    // The file is usable again: the lock died with the process.
    base::Result<document::Document> doc = open_doc();
    ASSERT_TRUE(doc.has_value());
    doc->set_work("[server]\nport = 9\n");
    base::Result<std::optional<SaveReport>> again = store->save(*doc);
    ASSERT_TRUE(again && *again) << (again ? "" : again.error().text());
  }
}

TEST_F(CrashTest, AFileChangedByAnotherProgramAfterTheCrashNeedsReview) {
  struct Case {
    SaveStep step;
    bool remove;  // the file is gone instead of rewritten
  };
  for (const Case& c : {Case{SaveStep::Journalled, false}, Case{SaveStep::Renamed, true}}) {
    ASSERT_NO_FATAL_FAILURE(start_over());
    ASSERT_TRUE(save_and_die(c.step));
    if (c.remove) {
      fs::remove(file());
    } else {
      write_file(file(), "[theirs]\n");
    }
    reopen();
    EXPECT_EQ(statuses(), std::vector<std::string>{"needs-review"});
    // Only pending rows are ever looked at again.
    write_file(file(), kOld);
    reopen();
    EXPECT_EQ(statuses(), std::vector<std::string>{"needs-review"});
  }
}

}  // namespace
}  // namespace tavrel::storage::testing
