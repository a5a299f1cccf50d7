#include "platform/lock_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>

#include "support/odd_entries.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using migrel::LockFile;

class LockFileTest : public ::testing::Test {
 protected:
  LockFile open() {
    std::error_code error;
    LockFile file = LockFile::open(path_, error);
    EXPECT_TRUE(file.isOpen()) << error.message();
    return file;
  }

  migrel::test::TempDir dir_;
  fs::path path_ = dir_ / "lock";
};

TEST_F(LockFileTest, OneHolderAtATimeUntilItCloses) {
  LockFile first = open();
  LockFile second = open();
  std::error_code error;
  ASSERT_EQ(first.tryLock(error), LockFile::Lock::Taken) << error.message();
  EXPECT_EQ(second.tryLock(error), LockFile::Lock::Busy);

  // A move keeps the lock with the file; the moved-from object holds nothing.
  LockFile moved = std::move(first);
  EXPECT_FALSE(first.isOpen());
  EXPECT_EQ(second.tryLock(error), LockFile::Lock::Busy);

  moved.close();
  EXPECT_EQ(second.tryLock(error), LockFile::Lock::Taken) << error.message();
}

TEST_F(LockFileTest, ContentIsReplacedWholeAndReadBackFromItsStart) {
  LockFile file = open();
  ASSERT_FALSE(file.replaceContent("123456789\n"));
  ASSERT_FALSE(file.replaceContent("42\n"));
  EXPECT_EQ(file.readHead(), "42\n");
  EXPECT_EQ(migrel::test::readFileBytes(path_), "42\n");
  // The head is bounded, whatever the file holds.
  ASSERT_FALSE(file.replaceContent(std::string(100, 'x')));
  EXPECT_EQ(file.readHead(), std::string(31, 'x'));
}

TEST_F(LockFileTest, KnowsWhetherItsNameStillLeadsToIt) {
  LockFile file = open();
  EXPECT_TRUE(file.isNamed(path_));
  fs::remove(path_);
  EXPECT_FALSE(file.isNamed(path_));
  LockFile other = open();  // a new file under the old name
  EXPECT_FALSE(file.isNamed(path_));
  EXPECT_TRUE(other.isNamed(path_));
}

TEST_F(LockFileTest, RefusesALinkAndAMissingFolder) {
  const fs::path target = dir_ / "target";
  open().close();
  fs::rename(path_, target);
  fs::create_symlink(target, path_);
  std::error_code error;
  EXPECT_FALSE(LockFile::open(path_, error).isOpen());
  EXPECT_TRUE(error);

  error.clear();
  EXPECT_FALSE(LockFile::open(dir_ / "missing" / "lock", error).isOpen());
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

// Only a regular file with exactly one link is taken: the lock's holder
// writes its process id into it, which must never reach another file through
// a link. Judged on the opened file; nothing it names is changed.
TEST_F(LockFileTest, RefusesAnythingButAFileOfItsOwn) {
  const fs::path target = dir_ / "precious";
  std::vector<migrel::test::OddEntry> cases = migrel::test::oddEntries();
  cases.push_back({"dangling link", [](const fs::path& entry, const fs::path& target) {
                     fs::create_symlink(target.parent_path() / "missing", entry);
                   }});
  for (const migrel::test::OddEntry& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path_);
    std::ofstream(target, std::ios::trunc) << "keep me";
    c.make(path_, target);
    std::error_code error;
    EXPECT_FALSE(LockFile::open(path_, error).isOpen());
    EXPECT_EQ(error, migrel::notALockFileError()) << error.message();
    EXPECT_EQ(migrel::test::readFileBytes(target), "keep me");
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
  }

  // A missing file is created; once its second name is gone it is taken.
  fs::remove_all(path_);
  open().close();
  fs::create_hard_link(path_, target.string() + "2");
  std::error_code error;
  EXPECT_FALSE(LockFile::open(path_, error).isOpen());
  fs::remove(target.string() + "2");
  open();
}

}  // namespace
