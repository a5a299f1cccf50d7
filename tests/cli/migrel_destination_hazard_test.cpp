// What an existing destination may hold that emptying must not cross into or
// cannot remove -- a mount point, an immutable or append-only entry, a folder
// without write permission, a link -- and the system folders that are never
// a destination, each through convert and check alike: the one inspection
// refuses before the first deletion, naming the entry, and check foretells
// it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "cli/migrel_fixture.h"
#include "cli/migrel_process.h"
#include "legacy/legacy_fixture.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace migrel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::int64_t kBase = 133550000000000000;  // 2024-03-14 in ticks
constexpr char kSystemFolder[] = "The destination storage folder must not be a system folder";

void write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file) << bytes;
}

// Runs a POSIX shell command (false on Windows, which has none of them).
bool run(const std::string& command) {
  return !kWindows && std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

constexpr char kNoNamespace[] = "no mount namespace here (unshare -rm fails)";
// A case of Windows' own, passed over silently elsewhere.
constexpr char kWindowsOnly[] = "a Windows case";

class DestinationHazardTest : public MigrelStorageTest {
 public:
  DestinationHazardTest() : MigrelStorageTest("work") {
    migrel::legacy_test::SaveSources(source_, {migrel::legacy_test::HostSource()});
    EXPECT_EQ(migrel::legacy_test::AddRows(
                  source_, migrel::legacy_test::RowsEveryMillisecond(5, kBase, 1, "message")),
              0u);
  }
  // Attributes and permissions that would keep the temporary folder from
  // being removed.
  ~DestinationHazardTest() override { loosen(dir_.path()); }
  static void loosen(const fs::path& folder) {
    if constexpr (kWindows) {
      // The read-only attribute, which the runs may have left where --force
      // did not clear it.
      std::error_code error;
      for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, error);
      }
    }
    run("chattr -R -i -a '" + folder.string() + "'");
    run("chmod -R u+w '" + folder.string() + "'");
  }

  // A previous storage in the destination, beside it a folder and a file the
  // runs must never reach.
  void previousStorage() {
    loosen(work_);
    fs::remove_all(destination_);
    fs::remove_all(outside_);
    fs::create_directories(destination_ / "2024-01-01");
    write(destination_ / "storage.index", "index");
    write(destination_ / "2024-01-01" / "hpf", "24");
    fs::create_directories(outside_);
    write(outside_ / "precious", "keep me");
    write(work_ / "precious-file", "keep me too");
  }

  // What the runs must not change: everything in the work folder but the
  // source, which only is read (and whose bytes would fill a failure).
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> entries = snapshotTree(work_);
    std::erase_if(entries, [](const auto& entry) { return entry.first.starts_with("legacy"); });
    return entries;
  }

  fs::path outside_ = work_ / "outside";
};

// How a case runs migrel: the arguments put before it (a namespace, another
// user), the environment, and what this process holds open while it runs.
struct Wrapping {
  std::vector<std::string> before;
  std::vector<std::string> environment;
  std::unique_ptr<HeldOpenFile> held;
};

struct Hazard {
  const char* name;
  // Prepares the destination (a previous storage is there); the reason to
  // skip the case when this system cannot make the hazard.
  std::function<std::optional<std::string>(DestinationHazardTest&, Wrapping&)> prepare;
  // What both commands name; empty when the destination is emptied.
  std::string named;
};

// A shell in a mount namespace of its own that runs `script` (which mounts
// what the case needs, $1 and $2 its two paths) and then migrel.
std::vector<std::string> inNamespace(const std::string& script, const fs::path& first,
                                     const fs::path& second) {
  return {"unshare", "-rm",          "sh",           "-c", script + " && shift 2 && exec \"$@\"",
          "sh",      first.string(), second.string()};
}

TEST_F(DestinationHazardTest, ConvertAndCheckRefuseBeforeTheFirstDeletion) {
  const bool mountable = canMakeMountNamespace();
  const std::vector<Hazard> hazards = {
      {"a folder bind-mounted inside",
       [mountable](DestinationHazardTest& t, Wrapping& w) -> std::optional<std::string> {
         if (!mountable) return kNoNamespace;
         fs::create_directories(t.destination_ / "backup");
         w.before =
             inNamespace("mount --bind \"$1\" \"$2\"", t.outside_, t.destination_ / "backup");
         return std::nullopt;
       },
       "backup: is a mount point"},
      {"a file bind-mounted over the index",
       [mountable](DestinationHazardTest& t, Wrapping& w) -> std::optional<std::string> {
         if (!mountable) return kNoNamespace;
         w.before = inNamespace("mount --bind \"$1\" \"$2\"", t.work_ / "precious-file",
                                t.destination_ / "storage.index");
         return std::nullopt;
       },
       "storage.index: is a mount point"},
      {"a folder in the lock file's place with a mount inside",
       [mountable](DestinationHazardTest& t, Wrapping& w) -> std::optional<std::string> {
         if (!mountable) return kNoNamespace;
         fs::create_directories(t.destination_ / ".migrel.lock" / "inner");
         w.before = inNamespace("mount --bind \"$1\" \"$2\"", t.outside_,
                                t.destination_ / ".migrel.lock" / "inner");
         return std::nullopt;
       },
       "inner: is a mount point"},
      {"another file system mounted inside",
       [mountable](DestinationHazardTest& t, Wrapping& w) -> std::optional<std::string> {
         if (!mountable) return kNoNamespace;
         fs::create_directories(t.destination_ / "2024-01-01" / "cache");
         w.before = inNamespace("mount -t tmpfs tmpfs \"$2\" && echo x >\"$2/f\"", t.outside_,
                                t.destination_ / "2024-01-01" / "cache");
         return std::nullopt;
       },
       "2024-01-01/cache: is a mount point"},
      {"an immutable data file",
       [](DestinationHazardTest& t, Wrapping&) -> std::optional<std::string> {
         write(t.destination_ / "2024-01-01" / "2024-01-01-00.zrd", "data");
         if (!run("chattr +i '" + (t.destination_ / "2024-01-01" / "2024-01-01-00.zrd").string() +
                  "'")) {
           return "chattr +i fails here (it needs root and a file system that keeps it)";
         }
         return std::nullopt;
       },
       "2024-01-01/2024-01-01-00.zrd: has the immutable or append-only attribute"},
      {"an append-only folder",
       [](DestinationHazardTest& t, Wrapping&) -> std::optional<std::string> {
         fs::create_directories(t.destination_ / "notes");
         write(t.destination_ / "notes" / "list", "a");
         if (!run("chattr +a '" + (t.destination_ / "notes").string() + "'")) {
           return "chattr +a fails here (it needs root and a file system that keeps it)";
         }
         return std::nullopt;
       },
       "notes/list: lies in a folder with the immutable or append-only attribute"},
      {"a folder without write permission",
       [](DestinationHazardTest& t, Wrapping& w) -> std::optional<std::string> {
         if (kWindows) return "a folder's read-only attribute does not keep its entries on Windows";
         fs::create_directories(t.destination_ / "notes");
         write(t.destination_ / "notes" / "list", "a");
         fs::permissions(t.destination_ / "notes",
                         fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
         if (!runsAsSuperuser()) return std::nullopt;
         // The superuser may remove anything: the run goes as nobody, who
         // owns the work folder.
         if (!run("command -v setpriv") ||
             !run("chown -R 65534:65534 '" + t.dir_.path().string() + "'")) {
           return "running as root without setpriv to run migrel as another user";
         }
         w.before = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
         return std::nullopt;
       },
       "notes/list: may not be deleted: no permission to remove it from its folder"},
      {"links to a folder and a file outside",
       [](DestinationHazardTest& t, Wrapping&) -> std::optional<std::string> {
         std::error_code error;
         fs::create_directory_symlink(t.outside_, t.destination_ / "linked-folder", error);
         if (error) return "no symbolic link can be made here: " + error.message();
         fs::create_symlink(t.work_ / "precious-file", t.destination_ / "linked-file", error);
         if (error) return "no symbolic link can be made here: " + error.message();
         fs::create_directory_symlink(t.outside_, t.destination_ / "2024-01-01" / "inner-link",
                                      error);
         if (error) return "no symbolic link can be made here: " + error.message();
         return std::nullopt;
       },
       ""},
      {"the destination named by a link to another file system",
       [mountable](DestinationHazardTest& t, Wrapping& w) -> std::optional<std::string> {
         if (!mountable) return kNoNamespace;
         // A previous storage on a file system of its own, reached through
         // a link: the entries lie on another device than the link, and are
         // no mount points for that.
         fs::remove_all(t.destination_);
         fs::create_directory_symlink(t.outside_, t.destination_);
         w.before = inNamespace(
             "mount -t tmpfs tmpfs \"$1\" && mkdir \"$1/2024-01-01\" && echo 24 "
             ">\"$1/2024-01-01/hpf\" && echo x >\"$1/storage.index\"",
             t.outside_, t.destination_);
         return std::nullopt;
       },
       ""},
      // Windows' own: a file held open without delete sharing, a file with
      // the read-only attribute (which --force clears, so only check and
      // convert without it refuse: see tests/windows).
      {"a data file held open by another program",
       [](DestinationHazardTest& t, Wrapping& w) -> std::optional<std::string> {
         // POSIX removes a file another process holds open: no hazard there.
         if (!kWindows) return kWindowsOnly;
         const fs::path data = t.destination_ / "2024-01-01" / "2024-01-01-00.zrd";
         write(data, "data");
         w.held = std::make_unique<HeldOpenFile>(data);
         if (!w.held->failure().empty()) return w.held->failure();
         return std::nullopt;
       },
       "2024-01-01\\2024-01-01-00.zrd: is open in another program"},
      {"the home folder",
       [](DestinationHazardTest& t, Wrapping& w) -> std::optional<std::string> {
         if (kWindows) return "Windows names the profile folder by its own setting, not HOME";
         w.environment = {"HOME=" + t.destination_.string()};
         return std::nullopt;
       },
       "storage is the home folder of this user"},
      {"a folder holding the home folder",
       [](DestinationHazardTest& t, Wrapping& w) -> std::optional<std::string> {
         if (kWindows) return "Windows names the profile folder by its own setting, not HOME";
         fs::create_directories(t.destination_ / "alice");
         w.environment = {"HOME=" + (t.destination_ / "alice").string()};
         return std::nullopt;
       },
       "storage holds the home folder of this user"},
  };
  for (const Hazard& hazard : hazards) {
    for (const char* command : {"convert", "check"}) {
      SCOPED_TRACE(std::string(hazard.name) + ", " + command);
      previousStorage();
      Wrapping wrapping;
      if (const std::optional<std::string> skip = hazard.prepare(*this, wrapping)) {
        if (*skip == kWindowsOnly) continue;
        // On Windows most cases are of POSIX (mounts, attributes,
        // permissions): not "skipped" there, which would make ctest take the
        // whole test, the Windows cases too, for skipped.
        std::cout << (kWindows ? "Not run on Windows: " : "[  SKIPPED ] ") << hazard.name << ": "
                  << *skip << "\n";
        continue;
      }
      const auto before = snapshot();
      std::vector<std::string> argv = wrapping.before;
      argv.push_back(migrelBinary());
      const std::vector<std::string> args = std::string(command) == "convert"
                                                ? convertArgs({"--yes", "--force", "--quiet"})
                                                : checkArgs({"--force"});
      argv.insert(argv.end(), args.begin(), args.end());
      const RunResult result = runProgram(dir_.path(), argv, wrapping.environment);
      const std::string output = result.out + result.err;
      if (!hazard.named.empty()) {
        // Refused, naming the entry, and nothing of it or beyond it deleted.
        EXPECT_EQ(result.exitCode, 1) << output;
        EXPECT_THAT(output, HasSubstr(hazard.named));
        EXPECT_THAT(output, Not(HasSubstr("will be emptied")));
        EXPECT_EQ(snapshot(), before);
        continue;
      }
      // Emptied: the links themselves are gone, never what they lead to.
      EXPECT_EQ(result.exitCode, 0) << output;
      EXPECT_EQ(readFileBytes(outside_ / "precious"), "keep me");
      EXPECT_EQ(readFileBytes(work_ / "precious-file"), "keep me too");
      if (std::string(command) == "convert") {
        EXPECT_THAT(output, HasSubstr("Check:                   passed"));
        for (const auto& entry : fs::recursive_directory_iterator(destination_)) {
          EXPECT_FALSE(entry.is_symlink()) << entry.path();
        }
      } else {
        EXPECT_THAT(output, HasSubstr("will be emptied after confirmation"));
        EXPECT_EQ(snapshot(), before);
      }
    }
  }
}

// Windows' read-only attribute keeps a file from removal: convert and check
// without --force name each such entry and delete nothing; with --force the
// attribute is cleared and the destination emptied. (On POSIX a
// file's permissions do not keep it from removal: the folder's do, above.)
TEST_F(DestinationHazardTest, ReadOnlyEntriesAreNamedAndClearedOnlyWithForce) {
  if constexpr (!kWindows) GTEST_SKIP() << "the read-only attribute is Windows' own";
  struct Case {
    const char* name;
    fs::path entry;  // relative to the destination
  };
  const Case cases[] = {
      {"a data file", "2024-01-01/2024-01-01-00.zrd"},
      {"the index", "storage.index"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    previousStorage();
    const fs::path entry = destination_ / c.entry;
    write(entry, "data");
    fs::permissions(entry,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const auto before = snapshot();
    const std::string named =
        fs::path(c.entry).make_preferred().string() + ": has the read-only attribute";
    // check foretells the refusal; with --force it foretells the clearing.
    for (const std::vector<std::string>& args : {convertArgs({"--yes", "--quiet"}), checkArgs()}) {
      SCOPED_TRACE(args.front());
      const RunResult refused = runMigrel(dir_.path(), args);
      EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
      EXPECT_THAT(refused.out + refused.err, HasSubstr(named));
      EXPECT_EQ(snapshot(), before);
    }
    const RunResult forced = runMigrel(dir_.path(), convertArgs({"--yes", "--force", "--quiet"}));
    EXPECT_EQ(forced.exitCode, 0) << forced.out << forced.err;
    EXPECT_THAT(forced.out, HasSubstr("Check:                   passed"));
    // Gone (the run makes a new index of its own).
    EXPECT_TRUE(!fs::exists(entry) || readFileBytes(entry) != "data");
  }
}

// The operating system's folders and the machine's roots are never a
// destination, whatever --force says; the default one below /var/lib is.
// convert is given no source, so that nothing but this rule could stop it
// before it touched the folder.
TEST_F(DestinationHazardTest, SystemFoldersAreRefusedByConvertAndCheck) {
  struct Case {
    const char* destination;
    const char* reason;
    bool check;  // whether check is asked too (it reads what it is given)
  };
  const std::vector<Case> cases =
      kWindows ? std::vector<Case>{{"C:\\", "C:\\ is the root of a drive or file system", false},
                                   {"C:\\Windows", "the Windows folder", true},
                                   {"c:\\windows\\", "the Windows folder", true},
                                   {"C:\\Program Files", "the Program Files folder", true},
                                   {"C:\\ProgramData", "the ProgramData folder", true},
                                   {"C:\\users", "the folder of the user profiles", true}}
               : std::vector<Case>{
                     {"/", "/ is the root of a drive or file system", false},
                     {"/usr", "/usr is a folder of the operating system", true},
                     {"/etc/", "/etc is a folder of the operating system", true},
                     {"/home", "/home is the folder of the users' home folders", true},
                     {"/var/lib", "/var/lib is a folder of the operating system", true},
                     {"/usr/share/..", "/usr is a folder of the operating system", true},
                 };
  const fs::path missingSource = work_ / "no-source";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    RunResult convert = runMigrel(dir_.path(), {"convert", "-s", missingSource.string(), "-d",
                                                c.destination, "--yes", "--force", "--quiet"});
    EXPECT_EQ(convert.exitCode, 1) << convert.err;
    EXPECT_THAT(convert.err, HasSubstr(kSystemFolder));
    EXPECT_THAT(convert.err, HasSubstr(c.reason));
    EXPECT_FALSE(fs::exists(missingSource));
    if (!c.check) continue;
    RunResult check =
        runMigrel(dir_.path(), {"check", "-s", source_.string(), "-d", c.destination, "--force"});
    EXPECT_EQ(check.exitCode, 1) << check.out;
    EXPECT_THAT(check.out, HasSubstr("a system folder (never emptied)"));
    EXPECT_THAT(check.out + check.err, HasSubstr(kSystemFolder));
  }
  // The default destination is no system folder.
  const RunResult check = runMigrel(
      dir_.path(), {"check", "-s", source_.string(), "-d",
                    kWindows ? "C:\\ProgramData\\SyslogStorage" : "/var/lib/SyslogStorage"});
  EXPECT_THAT(check.out + check.err, Not(HasSubstr(kSystemFolder)));
}

}  // namespace
}  // namespace migrel::test
