#include "conversion/verify/file_digest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace migrel::test {
namespace {

void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Equal bytes give equal digests; a changed byte anywhere (in the lanes of
// whole 32-byte blocks, in the tail, across the 1 MiB chunks) or a changed
// length gives another.
TEST(FileDigest, FollowsEveryByteAndTheLength) {
  TempDir dir;
  const std::string base = std::string(3 * 1024 * 1024 + 45, 'x');
  writeBytes(dir / "a", base);
  writeBytes(dir / "b", base);
  const auto digest = fileDigest(dir / "a");
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(fileDigest(dir / "b"), digest);

  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string changed = base;
  const std::size_t at[] = {0, 9, 31, 1024 * 1024, 2 * 1024 * 1024 + 17, base.size() - 1};
  std::vector<Case> cases = {{"one byte longer", base + '\0'},
                             {"one byte shorter", base.substr(0, base.size() - 1)},
                             {"empty", ""}};
  for (const std::size_t i : at) {
    std::string bytes = base;
    bytes[i] = 'y';
    cases.push_back({"one byte changed", bytes});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(dir / "b", c.bytes);
    EXPECT_NE(fileDigest(dir / "b"), digest);
  }
  EXPECT_FALSE(fileDigest(dir / "missing").has_value());
}

}  // namespace
}  // namespace migrel::test
