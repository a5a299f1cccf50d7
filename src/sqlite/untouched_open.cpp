#include "sqlite/untouched_open.h"

#include <array>
#include <cstdio>
#include <fstream>

#include "sqlite/sqlite_error.h"
#include "sqlite/utf8.h"

namespace syslog {
namespace {

namespace fs = std::filesystem;

// "file:" URI of `path`: the characters that a URI gives a meaning are escaped.
std::string fileUri(const fs::path& path, const char* query) {
  std::string uri = "file:";
  for (const char c : toUtf8(fs::absolute(path))) {
    if (c == '%' || c == '?' || c == '#') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      uri += escaped;
    } else {
      uri += c;
    }
  }
  return uri + "?" + query;
}

// Byte 18 of the header: 2 for a database in WAL mode.
bool inWalMode(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::array<char, 20> header{};
  return in.read(header.data(), header.size()) && header[18] == 2;
}

std::uintmax_t sizeOrZero(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  return ec ? 0 : size;
}

SqliteDatabase openWith(const fs::path& file, const char* query, std::string& why) {
  int rc = SQLITE_OK;
  SqliteDatabase db =
      SqliteDatabase::open(fileUri(file, query), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, rc);
  if (rc != SQLITE_OK) {
    why = sqliteErrorText(rc);
    return {};
  }
  return db;
}

}  // namespace

SqliteDatabase openUntouched(const fs::path& file, std::string& why) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    why = "the file does not exist";
    return {};
  }
  const char* query = "mode=ro";
  if (inWalMode(file)) {
    fs::path wal = file;
    wal += "-wal";
    fs::path shm = file;
    shm += "-shm";
    if (sizeOrZero(wal) == 0) {
      query = "immutable=1";
    } else if (fs::exists(shm, ec)) {
      query = "mode=ro&readonly_shm=1";
    } else {
      why =
          "its write-ahead log has no shared-memory file beside it, and reading it would create "
          "one";
      return {};
    }
  }
  return openWith(file, query, why);
}

SqliteDatabase openImmutable(const fs::path& file, std::string& why) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    why = "the file does not exist";
    return {};
  }
  return openWith(file, "immutable=1", why);
}

}  // namespace syslog
