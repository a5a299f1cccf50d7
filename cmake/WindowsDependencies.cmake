# The Windows build's dependencies, under the names find_package gives them on
# Linux. scripts/windows-deps prepares MIGREL_WINDOWS_DEPS from Debian's
# source and header packages: SQLite's amalgamation and the date library's
# tz.cpp are compiled here with the cross compiler, and so is spdlog's
# compiled part (header-only, spdlog would be compiled again in every source
# that logs); fmt is used header-only; GoogleTest is built from the source
# Debian's googletest package installs (MIGREL_GOOGLETEST_SOURCE).
set(MIGREL_WINDOWS_DEPS "${PROJECT_SOURCE_DIR}/build/windows-deps"
    CACHE PATH "What scripts/windows-deps prepared")
set(deps "${MIGREL_WINDOWS_DEPS}")
if(NOT EXISTS "${deps}/sqlite/sqlite3.c" OR NOT EXISTS "${deps}/date/tz.cpp"
   OR NOT EXISTS "${deps}/spdlog/spdlog.cpp")
  message(FATAL_ERROR "${deps} is not prepared: run scripts/windows-deps")
endif()
enable_language(C)
find_package(Threads REQUIRED)

# Every executable in one folder, beside the zone database they read from
# the "tzdata" folder next to them.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
file(COPY "${deps}/tzdata" DESTINATION "${CMAKE_BINARY_DIR}/bin")

# The same compile options as Debian's build of the same SQLite version, so
# that the two programs read and write alike.
add_library(migrel_sqlite3 STATIC "${deps}/sqlite/sqlite3.c")
target_include_directories(migrel_sqlite3 SYSTEM PUBLIC "${deps}/sqlite")
target_compile_options(migrel_sqlite3 PRIVATE -O2 -fno-strict-aliasing -w)
target_compile_definitions(migrel_sqlite3 PRIVATE
  SQLITE_SECURE_DELETE SQLITE_ENABLE_COLUMN_METADATA SQLITE_ENABLE_FTS3
  SQLITE_ENABLE_FTS3_PARENTHESIS SQLITE_ENABLE_RTREE=1 SQLITE_SOUNDEX=1
  SQLITE_ENABLE_UNLOCK_NOTIFY SQLITE_OMIT_LOOKASIDE=1 SQLITE_ENABLE_DBSTAT_VTAB
  SQLITE_ALLOW_ROWID_IN_VIEW SQLITE_ENABLE_UPDATE_DELETE_LIMIT=1
  SQLITE_ENABLE_JSON1 SQLITE_LIKE_DOESNT_MATCH_BLOBS SQLITE_THREADSAFE=1
  SQLITE_USE_URI=1 SQLITE_MAX_SCHEMA_RETRY=25 SQLITE_ENABLE_PREUPDATE_HOOK
  SQLITE_ENABLE_SESSION SQLITE_ENABLE_STMTVTAB SQLITE_MAX_VARIABLE_NUMBER=250000
  SQLITE_MAX_DEFAULT_PAGE_SIZE=32768 SQLITE_OMIT_LOAD_EXTENSION)
add_library(SQLite::SQLite3 ALIAS migrel_sqlite3)

add_library(migrel_header_libraries INTERFACE)
target_include_directories(migrel_header_libraries SYSTEM INTERFACE "${deps}/include")
target_compile_definitions(migrel_header_libraries INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS migrel_header_libraries)
add_library(Boost::headers ALIAS migrel_header_libraries)
add_library(CLI11::CLI11 ALIAS migrel_header_libraries)
add_library(nlohmann_json::nlohmann_json ALIAS migrel_header_libraries)

file(GLOB spdlog_sources "${deps}/spdlog/*.cpp")
add_library(migrel_spdlog STATIC ${spdlog_sources})
target_compile_definitions(migrel_spdlog PUBLIC SPDLOG_COMPILED_LIB)
target_link_libraries(migrel_spdlog PUBLIC migrel_header_libraries Threads::Threads)
target_compile_options(migrel_spdlog PRIVATE -w)
add_library(spdlog::spdlog ALIAS migrel_spdlog)

# The zone database is read from text files at run time (the tzdata folder
# the program carries, see model/time_zone.cpp), never from the system and
# never downloaded.
add_library(migrel_date INTERFACE)
target_include_directories(migrel_date SYSTEM INTERFACE "${deps}/date/include")
target_compile_definitions(migrel_date INTERFACE USE_OS_TZDB=0 HAS_REMOTE_API=0
                                                 AUTO_DOWNLOAD=0 ONLY_C_LOCALE=1)
add_library(date::date ALIAS migrel_date)
add_library(migrel_date_tz STATIC "${deps}/date/tz.cpp")
target_link_libraries(migrel_date_tz PUBLIC migrel_date)
target_compile_definitions(migrel_date_tz PRIVATE INSTALL=.)
target_compile_options(migrel_date_tz PRIVATE -w)
add_library(date::date-tz ALIAS migrel_date_tz)

set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# Debian's googletest package puts the source of GoogleTest and GoogleMock
# in a folder of /usr/src (`dpkg -L googletest`); a source elsewhere can be
# named instead.
find_path(MIGREL_GOOGLETEST_SOURCE
  NAMES googletest/CMakeLists.txt
  PATHS /usr/src
  PATH_SUFFIXES googletest
  DOC "GoogleTest's source (the folder holding googletest/ and googlemock/)"
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT MIGREL_GOOGLETEST_SOURCE)
  message(FATAL_ERROR "GoogleTest's source not found: install Debian's googletest "
                      "package or set MIGREL_GOOGLETEST_SOURCE")
endif()
add_subdirectory("${MIGREL_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
if(NOT TARGET GTest::gtest)
  add_library(GTest::gtest ALIAS gtest)
endif()
if(NOT TARGET GTest::gtest_main)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()
if(NOT TARGET GTest::gmock)
  add_library(GTest::gmock ALIAS gmock)
endif()
