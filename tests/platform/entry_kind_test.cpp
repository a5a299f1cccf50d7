#include "platform/entry_kind.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using syslog::EntryKind;

TEST(EntryKindTest, LinksAreFollowedToWhatTheyName) {
  migrel_test::TempDir dir;
  std::ofstream(dir / "file") << "x";
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "file", dir / "link-to-file");
  fs::create_symlink("/dev/zero", dir / "link-to-zero");
  fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
  fs::create_symlink(dir / "gone", dir / "dangling");
  const struct {
    const char* name;
    EntryKind kind;
    const char* text;
  } cases[] = {
      {"file", EntryKind::RegularFile, "a regular file"},
      {"link-to-file", EntryKind::RegularFile, "a regular file"},
      {"folder", EntryKind::Folder, "a folder"},
      {"fifo", EntryKind::Fifo, "a FIFO"},
      {"link-to-fifo", EntryKind::Fifo, "a FIFO"},
      {"link-to-zero", EntryKind::CharacterDevice, "a character device"},
      {"dangling", EntryKind::Missing, "missing"},
      {"absent", EntryKind::Missing, "missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(syslog::entryKindOf(dir / c.name), c.kind);
    EXPECT_EQ(syslog::entryKindText(c.kind), c.text);
  }
}

}  // namespace
