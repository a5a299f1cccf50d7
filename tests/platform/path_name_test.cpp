#include "platform/path_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;
using migrel::nameCreationProblem;
using migrel::ordinaryPath;
using migrel::pathFromUtf8;
using migrel::toUtf8;

struct NameCase {
  const char* name;
  const char* problem;  // a part of the text the rule gives; "" when none
};

#ifdef _WIN32

// What Windows would make of a name instead of creating it as given.
constexpr NameCase kNames[] = {
    {"C:\\data\\storage", ""},
    {"C:/data/storage/", ""},
    {"C:\\data\\storage\\", ""},
    {"\\\\server\\share\\storage", ""},
    {"\\data\\storage", ""},  // the current drive's root: Windows and the program agree
    {"relative\\storage", ""},
    {"C:\\data\\console", ""},  // CON only as the whole base name
    {"C:\\data\\COM10", ""},
    {"C:\\data\\.storage", ""},
    {"\\\\?\\C:\\data\\storage", ""},  // taken in its ordinary form
    {"NUL", "\"NUL\" is the device NUL on Windows"},
    {"con", "\"con\" is the device CON"},
    {"C:\\data\\AUX", "\"AUX\" is the device AUX"},
    {"C:\\data\\nul.txt", "\"nul.txt\" is the device NUL"},
    {"C:\\data\\Com1\\storage", "\"Com1\" is the device COM1"},
    {"C:\\data\\LPT9.log", "\"LPT9.log\" is the device LPT9"},
    {"C:\\data\\COM\u00B9", "is the device COM\u00B9"},
    {"C:\\data\\CONOUT$", "is the device CONOUT$"},
    {"C:\\data\\PRN .json", "is the device PRN"},
    {"C:\\data\\storage.",
     "\"storage.\" ends with a dot, which Windows drops: it would be \"storage\""},
    {"C:\\data\\storage ", "\"storage \" ends with a space, which Windows drops"},
    {"C:\\data \\storage", "\"data \" ends with a space"},
    {"C:\\data\\storage:stream", "\"storage:stream\" names a stream"},
    {"C:\\data\\a*b", "holds a character Windows allows in no name ('*')"},
    {"C:\\data\\a?b", "('?')"},
    {"C:\\data\\a\tb", "(a control character)"},
    {"D:storage", "\"D:storage\" is relative to the current folder of drive D:"},
    {"D:", "relative to the current folder of drive D:"},
    {"\\\\.\\pipe\\storage", "names a device or a volume"},
    {"\\\\?\\Volume{0}\\storage", "names a device or a volume"},
};

TEST(PathNameTest, NamesWindowsWouldNotCreateAsGivenAreRefusedSayingWhy) {
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.name);
    const std::string problem = nameCreationProblem(pathFromUtf8(c.name));
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
}

TEST(PathNameTest, PrefixedNamesAreKeptInTheirOrdinaryForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"\\\\?\\C:\\data\\storage", "C:\\data\\storage"},
      {"\\\\?\\c:\\data\\", "c:\\data\\"},
      {"\\\\.\\C:\\data", "C:\\data"},
      {"\\\\?\\UNC\\server\\share\\x", "\\\\server\\share\\x"},
      {"\\\\?\\unc\\server\\share", "\\\\server\\share"},
      {"C:/data/storage", "C:/data/storage"},  // as typed; the system takes either
      {"\\\\.\\pipe\\x", "\\\\.\\pipe\\x"},    // a device stays as it is
      {"relative", "relative"},
  };
  for (const auto& [given, ordinary] : cases) {
    EXPECT_EQ(toUtf8(ordinaryPath(pathFromUtf8(given))), ordinary) << given;
  }
}

TEST(PathNameTest, TheSystemFormIsAbsoluteAndExtendedLength) {
  EXPECT_EQ(toUtf8(migrel::systemPath(pathFromUtf8("C:\\data\\.\\x\\..\\storage"))),
            "\\\\?\\C:\\data\\storage");
  EXPECT_EQ(toUtf8(migrel::systemPath(pathFromUtf8("C:/data/storage"))),
            "\\\\?\\C:\\data\\storage");
  EXPECT_EQ(toUtf8(migrel::systemPath(pathFromUtf8("\\\\server\\share\\x"))),
            "\\\\?\\UNC\\server\\share\\x");
  EXPECT_EQ(toUtf8(migrel::systemPath(pathFromUtf8("\\\\?\\C:\\data"))), "\\\\?\\C:\\data");
  const std::string relative = toUtf8(migrel::systemPath(pathFromUtf8("storage")));
  EXPECT_EQ(relative, "\\\\?\\" + toUtf8(fs::current_path() / "storage"));
  EXPECT_EQ(migrel::systemPath(fs::path()), fs::path());
}

TEST(PathNameTest, LetterCaseDoesNotTellNamesApart) {
  EXPECT_TRUE(migrel::sameEntryName(pathFromUtf8("Storage"), pathFromUtf8("sTORAGE")));
  EXPECT_TRUE(migrel::sameEntryName(pathFromUtf8("Données"), pathFromUtf8("DONNÉES")));
  EXPECT_FALSE(migrel::sameEntryName(pathFromUtf8("Storage"), pathFromUtf8("Storage2")));
}

#else

// On POSIX a name is its bytes: nothing is reserved or trimmed.
constexpr NameCase kNames[] = {
    {"/var/lib/NUL", ""},   {"CON", ""},       {"/data/nul.txt", ""}, {"/data/storage.", ""},
    {"/data/storage ", ""}, {"/data/a:b", ""}, {"D:storage", ""},     {"//?/C:/x", ""},
};

TEST(PathNameTest, NothingIsReservedOnPosix) {
  for (const NameCase& c : kNames) {
    EXPECT_EQ(nameCreationProblem(c.name), "") << c.name;
    EXPECT_EQ(ordinaryPath(c.name), fs::path(c.name));
    EXPECT_EQ(migrel::systemPath(c.name), fs::path(c.name));
  }
  EXPECT_FALSE(migrel::sameEntryName("Storage", "storage"));
  EXPECT_TRUE(migrel::sameEntryName("storage", "storage"));
}

#endif

}  // namespace
