// hold_file: another program that holds a file of a destination while a test
// runs migrel.exe against it.
//   hold_file lock FOLDER   takes the destination lock of FOLDER as a running
//                           conversion holds it
//   hold_file open FILE     opens FILE without sharing its deletion, as a
//                           viewer or a backup program may
//   hold_file write FILE    begins a write transaction on the database FILE
//                           and keeps it open, as a syslog server at work
// Prints "holding <process id>" once it holds, then holds until its standard
// input ends; exit 1 when it cannot hold.
#include <windows.h>

#include <iostream>
#include <string>

#include "conversion/destination/destination_lock.h"
#include "platform/program_arguments.h"
#include "sqlite/sqlite_database.h"
#include "text/utf8.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = migrel::programArguments(argc, argv);
  if (arguments.size() != 3) {
    std::cerr << "usage: hold_file lock FOLDER | open FILE | write FILE\n";
    return 2;
  }
  const std::filesystem::path target = migrel::pathFromUtf8(arguments[2]);
  migrel::DestinationLock lock;
  HANDLE file = INVALID_HANDLE_VALUE;
  migrel::SqliteDatabase writer;
  if (arguments[1] == "write") {
    int rc = SQLITE_OK;
    writer = migrel::SqliteDatabase::open(arguments[2], SQLITE_OPEN_READWRITE, rc);
    if (rc == SQLITE_OK) {
      rc = sqlite3_exec(writer.get(), "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
      std::cerr << "cannot write " << arguments[2] << ": " << sqlite3_errstr(rc) << "\n";
      return 1;
    }
  } else if (arguments[1] == "lock") {
    std::filesystem::path failed;
    if (const std::error_code error = lock.acquire(target, failed)) {
      std::cerr << migrel::toUtf8(failed) << ": " << error.message() << "\n";
      return 1;
    }
  } else {
    file = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      std::cerr << "cannot open " << arguments[2] << " (error " << GetLastError() << ")\n";
      return 1;
    }
  }
  std::cout << "holding " << GetCurrentProcessId() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return 0;
}
