/*
 * Tests the platform file helpers on a real temporary directory: lexical path cleaning, stat
 * without following links, sorted walks, tree removal, unique and exclusive creation, whole-file
 * reads and writes, temp file cleanup and an open directory handle. The fixture makes a fresh
 * directory for each test and removes it afterwards, and path() joins a relative name onto it.
 * Throughout, a symbolic link is treated as an entry of its own and never followed. Error texts
 * take the form of an operation name, the path and a system message.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place with a unique suffix and creates the
    // directory, so the string must be writable and is read back as the root afterwards; a failed
    // ASSERT here ends the test before its body runs.
    std::string pattern = (fs::temp_directory_path() / "files-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
  }
  void TearDown() override { fs::remove_all(root); }

  std::string path(const std::string& rel) const { return (fs::path(root) / rel).string(); }
  // Creates or truncates the file and writes the text; the temporary stream closes at the end of
  // the statement.
  void file(const std::string& rel, const std::string& text) const { std::ofstream(path(rel)) << text; }

  std::string root;
};

TEST(Paths, CleanPathResolvesDotsAndSlashesLexically) {
  struct Case {
    std::string in, want;
  } cases[] = {{"", "."},        {"/", "/"},        {"/a/b/../c/./", "/a/c"}, {"/../a", "/a"},    {"a//b/", "a/b"},
               {"../a", "../a"}, {"a/../..", ".."}, {"//a///b", "/a/b"},      {"/a/b/../..", "/"}};
  // Cleaning works on the text alone. A .. at the root is dropped (/../a gives /a), a leading ..
  // of a relative path is kept (a/../.. gives ..), and an empty path becomes a single dot.
  for (const Case& c : cases) EXPECT_EQ(platform::cleanPath(c.in), c.want) << c.in;
}

TEST(Paths, ParentOfRootIsRoot) {
  EXPECT_EQ(platform::parentPath("/a/b"), "/a");
  EXPECT_EQ(platform::parentPath("/a"), "/");
  // The root is its own parent, and joining onto / adds no second slash.
  EXPECT_EQ(platform::parentPath("/"), "/");
  EXPECT_EQ(platform::joinPath("/", "a"), "/a");
  EXPECT_EQ(platform::joinPath("/a", "b"), "/a/b");
}

TEST_F(FilesTest, StatReportsLinksAndNamesMissingPaths) {
  fs::create_directory_symlink(root, path("link"));
  platform::EntryStatus status;
  platform::FsError error;
  ASSERT_TRUE(platform::statNoFollow(path("link"), status, &error)) << error.text;
  EXPECT_EQ(status.kind, platform::EntryKind::Symlink);

  ASSERT_FALSE(platform::statNoFollow(path("none"), status, &error));
  // A missing path is reported as not found, and the text names lstat, the call that does not
  // follow links.
  EXPECT_TRUE(platform::isNotFound(error));
  EXPECT_EQ(error.text, "lstat " + path("none") + ": no such file or directory");
}

TEST_F(FilesTest, WalkVisitsSortedDepthFirstWithoutFollowingLinks) {
  fs::create_directories(path("outside"));
  file("outside/secret", "x");
  fs::create_directories(path("tree/b/inner"));
  file("tree/b/x", "1");
  file("tree/a", "2");
  file("tree/B", "3");
  fs::create_directory_symlink(path("outside"), path("tree/c"));

  std::vector<std::pair<std::string, platform::EntryKind>> seen;
  auto visit = [&](const std::string& rel, platform::EntryKind kind) {
    seen.emplace_back(rel, kind);
    return true;
  };
  platform::FsError error;
  ASSERT_TRUE(platform::walkTree(path("tree"), visit, &error)) << error.text;
  // Entries are sorted by bytes, so B comes before a. A directory's contents follow it before the
  // next sibling. c is seen as a link, and outside/secret never appears.
  std::vector<std::pair<std::string, platform::EntryKind>> want = {
      {"B", platform::EntryKind::Regular},   {"a", platform::EntryKind::Regular},
      {"b", platform::EntryKind::Directory}, {"b/inner", platform::EntryKind::Directory},
      {"b/x", platform::EntryKind::Regular}, {"c", platform::EntryKind::Symlink}};
  EXPECT_EQ(seen, want);
}

TEST_F(FilesTest, WalkStopsWhenTheVisitorSaysSoAndReportsAnUnreadableRoot) {
  fs::create_directories(path("tree/a"));
  file("tree/a/x", "1");
  std::vector<std::string> seen;
  auto stopAtFirst = [&](const std::string& rel, platform::EntryKind) {
    seen.push_back(rel);
    return false;
  };
  platform::FsError error;
  // Stopping at the visitor's request is not an error, and nothing after the first entry is
  // visited, not even a/x inside it.
  EXPECT_TRUE(platform::walkTree(path("tree"), stopAtFirst, &error)) << error.text;
  EXPECT_EQ(seen, std::vector<std::string>{"a"});

  fs::create_directory_symlink(path("tree"), path("link"));
  // A root that is itself a link is refused rather than walked.
  ASSERT_FALSE(platform::walkTree(path("link"), [](const std::string&, platform::EntryKind) { return true; }, &error));
  EXPECT_EQ(error.text.rfind("open " + path("link") + ": ", 0), 0u) << error.text;
}

TEST_F(FilesTest, RemoveTreeRemovesLinksButNothingTheyPointTo) {
  fs::create_directories(path("outside/deep"));
  file("outside/deep/keep", "keep");
  file("outside/file", "keep");
  fs::create_directories(path("tree/sub"));
  file("tree/sub/x", "1");
  fs::create_directory_symlink(path("outside"), path("tree/sub/dirlink"));
  fs::create_symlink(path("outside/file"), path("tree/filelink"));

  platform::FsError error;
  // Links inside the tree are removed without their targets being removed or entered.
  ASSERT_TRUE(platform::removeTree(path("tree"), &error)) << error.text;
  EXPECT_FALSE(fs::exists(fs::symlink_status(path("tree"))));
  EXPECT_TRUE(fs::exists(path("outside/deep/keep")));
  EXPECT_TRUE(fs::exists(path("outside/file")));

  // A link given as the tree itself is removed as a link.
  fs::create_directory_symlink(path("outside"), path("link"));
  ASSERT_TRUE(platform::removeTree(path("link"), &error)) << error.text;
  EXPECT_FALSE(fs::exists(fs::symlink_status(path("link"))));
  EXPECT_TRUE(fs::exists(path("outside/deep/keep")));

  // A path that does not exist counts as already removed.
  EXPECT_TRUE(platform::removeTree(path("never-there"), &error)) << error.text;
}

TEST_F(FilesTest, UniqueDirectoriesGetFreshRandomDecimalNames) {
  std::string first, second;
  platform::FsError error;
  ASSERT_TRUE(platform::makeUniqueDirectory(root, ".stage-", 0700, first, &error)) << error.text;
  ASSERT_TRUE(platform::makeUniqueDirectory(root, ".stage-", 0700, second, &error)) << error.text;
  EXPECT_NE(first, second);
  for (const std::string& made : {first, second}) {
    std::string name = fs::path(made).filename().string();
    ASSERT_EQ(name.rfind(".stage-", 0), 0u);
    // substr(7) skips the seven characters of .stage-, leaving a nonempty run of decimal digits.
    std::string number = name.substr(7);
    EXPECT_FALSE(number.empty());
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << name;
    EXPECT_TRUE(fs::is_directory(made));
  }
}

TEST_F(FilesTest, ExclusiveFileRefusesAnyExistingEntry) {
  platform::FsError error;
  ASSERT_TRUE(platform::createExclusiveFile(path("lock"), 0600, &error)) << error.text;
  EXPECT_FALSE(platform::createExclusiveFile(path("lock"), 0600, &error));
  EXPECT_EQ(error.text, "open " + path("lock") + ": file exists");
  fs::create_symlink(path("nowhere"), path("dangling"));
  // A dangling link counts as an existing entry, and the check that nowhere was not created shows
  // the link is not followed.
  EXPECT_FALSE(platform::createExclusiveFile(path("dangling"), 0600, &error));
  EXPECT_FALSE(fs::exists(path("nowhere")));
}

TEST_F(FilesTest, WholeFilesAreWrittenAndReadButNeverThroughALink) {
  platform::FsError error;
  ASSERT_TRUE(platform::writeWholeFile(path("f"), "long content", 0600, &error)) << error.text;
  // The second, shorter write must replace the whole file and not only its start, so the read sees
  // short with no tail of the first text.
  ASSERT_TRUE(platform::writeWholeFile(path("f"), "short", 0600, &error)) << error.text;
  std::string text;
  ASSERT_TRUE(platform::readRegularFile(path("f"), SIZE_MAX, text, &error)) << error.text;
  EXPECT_EQ(text, "short");
  std::string bounded;
  // The size bound cuts the read at that many bytes: 3 gives sho.
  ASSERT_TRUE(platform::readRegularFile(path("f"), 3, bounded, &error)) << error.text;
  EXPECT_EQ(bounded, "sho");

  fs::create_symlink(path("f"), path("link"));
  EXPECT_FALSE(platform::writeWholeFile(path("link"), "changed", 0600, &error));
  std::string through;
  EXPECT_FALSE(platform::readRegularFile(path("link"), SIZE_MAX, through, &error));
  EXPECT_FALSE(platform::readRegularFile(root, SIZE_MAX, through, &error));
  EXPECT_EQ(error.text, "read " + root + ": not a regular file");
  text.clear();
  // Reading f again shows that the write refused through the link left the target unchanged.
  ASSERT_TRUE(platform::readRegularFile(path("f"), SIZE_MAX, text, &error)) << error.text;
  EXPECT_EQ(text, "short");
}

TEST_F(FilesTest, MakeDirectoriesCreatesParentsAndRefusesAFileInTheWay) {
  platform::FsError error;
  ASSERT_TRUE(platform::makeDirectories(path("a/b/c"), 0700, &error)) << error.text;
  EXPECT_TRUE(fs::is_directory(path("a/b/c")));
  // Making a directory that already exists succeeds.
  EXPECT_TRUE(platform::makeDirectories(path("a/b/c"), 0700, &error)) << error.text;

  file("plain", "x");
  ASSERT_FALSE(platform::makeDirectories(path("plain"), 0700, &error));
  EXPECT_EQ(error.text, "mkdir " + path("plain") + ": not a directory");
}

TEST_F(FilesTest, LeftoverTempFilesGoButNothingElseOfTheirDirectory) {
  fs::create_directories(path("dir"));
  fs::create_directories(path("outside"));
  file("outside/target", "keep");
  platform::TempFile made;
  platform::FsError error;
  ASSERT_TRUE(platform::createTempFile(path("dir"), ".t-", made, &error)) << error.text;
  ASSERT_TRUE(platform::writeSyncClose(made, 0600, "left by a writer that died", &error)) << error.text;
  const std::string hex16 = "0123456789abcdef";
  // A link, a directory, or a name of another form stays, whatever it is.
  fs::create_symlink(path("outside/target"), path("dir/.t-" + hex16));
  fs::create_directory(path("dir/.t-" + std::string(16, 'a')));
  const char* others[] = {".t-0123456789ABCDEF", ".t-0123456789abcde", ".t-0123456789abcdef0", ".t-012345678gabcdef",
                          ".u-0123456789abcdef", "t-0123456789abcdef", "config.json"};
  for (const char* name : others) file(std::string("dir/") + name, "keep");

  // Only regular files named by the prefix plus exactly 16 lowercase hex digits are removed. The
  // kept names each break one of those rules: upper case, 15 or 17 digits, a g, another prefix or
  // no leading dot. The file made above is removed, since the expected list leaves it out, while
  // the link and the directory with a matching name stay.
  ASSERT_TRUE(platform::removeTempFiles(path("dir"), ".t-", &error)) << error.text;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(path("dir"))) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  std::vector<std::string> want(std::begin(others), std::end(others));
  want.push_back(".t-" + hex16);
  want.push_back(".t-" + std::string(16, 'a'));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(left, want);
  // The link's target still holds its four bytes, so the link was not followed.
  EXPECT_EQ(fs::file_size(path("outside/target")), 4u);

  // A directory that is a link is not entered.
  fs::create_directory_symlink(path("dir"), path("dirlink"));
  EXPECT_FALSE(platform::removeTempFiles(path("dirlink"), ".t-", &error));
  // A directory with no matching names succeeds with nothing to do.
  EXPECT_TRUE(platform::removeTempFiles(path("outside"), ".t-", &error)) << error.text;
}

TEST_F(FilesTest, AnOpenDirectoryMakesFilesInItselfWhereverItsPathNowLeads) {
  fs::create_directories(path("held"));
  fs::create_directories(path("outside"));
  platform::OpenDirectory held;
  platform::FsError error;
  // The handle keeps the directory itself rather than its path, so later calls follow the
  // directory through a rename.
  ASSERT_TRUE(held.open(path("held"), &error)) << error.text;
  platform::EntryStatus before;
  ASSERT_TRUE(held.status(before, &error)) << error.text;
  // The path now leads through a link to another directory.
  fs::rename(path("held"), path("moved"));
  fs::create_directory_symlink(path("outside"), path("held"));

  platform::TempFile made;
  // The temp file lands in the directory that was opened, now named moved. The path it reports is
  // built from the text the handle was opened with, and outside, where that text now leads, stays
  // empty.
  ASSERT_TRUE(held.createTempFile("r-", made, &error)) << error.text;
  ASSERT_TRUE(platform::writeSyncClose(made, 0600, "kept", &error)) << error.text;
  std::string name = fs::path(made.path).filename().string();
  EXPECT_EQ(made.path, path("held/" + name));
  EXPECT_EQ(fs::file_size(path("moved/" + name)), 4u);
  EXPECT_TRUE(fs::is_empty(path("outside")));
  platform::EntryStatus now, moved, named;
  ASSERT_TRUE(held.status(now, &error) && platform::statNoFollow(path("moved"), moved, &error) &&
              platform::statNoFollow(path("held"), named, &error))
      << error.text;
  EXPECT_TRUE(platform::sameEntry(now, before));
  EXPECT_TRUE(platform::sameEntry(now, moved));
  // sameEntry tells apart the opened directory and the link that now sits at its old path.
  EXPECT_FALSE(platform::sameEntry(now, named));
  ASSERT_TRUE(held.removeEntry(name, &error)) << error.text;
  EXPECT_TRUE(fs::is_empty(path("moved")));
  // A second removal fails as not found, and the error names the entry by the handle's path text.
  EXPECT_FALSE(held.removeEntry(name, &error));
  EXPECT_EQ(error.text, "remove " + path("held/" + name) + ": no such file or directory");

  // Ownership moves with the object.
  platform::OpenDirectory taken = std::move(held);
  EXPECT_TRUE(taken.isOpen());
  // The moved-from handle is no longer open, and the path text goes with the ownership.
  EXPECT_FALSE(held.isOpen());
  EXPECT_EQ(taken.path(), path("held"));
}

TEST_F(FilesTest, OnlyADirectoryItselfOpensAsOne) {
  fs::create_directories(path("dir"));
  fs::create_directory_symlink(path("dir"), path("link"));
  file("plain", "x");
  struct Case {
    std::string rel, want;
  } cases[] = {{"link", "not a directory"}, {"plain", "not a directory"}, {"missing", "no such file or directory"}};
  for (const Case& c : cases) {
    platform::OpenDirectory held;
    platform::FsError error;
    EXPECT_FALSE(held.open(path(c.rel), &error)) << c.rel;
    // A link to a directory is refused as not a directory, just like a plain file.
    EXPECT_EQ(error.text, "open " + path(c.rel) + ": " + c.want);
    EXPECT_FALSE(held.isOpen());
  }
}

}  // namespace
