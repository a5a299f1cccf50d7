#include "cli/migrel_fixture.h"

#include <cstdlib>
#include <string>

#include "cli/migrel_process.h"

namespace migrel::test {

namespace fs = std::filesystem;

// dir_ is declared first, so the temporary folder exists before the other paths are derived from
// it.
MigrelStorageTest::MigrelStorageTest(const fs::path& work)
    : work_(work.empty() ? dir_.path() : dir_ / work),
      source_(work_ / "legacy"),
      destination_(work_ / "storage") {
  fs::create_directories(source_);
}

std::vector<std::string> MigrelStorageTest::storageArgs(
    const std::string& command, const std::vector<std::string>& extra) const {
  std::vector<std::string> args = {command, "-s", source_.string(), "-d", destination_.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

std::vector<std::string> MigrelStorageTest::convertArgs(
    const std::vector<std::string>& extra) const {
  return storageArgs("convert", extra);
}

std::vector<std::string> MigrelStorageTest::checkArgs(const std::vector<std::string>& extra) const {
  return storageArgs("check", extra);
}

std::string summarySchemaErrors(const fs::path& scratch, const std::vector<fs::path>& documents) {
  // The host's Python, also under Wine.
  const fs::path messages = scratch / "validator.txt";
  std::vector<std::string> argv = {PYTHON, VALIDATOR, SUMMARY_SCHEMA};
  for (const fs::path& document : documents) argv.push_back(hostFileName(document));
  const std::optional<int> code = runHostProgram(argv, messages);
  if (!code) return "no validator can be run here (no Python of the host)";
  if (*code == 0) return "";
  const std::string said = readFileBytes(messages);
  return said.empty() ? "the validator failed with exit code " + std::to_string(*code) : said;
}

bool canMakeMountNamespace() {
  return !kWindows && std::system("unshare -rm true >/dev/null 2>&1") == 0;
}

}  // namespace migrel::test
