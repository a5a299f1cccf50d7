// A created 5.x storage in a temporary folder, opened for writing.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "legacy/legacy_fixture.h"
#include "support/temp_dir.h"

namespace migrel::legacy_test {

class WritableStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateStorage(dir.path());
    storage.folder = FolderText(dir.path());
    storage.writable = true;
    ASSERT_EQ(0u, storage.Open());
  }
  // All rows of `sql` on the storage file `file`, read with a connection of its own.
  std::vector<std::string> Rows(const char* file, const char* sql) {
    return RawDb(dir / file).Rows(sql);
  }
  migrel::test::TempDir dir;
  CZRStorageSQLITE storage;
};

}  // namespace migrel::legacy_test
