// What the tests of the migrel executable start from: a temporary folder
// with a 5.x source storage folder and a destination path in it, and the
// check of a summary document against the published schema.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace migrel::test {

// Its members are public so that table cases can prepare a run through a
// reference to the test.
class MigrelStorageTest : public ::testing::Test {
 public:
  // The source folder `work`/legacy (made, empty) and the destination
  // `work`/storage (not made). `work` is a folder in the temporary folder
  // (made), or the temporary folder itself when empty: a test that compares
  // snapshots of it keeps it apart from the output the runs leave in the
  // temporary folder.
  explicit MigrelStorageTest(const std::filesystem::path& work = {});

  // `command` -s <source> -d <destination>, followed by `extra`.
  std::vector<std::string> storageArgs(const std::string& command,
                                       const std::vector<std::string>& extra = {}) const;
  // storageArgs of "convert" and of "check".
  std::vector<std::string> convertArgs(const std::vector<std::string>& extra = {}) const;
  std::vector<std::string> checkArgs(const std::vector<std::string>& extra = {}) const;

  TempDir dir_;
  std::filesystem::path work_;
  std::filesystem::path source_;
  std::filesystem::path destination_;
};

// Validates the summary `documents` against docs/summary.schema.json in one
// run of the validator, its messages going to a file under `scratch`. Empty
// when all are valid, else the validator's messages.
std::string summarySchemaErrors(const std::filesystem::path& scratch,
                                const std::vector<std::filesystem::path>& documents);

// True when this process may make a user and mount namespace of its own
// (`unshare -rm`), which the tests that mount a file system need.
bool canMakeMountNamespace();

}  // namespace migrel::test
