/*
 * Claims a folder for one test by trying random names until one can be created, and deletes the
 * whole tree on destruction; readFileBytes loads a file in one go.
 */
#include "support/temp_dir.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace migrel::test {

TempDir::TempDir() {
  // A fresh name, created exclusively: create_directory reports a folder
  // that exists already (another test's) instead of sharing it.
  std::random_device seed;
  std::mt19937_64 random(seed());
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate =
        temp / ("migrel-test-" + std::to_string(random() % 1000000000));
    std::error_code ec;
    // False without an error means the name is taken, so the loop draws another; a real error
    // throws at once.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = std::move(candidate);
      return;
    }
    if (ec) throw std::system_error(ec, "cannot create a temporary folder in " + temp.string());
  }
  throw std::runtime_error("cannot find a free temporary folder name in " + temp.string());
}

TempDir::~TempDir() {
  std::error_code ec;
  // Passing ec keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string readFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace migrel::test
