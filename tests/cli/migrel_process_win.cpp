#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <utility>
#include <vector>

#include "cli/migrel_process.h"
#include "support/temp_dir.h"
#include "text/utf8.h"

namespace migrel::test {

namespace fs = std::filesystem;

namespace {

std::wstring wide(std::string_view utf8) {
  const std::u16string units = fromUtf8(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string lastError(const char* call) {
  return std::string(call) + " failed (error " + std::to_string(GetLastError()) + ")";
}

// Closes a handle when it goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = std::exchange(other.h_, nullptr);
    }
    return *this;
  }
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset() {
    if (h_ != nullptr) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

SECURITY_ATTRIBUTES inheritable() {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.bInheritHandle = TRUE;
  return attributes;
}

// A file the child writes and the test reads while it runs.
Handle createForChild(const fs::path& file) {
  SECURITY_ATTRIBUTES attributes = inheritable();
  return Handle(CreateFileW(file.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &attributes,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

Handle nullDevice() {
  SECURITY_ATTRIBUTES attributes = inheritable();
  return Handle(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                            OPEN_EXISTING, 0, nullptr));
}

// One argument quoted as the C runtime and CommandLineToArgvW split a
// command line: backslashes are literal except before a quote, where they
// are doubled, and the quote escaped.
void appendQuoted(std::wstring& line, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// The harness's own console, made once before the first child: children
// share it, so that a Ctrl+C event the harness generates reaches them and
// nothing outside. Under a parent without a console (ctest, a CI runner) the
// process has none to share at all. Its standard handles stay where they
// were (AllocConsole points them at the new console).
void ensureOwnConsole() {
  static const bool made = [] {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    FreeConsole();
    const bool allocated = AllocConsole() != 0;
    SetStdHandle(STD_INPUT_HANDLE, in);
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    SetStdHandle(STD_ERROR_HANDLE, err);
    // The Ctrl+C and Ctrl+Break events meant for the children reach this
    // process too: it takes them as handled and goes on.
    SetConsoleCtrlHandler(
        [](DWORD event) -> BOOL { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; },
        TRUE);
    return allocated;
  }();
  (void)made;
}

// True for the stop requests that are console events.
bool isConsoleEvent(Stop stop) {
  return stop == Stop::CtrlC || stop == Stop::CtrlBreak;
}

// How spawnChild starts a child.
struct ChildSetup {
  std::vector<std::string> argv;         // argv[0] a path, or a name looked up in PATH
  std::vector<std::string> environment;  // "NAME=value", replacing inherited ones
};

// The environment block of this process with `entries` replacing the
// inherited ones of their names (compared without regard to case, as
// Windows compares them).
std::wstring environmentBlock(const std::vector<std::string>& entries) {
  std::vector<std::wstring> replaced;
  for (const std::string& e : entries) replaced.push_back(wide(e));
  const auto nameOf = [](const std::wstring& entry) {
    // A leading '=' belongs to the name (the per-drive current folders).
    return entry.substr(0, entry.find(L'=', 1));
  };
  std::wstring block;
  wchar_t* inherited = GetEnvironmentStringsW();
  for (const wchar_t* e = inherited; *e != L'\0'; e += std::wcslen(e) + 1) {
    const std::wstring entry(e);
    bool overridden = false;
    for (const std::wstring& r : replaced) {
      if (CompareStringOrdinal(nameOf(entry).c_str(), -1, nameOf(r).c_str(), -1, TRUE) ==
          CSTR_EQUAL) {
        overridden = true;
      }
    }
    if (!overridden) block += entry + L'\0';
  }
  FreeEnvironmentStringsW(inherited);
  for (const std::wstring& r : replaced) block += r + L'\0';
  block += L'\0';
  return block;
}

// Generates the console event of `stop` for every process of this
// process's console; empty when generated, else why not.
std::string generate(Stop stop) {
  if (GenerateConsoleCtrlEvent(stop == Stop::CtrlC ? CTRL_C_EVENT : CTRL_BREAK_EVENT, 0)) return "";
  // Wine 8 generates Ctrl+C events only.
  return lastError(stop == Stop::CtrlC ? "GenerateConsoleCtrlEvent(CTRL_C_EVENT)"
                                       : "GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT)") +
         (underWine() ? " under Wine, which generates Ctrl+C events only" : "");
}

class WindowsChild final : public RunningChild {
 public:
  explicit WindowsChild(const PROCESS_INFORMATION& info) : info_(info) {}
  std::int64_t id() const override { return info_.dwProcessId; }
  std::string send(Stop stop) const override {
    switch (stop) {
      // Each event reaches every process of the harness's console, as the
      // user's keys reach the processes of theirs.
      case Stop::CtrlC:
      case Stop::CtrlBreak:
        return generate(stop);
      case Stop::Terminate:
      case Stop::HangUp:
        return unsupported();
      case Stop::Kill:
        if (!TerminateProcess(info_.hProcess, 1)) return lastError("TerminateProcess");
        killed_ = true;
        return "";
    }
    return "unknown stop request";
  }
  bool killed() const { return killed_; }
  static std::string unsupported() {
    return "Windows sends no console event for this to one process (log-off, shutdown and a "
           "closing console reach every process of the session or console)";
  }

 private:
  PROCESS_INFORMATION info_;
  mutable bool killed_ = false;
};

// Starts the child `setup` describes with the given standard handles; the
// process information is all zero when it could not be started (`why`
// says why).
PROCESS_INFORMATION spawnChild(const ChildSetup& setup, HANDLE in, HANDLE out, HANDLE err,
                               std::string& why) {
  ensureOwnConsole();
  std::wstring line;
  for (const std::string& a : setup.argv) {
    if (!line.empty()) line += L' ';
    appendQuoted(line, wide(a));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::wstring environment = environmentBlock(setup.environment);
  PROCESS_INFORMATION info{};
  // No process group of its own: Windows starts a new group with Ctrl+C
  // disabled, as `start /b` does, and the child then never sees the key.
  // The child is in the harness's group, on the harness's own console, as a
  // command is in the console it was typed in.
  const auto start = [&] {
    return CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                          environment.data(), nullptr, &startup, &info) != 0;
  };
  if (start()) return info;
  why = lastError("CreateProcessW");
  // Wine, loaded, at times fails to start a process at all (error 1359, an
  // internal error; CI saw the like before a program ran, see
  // scripts/wine-run): once more, saying so.
  if (!underWine()) return {};
  std::cerr << why << " under Wine; starting " << setup.argv.front() << " once more\n";
  if (start()) return info;
  why = lastError("CreateProcessW") + " twice";
  return {};
}

// A console program's text-mode output ends its lines with "\r\n" on
// Windows; the tests compare lines as they are on POSIX.
std::string withPosixLineEnds(std::string text) {
  return posixLineEnds(std::move(text));
}

// Waits for the child to end (killing it after kRunLimitSeconds) and takes
// its exit code.
RunResult waitForChild(const PROCESS_INFORMATION& info, const WindowsChild& child) {
  RunResult run;
  if (WaitForSingleObject(info.hProcess, kRunLimitSeconds * 1000) == WAIT_TIMEOUT) {
    TerminateProcess(info.hProcess, 1);
    WaitForSingleObject(info.hProcess, INFINITE);
    run.timedOut = true;
  }
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  run.exitCode = static_cast<int>(code);
  run.ended = run.timedOut || child.killed() || code == static_cast<DWORD>(STATUS_CONTROL_C_EXIT);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  return run;
}

// Runs the child with its stdout in `outFile` (or `outHandle` when given)
// and its stderr in a file under `scratch`.
RunResult spawnAndWait(const fs::path& scratch, const ChildSetup& setup, HANDLE outHandle,
                       const std::function<void(const RunningChild&)>& whileRunning) {
  const fs::path outFile = scratch / "stdout.txt";
  const fs::path errFile = scratch / "stderr.txt";
  Handle in = nullDevice();
  Handle out = outHandle == nullptr ? createForChild(outFile) : Handle();
  Handle err = createForChild(errFile);
  if (!in || (outHandle == nullptr && !out) || !err) {
    ADD_FAILURE() << lastError("CreateFileW") << " for a child's standard handles";
    return {};
  }
  std::string why;
  const PROCESS_INFORMATION info =
      spawnChild(setup, in.get(), outHandle == nullptr ? out.get() : outHandle, err.get(), why);
  if (info.hProcess == nullptr) {
    ADD_FAILURE() << why;
    return {};
  }
  in.reset();
  out.reset();
  err.reset();
  const WindowsChild child(info);
  if (whileRunning) whileRunning(child);
  RunResult run = waitForChild(info, child);
  run.err = withPosixLineEnds(readFileBytes(errFile));
  if (outHandle == nullptr) run.out = withPosixLineEnds(readFileBytes(outFile));
  return run;
}

ChildSetup migrelChild(const std::vector<std::string>& args) {
  ChildSetup setup;
  setup.argv = {migrelBinary()};
  setup.argv.insert(setup.argv.end(), args.begin(), args.end());
  return setup;
}

// A pipe whose write end a child inherits; the read end stays here.
struct Pipe {
  Handle read;
  Handle write;
};

std::optional<Pipe> makePipe() {
  SECURITY_ATTRIBUTES attributes = inheritable();
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &attributes, 0)) return std::nullopt;
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  return Pipe{Handle(read), Handle(write)};
}

}  // namespace

std::string posixLineEnds(std::string text) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    text[kept++] = text[i];
  }
  text.resize(kept);
  return text;
}

std::string hostProgram(const std::string& path) {
  // A path from the root of the host is a path of drive Z: under Wine.
  std::string named = path.starts_with('/') ? "Z:" + path : path;
  for (char& c : named) {
    if (c == '/') c = '\\';
  }
  return named;
}

bool underWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::string hostFileName(const fs::path& file) {
  // Wine's own export; Windows has none, and its programs take the path.
  using UnixName = char*(WINAPI*)(const wchar_t*);
  const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return file.string();
  char* name = unixName(fs::absolute(file).c_str());
  if (name == nullptr) return file.string();
  std::string named = name;
  HeapFree(GetProcessHeap(), 0, name);
  return named;
}

std::optional<int> runHostProgram(const std::vector<std::string>& argv, const fs::path& errFile) {
  // Wine's own export, which forks and runs a program of the host; Windows
  // has none.
  using Spawn = long(CDECL*)(char* const argv[], int wait);
  const auto spawn = reinterpret_cast<Spawn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp")));
  if (spawn == nullptr) return std::nullopt;
  // The host's shell sends its stdout away and its stderr into the file.
  std::vector<std::string> all = {"/bin/sh", "-c", "f=$1; shift; exec \"$@\" >/dev/null 2>\"$f\"",
                                  "sh", hostFileName(errFile)};
  all.insert(all.end(), argv.begin(), argv.end());
  std::vector<char*> pointers;
  for (std::string& a : all) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  return static_cast<int>(spawn(pointers.data(), 1));
}

std::string whyCannotSend(Stop stop) {
  if (!isConsoleEvent(stop)) return WindowsChild::unsupported();
  ensureOwnConsole();
  // Only this process is on its console now: its handler takes the event.
  return generate(stop);
}

std::string migrelBinary() {
  // CMake names the program as the host names it.
  return hostProgram(MIGREL_BINARY);
}

RunResult runMigrel(const fs::path& scratch, const std::vector<std::string>& args,
                    const std::function<void(const RunningChild&, const fs::path&)>& whileRunning) {
  const fs::path outFile = scratch / "stdout.txt";
  return spawnAndWait(scratch, migrelChild(args), nullptr, [&](const RunningChild& child) {
    if (whileRunning) whileRunning(child, outFile);
  });
}

RunResult runMigrelWith(const fs::path& scratch, const std::vector<std::string>& args, Stdout to,
                        const std::vector<Stop>& held,
                        const std::function<void(const RunningChild&)>& whileRunning) {
  if (!held.empty()) {
    ADD_FAILURE() << "Windows cannot hold a console event back until the program takes it";
    return {};
  }
  if (to == Stdout::DevFull) {
    ADD_FAILURE() << "Windows has no device whose every write fails as a full disk's does";
    return {};
  }
  if (to == Stdout::Captured)
    return spawnAndWait(scratch, migrelChild(args), nullptr, whileRunning);
  std::optional<Pipe> pipe = makePipe();
  if (!pipe) {
    ADD_FAILURE() << lastError("CreatePipe");
    return {};
  }
  // The reader goes before the child writes a byte.
  pipe->read.reset();
  return spawnAndWait(scratch, migrelChild(args), pipe->write.get(), whileRunning);
}

RunResult runMigrelUntilPrinted(const fs::path& scratch, const std::vector<std::string>& args,
                                const std::string& marker,
                                const std::function<void(const RunningChild&)>& onMarker) {
  std::optional<Pipe> pipe = makePipe();
  if (!pipe) {
    ADD_FAILURE() << lastError("CreatePipe");
    return {};
  }
  const fs::path errFile = scratch / "stderr.txt";
  Handle in = nullDevice();
  Handle err = createForChild(errFile);
  std::string why;
  const PROCESS_INFORMATION info =
      spawnChild(migrelChild(args), in.get(), pipe->write.get(), err.get(), why);
  pipe->write.reset();
  in.reset();
  err.reset();
  if (info.hProcess == nullptr) {
    ADD_FAILURE() << why;
    return {};
  }
  const WindowsChild child(info);
  std::string printed;
  bool seen = false;
  char buffer[4096];
  // Each read waits for the child's next output; the pipe breaks when the
  // child ends (or closes its stdout). The marker is looked for in the
  // lines as POSIX ends them.
  DWORD got = 0;
  while (ReadFile(pipe->read.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    printed.append(buffer, got);
    if (!seen && posixLineEnds(printed).find(marker) != std::string::npos) {
      seen = true;
      onMarker(child);
    }
  }
  RunResult run = waitForChild(info, child);
  run.err = withPosixLineEnds(readFileBytes(errFile));
  run.out = withPosixLineEnds(std::move(printed));
  return run;
}

std::optional<RunResult> runMigrelOnReadOnlyMount(const fs::path&, const fs::path&,
                                                  const std::vector<std::string>&) {
  return std::nullopt;
}

RunResult runProgram(const fs::path& scratch, std::vector<std::string> argv,
                     std::vector<std::string> environment) {
  ChildSetup setup;
  setup.argv = std::move(argv);
  setup.environment = std::move(environment);
  return spawnAndWait(scratch, setup, nullptr, {});
}

std::uint64_t systemPageSize() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwPageSize;
}

bool runsAsSuperuser() {
  return false;
}

std::string makeFifo(const fs::path&) {
  return "Windows has no FIFOs";
}

FolderAlias::FolderAlias(const fs::path& at, const fs::path& target) {
  // A junction: a folder whose reparse point names `target` in the NT form.
  std::error_code error;
  fs::create_directory(at, error);
  if (error) {
    failure_ = "cannot create " + at.string() + ": " + error.message();
    return;
  }
  std::string junction;
  {
    Handle folder(CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    const std::wstring name = L"\\??\\" + fs::absolute(target).wstring();
    // REPARSE_DATA_BUFFER's mount-point form: tag, data length, reserved,
    // then the substitute and print names' offsets and lengths, then the
    // names, each ending with a null.
    const auto nameBytes = static_cast<WORD>(name.size() * sizeof(wchar_t));
    std::vector<unsigned char> buffer(16 + nameBytes + 2 * sizeof(wchar_t), 0);
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    const WORD fields[] = {static_cast<WORD>(buffer.size() - 8),           0, 0, nameBytes,
                           static_cast<WORD>(nameBytes + sizeof(wchar_t)), 0};
    std::memcpy(buffer.data(), &tag, sizeof tag);
    std::memcpy(buffer.data() + 4, fields, sizeof fields);
    std::memcpy(buffer.data() + 16, name.data(), nameBytes);
    DWORD returned = 0;
    if (!folder) {
      junction = lastError("CreateFileW");
    } else if (!DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                                static_cast<DWORD>(buffer.size()), nullptr, 0, &returned,
                                nullptr)) {
      junction = lastError("FSCTL_SET_REPARSE_POINT");
    }
  }
  if (junction.empty()) {
    path_ = at;
    return;
  }
  fs::remove(at, error);
  // A drive letter mapped onto the folder, as subst maps one: only one the
  // system then resolves counts (a file made through it appears in
  // `target`).
  for (char letter = 'P'; letter <= 'Y' && path_.empty(); ++letter) {
    const std::string drive = std::string(1, letter) + ":";
    if (GetDriveTypeW(wide(drive + "\\").c_str()) != DRIVE_NO_ROOT_DIR) continue;
    if (!DefineDosDeviceW(0, wide(drive).c_str(), fs::absolute(target).c_str())) {
      failure_ = junction + "; " + lastError("DefineDosDeviceW");
      return;
    }
    const fs::path probe = target / "drive-letter-probe";
    std::ofstream(fs::path(drive + "\\drive-letter-probe")) << "x";
    const bool resolved = fs::exists(probe, error);
    fs::remove(probe, error);
    if (!resolved) {
      DefineDosDeviceW(DDD_REMOVE_DEFINITION, wide(drive).c_str(), nullptr);
      failure_ = junction + "; DefineDosDeviceW succeeds but the drive letter " + drive +
                 " does not lead to the folder";
      return;
    }
    drive_ = drive;
    path_ = drive + "\\";
  }
  if (path_.empty()) failure_ = junction + "; no free drive letter";
}

FolderAlias::~FolderAlias() {
  if (!drive_.empty()) {
    DefineDosDeviceW(DDD_REMOVE_DEFINITION, wide(drive_).c_str(), nullptr);
  } else if (!path_.empty()) {
    // Removing the junction's folder removes the reparse point, never what
    // it leads to.
    RemoveDirectoryW(path_.c_str());
  }
}

HeldOpenFile::HeldOpenFile(const fs::path& file) {
  const HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    failure_ = lastError("CreateFileW") + " for " + file.string();
    return;
  }
  handle_ = h;
}

HeldOpenFile::~HeldOpenFile() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

}  // namespace migrel::test
