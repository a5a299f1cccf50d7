/*
 * Checks how a path is sorted into file, folder, FIFO, device, link or missing, and the wording
 * for those kinds; one table of entries in a temporary folder is run twice, with links followed
 * and with links taken as themselves.
 */
#include "platform/entry_kind.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using migrel::EntryKind;

// Links are followed to what they name, or, when not followed, are links
// whatever they point to.
TEST(EntryKindTest, LinksAreFollowedToWhatTheyNameOrNotAtAll) {
  migrel::test::TempDir dir;
  std::ofstream(dir / "file") << "x";
  fs::create_directory(dir / "folder");
  // No process writes to this FIFO, so a plain blocking open for reading would hang the test; the
  // kind has to be found without one.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "file", dir / "link-to-file");
  fs::create_symlink("/dev/zero", dir / "link-to-zero");
  fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
  fs::create_symlink(dir / "gone", dir / "dangling");
  // The text belongs to kind, the result with links followed. The last row, "file/below", goes
  // through a regular file as if it were a folder, and that too counts as missing rather than as
  // an error.
  const struct {
    const char* name;
    EntryKind kind;
    const char* text;
    EntryKind itself;  // links not followed
  } cases[] = {
      {"file", EntryKind::RegularFile, "a regular file", EntryKind::RegularFile},
      {"link-to-file", EntryKind::RegularFile, "a regular file", EntryKind::Link},
      {"folder", EntryKind::Folder, "a folder", EntryKind::Folder},
      {"fifo", EntryKind::Fifo, "a FIFO", EntryKind::Fifo},
      {"link-to-fifo", EntryKind::Fifo, "a FIFO", EntryKind::Link},
      {"link-to-zero", EntryKind::CharacterDevice, "a character device", EntryKind::Link},
      {"dangling", EntryKind::Missing, "missing", EntryKind::Link},
      {"absent", EntryKind::Missing, "missing", EntryKind::Missing},
      {"file/below", EntryKind::Missing, "missing", EntryKind::Missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(migrel::entryKindOf(dir / c.name), c.kind);
    EXPECT_EQ(migrel::entryKindText(c.kind), c.text);
    EXPECT_EQ(migrel::entryKindOf(dir / c.name, false), c.itself);
  }
  // With links followed no row above yields Link, so its wording is checked here.
  EXPECT_EQ(migrel::entryKindText(EntryKind::Link), "a symbolic link");
}

}  // namespace
