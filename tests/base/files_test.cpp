/*
 * Exercises the file helpers: making paths absolute or canonical, reading with a byte limit, and
 * creating files and directories. The bounded read reports overflow, and whether the target is a
 * regular file, as fields of a successful result. Only failures such as a missing path or a
 * directory come back as errors carrying the system message. The writing tests check exact
 * permission bits whatever the umask is.
 */
#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace tavrel::base {
namespace {

using testing::TempDir;

TEST(Paths, AbsoluteKeepsLinksAndRefusesEmpty) {
  EXPECT_EQ(absolute_path("").error().text(), "cannot make an empty path absolute");
  // absolute_path keeps ".." as written. It only joins a relative path onto the current directory.
  EXPECT_EQ(*absolute_path("/a/../b"), fs::path("/a/../b"));
  EXPECT_EQ(*absolute_path("x/y"), fs::current_path() / "x/y");
}

TEST(Paths, CanonicalResolvesLinksOrGivesTheSystemError) {
  TempDir dir;
  testing::write_file(dir / "target.ini", "a=1\n");
  fs::create_symlink(dir / "target.ini", dir / "link.json");
  // A link and its target resolve to the same canonical path, whatever the link's extension.
  EXPECT_EQ(*canonical_path(dir / "link.json"), *canonical_path(dir / "target.ini"));
  EXPECT_EQ(canonical_path(dir / "missing").error().text(), "No such file or directory");
}

TEST(BoundedRead, StopsOneBytePastTheLimit) {
  TempDir dir;
  testing::write_file(dir / "f", std::string(100, 'x'));
  Result<BoundedRead> exact = read_file_bounded(dir / "f", 100);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->bytes.size(), 100u);
  EXPECT_FALSE(exact->over_limit);
  Result<BoundedRead> over = read_file_bounded(dir / "f", 99);
  ASSERT_TRUE(over);
  // With a limit of 99 the read goes one byte further, to 100 bytes. That extra byte is what
  // proves the file is over the limit.
  EXPECT_EQ(over->bytes.size(), 100u);
  EXPECT_TRUE(over->over_limit);
}

TEST(BoundedRead, ProcFilesAreBoundedWhateverStatSays) {
  // /proc files report size 0 yet have content: the read must still end at the limit.
  Result<BoundedRead> read = read_file_bounded("/proc/self/status", 10);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->over_limit);
  // A limit of 10 yields 11 bytes, the same one-byte overshoot as for a plain file.
  EXPECT_EQ(read->bytes.size(), 11u);
}

TEST(BoundedRead, RefusesFifosAndDevicesWithoutBlocking) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  Result<BoundedRead> fifo = read_file_bounded(dir / "pipe", 10);
  ASSERT_TRUE(fifo);
  // A FIFO is reported as not regular inside a successful result, and the test returns instead of
  // hanging. A directory, by contrast, is an error.
  EXPECT_FALSE(fifo->regular);
  Result<BoundedRead> device = read_file_bounded("/dev/zero", 10);
  ASSERT_TRUE(device);
  EXPECT_FALSE(device->regular);
  EXPECT_EQ(read_file_bounded(dir.path(), 10).error().text(), "Is a directory");
}

TEST(Writing, ExclusiveCreateSetsModeDespiteUmask) {
  TempDir dir;
  // A umask of 0077 would remove the group and other bits, so the 0644 checked below must be set
  // explicitly.
  const mode_t old = ::umask(0077);
  Result<UniqueFd> fd = create_exclusive(dir / "new", 0644);
  ::umask(old);
  ASSERT_TRUE(fd);
  ASSERT_TRUE(write_all(fd->get(), "hello"));
  ASSERT_TRUE(sync_fd(fd->get()));
  ASSERT_TRUE(fd->close());
  EXPECT_EQ(testing::read_file(dir / "new"), "hello");
  EXPECT_EQ(stat_path(dir / "new")->st_mode & 07777, 0644u);
  EXPECT_FALSE(create_exclusive(dir / "new", 0600));  // never replaces an existing file
  EXPECT_TRUE(sync_directory(dir.path()));
}

TEST(Writing, CreateDirectoriesMakesPrivateDirectories) {
  TempDir dir;
  ASSERT_TRUE(base::create_directories(dir / "a/b/c"));
  // Every level created, intermediate ones included, gets mode 0700.
  EXPECT_EQ(stat_path(dir / "a/b")->st_mode & 07777, 0700u);
  EXPECT_EQ(stat_path(dir / "a/b/c")->st_mode & 07777, 0700u);
  EXPECT_TRUE(base::create_directories(dir / "a/b"));  // existing directories are fine
  testing::write_file(dir / "file", "");
  // A path that passes through a regular file cannot be created.
  EXPECT_FALSE(base::create_directories(dir / "file/sub"));
}

}  // namespace
}  // namespace tavrel::base
