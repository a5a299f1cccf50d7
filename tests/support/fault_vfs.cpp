#include "support/fault_vfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/path_name.h"
#include "text/utf8.h"

namespace migrel::test {
namespace {

namespace fs = std::filesystem;

// What the sweep is set to; read on every operation from any thread.
struct FaultPlan {
  std::mutex mutex;
  std::string scope;  // guarded by mutex; empty while disarmed
  std::function<void(std::uint64_t, const char*)> writeHook;  // guarded by mutex
  std::atomic<bool> armed{false};
  std::atomic<int> operation{0};
  std::atomic<std::uint64_t> n{0};
  std::atomic<bool> persistent{false};
  std::atomic<bool> fullDisk{false};  // failed writes return SQLITE_FULL
  std::atomic<std::uint64_t> counts[kIoOperationCount] = {};
  std::atomic<std::uint64_t> failed{0};
};

FaultPlan& plan() {
  static FaultPlan p;
  return p;
}

sqlite3_vfs* realVfs = nullptr;
sqlite3_vfs faultVfs;

// How each kind of operation fails, in the order of IoOperation.
struct OperationKind {
  const char* name;
  int failure;  // what the failed operation returns
};
constexpr OperationKind kOperationKinds[kIoOperationCount] = {
    {"open", SQLITE_CANTOPEN},    {"read", SQLITE_IOERR_READ}, {"write", SQLITE_IOERR_WRITE},
    {"sync", SQLITE_IOERR_FSYNC}, {"lock", SQLITE_IOERR_LOCK}, {"truncate", SQLITE_IOERR_TRUNCATE},
};

// What a failed operation of `operation` returns; a failed write on a disk
// that is full says so.
int failureOf(IoOperation operation) {
  if (operation == IoOperation::Write && plan().fullDisk.load()) return SQLITE_FULL;
  return kOperationKinds[static_cast<int>(operation)].failure;
}

// The wrapped file: our methods first, the real file right behind.
struct FaultFile {
  sqlite3_file base;
  sqlite3_file* real;
  bool inScope;
  const char* name;  // SQLite keeps it valid until the file is closed
};

FaultFile* wrapped(sqlite3_file* file) {
  return reinterpret_cast<FaultFile*>(file);
}

bool inScope(const char* name) {
  FaultPlan& p = plan();
  if (name == nullptr || !p.armed.load()) return false;
  std::lock_guard<std::mutex> lock(p.mutex);
  return !p.scope.empty() && std::strncmp(name, p.scope.c_str(), p.scope.size()) == 0;
}

// Hands the number of a write counted below the scope and the file's name to
// the test's hook, when it has one.
void reportWrite(std::uint64_t number, const char* name) {
  FaultPlan& p = plan();
  std::function<void(std::uint64_t, const char*)> hook;
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    hook = p.writeHook;
  }
  if (hook) hook(number, name);
}

// Counts an operation of a file in scope (named `name`); true when it is to
// fail.
bool strike(bool scoped, IoOperation operation, const char* name) {
  FaultPlan& p = plan();
  if (!scoped || !p.armed.load()) return false;
  const auto kind = static_cast<int>(operation);
  const std::uint64_t number = p.counts[kind].fetch_add(1) + 1;
  if (operation == IoOperation::Write) reportWrite(number, name);
  const std::uint64_t n = p.n.load();
  if (p.operation.load() != kind || n == 0) return false;
  if (number == n || (p.persistent.load() && number > n)) {
    p.failed.fetch_add(1);
    return true;
  }
  return false;
}

bool strike(sqlite3_file* file, IoOperation operation) {
  return strike(wrapped(file)->inScope, operation, wrapped(file)->name);
}

// The methods of a wrapped file, one template for all: `method` is a member
// of sqlite3_io_methods. pass() hands the call to the real file as it is;
// failing<operation>() first counts it as an operation of that kind and,
// when the plan says so, answers with its failure instead.
template <auto method>
struct FileMethod;

template <class Result, class... Args,
          Result (*sqlite3_io_methods::*method)(sqlite3_file*, Args...)>
struct FileMethod<method> {
  static Result pass(sqlite3_file* file, Args... args) {
    sqlite3_file* real = wrapped(file)->real;
    return (real->pMethods->*method)(real, args...);
  }
  template <IoOperation operation>
  static Result failing(sqlite3_file* file, Args... args) {
    if (strike(file, operation)) return failureOf(operation);
    return pass(file, args...);
  }
};

// Taking a shared-memory lock is a lock operation as well; releasing one
// always works.
int shmLock(sqlite3_file* file, int offset, int n, int flags) {
  if ((flags & SQLITE_SHM_LOCK) != 0 && strike(file, IoOperation::Lock)) {
    return SQLITE_IOERR_SHMLOCK;
  }
  return FileMethod<&sqlite3_io_methods::xShmLock>::pass(file, offset, n, flags);
}

// The entries of the file's method table: the real method, or the real one
// behind a fault of `operation`.
template <auto method>
constexpr auto pass = FileMethod<method>::pass;
template <auto method, IoOperation operation>
constexpr auto failing = FileMethod<method>::template failing<operation>;

using M = sqlite3_io_methods;
const sqlite3_io_methods kMethods = {
    3,
    pass<&M::xClose>,
    failing<&M::xRead, IoOperation::Read>,
    failing<&M::xWrite, IoOperation::Write>,
    failing<&M::xTruncate, IoOperation::Truncate>,
    failing<&M::xSync, IoOperation::Sync>,
    pass<&M::xFileSize>,
    failing<&M::xLock, IoOperation::Lock>,
    pass<&M::xUnlock>,
    pass<&M::xCheckReservedLock>,
    pass<&M::xFileControl>,
    pass<&M::xSectorSize>,
    pass<&M::xDeviceCharacteristics>,
    pass<&M::xShmMap>,
    shmLock,
    pass<&M::xShmBarrier>,
    pass<&M::xShmUnmap>,
    pass<&M::xFetch>,
    pass<&M::xUnfetch>,
};

int xOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  FaultFile* fault = wrapped(file);
  fault->base.pMethods = nullptr;  // SQLite closes only what opened
  fault->real = reinterpret_cast<sqlite3_file*>(fault + 1);
  fault->inScope = inScope(name);
  fault->name = name;
  if (strike(file, IoOperation::Open)) return failureOf(IoOperation::Open);
  const int rc = realVfs->xOpen(realVfs, name, fault->real, flags, outFlags);
  if (rc == SQLITE_OK && fault->real->pMethods != nullptr) fault->base.pMethods = &kMethods;
  // A real file that failed to open but set its methods still needs its close.
  if (rc != SQLITE_OK && fault->real->pMethods != nullptr) {
    fault->real->pMethods->xClose(fault->real);
  }
  return rc;
}

// The rest of the VFS hands every call to the real one as it is: `method` is
// a member of sqlite3_vfs.
template <auto method>
struct VfsMethod;

template <class Result, class... Args, Result (*sqlite3_vfs::*method)(sqlite3_vfs*, Args...)>
struct VfsMethod<method> {
  static Result pass(sqlite3_vfs*, Args... args) { return (realVfs->*method)(realVfs, args...); }
};

// Sets each of `methods` of `vfs` to its VfsMethod::pass.
template <auto... methods>
void passOn(sqlite3_vfs& vfs) {
  ((vfs.*methods = VfsMethod<methods>::pass), ...);
}

void install() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_initialize();
    realVfs = sqlite3_vfs_find(nullptr);
    faultVfs = sqlite3_vfs{};
    faultVfs.iVersion = 2;
    faultVfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + realVfs->szOsFile;
    faultVfs.mxPathname = realVfs->mxPathname;
    faultVfs.zName = "migrel-fault";
    faultVfs.xOpen = xOpen;
    using V = sqlite3_vfs;
    passOn<&V::xDelete, &V::xAccess, &V::xFullPathname, &V::xDlOpen, &V::xDlError, &V::xDlSym,
           &V::xDlClose, &V::xRandomness, &V::xSleep, &V::xCurrentTime, &V::xGetLastError,
           &V::xCurrentTimeInt64>(faultVfs);
    sqlite3_vfs_register(&faultVfs, 1);
  });
}

}  // namespace

const char* ioOperationName(IoOperation operation) {
  return kOperationKinds[static_cast<int>(operation)].name;
}

FaultVfs::FaultVfs() {
  install();
}

FaultVfs::~FaultVfs() {
  disarm();
  onWrite({});
}

void FaultVfs::arm(const fs::path& scope, IoOperation operation, std::uint64_t n, bool persistent) {
  FaultPlan& p = plan();
  disarm();
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(scope, ec);
  if (ec) canonical = fs::absolute(scope);
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    // The names SQLite is handed: the system's form (extended-length on Windows).
    p.scope = migrel::toUtf8(migrel::systemPath(canonical / ""));
  }
  for (auto& count : p.counts) count.store(0);
  p.failed.store(0);
  p.operation.store(static_cast<int>(operation));
  p.n.store(n);
  p.persistent.store(persistent);
  p.armed.store(true);
}

void FaultVfs::failWritesAsFullDisk() {
  plan().fullDisk.store(true);
}

void FaultVfs::disarm() {
  FaultPlan& p = plan();
  p.armed.store(false);
  p.fullDisk.store(false);
  std::lock_guard<std::mutex> lock(p.mutex);
  p.scope.clear();
}

std::uint64_t FaultVfs::count(IoOperation operation) const {
  return plan().counts[static_cast<int>(operation)].load();
}

std::uint64_t FaultVfs::failed() const {
  return plan().failed.load();
}

void FaultVfs::onWrite(std::function<void(std::uint64_t, const char*)> hook) {
  FaultPlan& p = plan();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.writeHook = std::move(hook);
}

}  // namespace migrel::test
