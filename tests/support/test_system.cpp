#include "support/test_system.h"

#include <filesystem>

#include "platform/file_system.h"
#include "platform/program_folder.h"
#include "support/temp_dir.h"
#include "text/utf8.h"

namespace migrel::test {

namespace fs = std::filesystem;

bool canMakeSymlinks() {
  // Probed on the first call and kept for the rest of the process. The target need not exist,
  // since a dangling link already proves the ability.
  static const bool can = [] {
    TempDir dir;
    std::error_code ec;
    fs::create_symlink(dir / "target", dir / "link", ec);
    return !ec;
  }();
  return can;
}

std::error_code removingAFullFolderError() {
  TempDir dir;
  fs::create_directories(dir / "full" / "inside");
  return migrel::FileSystem::standard().remove(dir / "full");
}

std::error_code writingIntoAMissingFolderError() {
  TempDir dir;
  return migrel::FileSystem::standard().writeFile(dir / "missing" / "file", "");
}

std::error_code creatingAFolderInAMissingFolderError() {
  TempDir dir;
  return migrel::FileSystem::standard().createFolder(dir / "missing" / "folder");
}

std::string quietCommand(const std::filesystem::path& program, const std::string& arguments) {
#ifdef _WIN32
  const fs::path beside = migrel::programFolder() / program.filename();
  // cmd takes the outermost quotes off the whole line first.
  return "\"\"" + migrel::toUtf8(beside) + "\" " + arguments + " >NUL\"";
#else
  return "\"" + program.string() + "\" " + arguments + " >/dev/null";
#endif
}

}  // namespace migrel::test
