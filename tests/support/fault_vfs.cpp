#include "support/fault_vfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>

namespace migrel_test {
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

// The wrapped file: our methods first, the real file right behind.
struct FaultFile {
  sqlite3_file base;
  sqlite3_file* real;
  bool inScope;
  const char* name;  // SQLite keeps it valid until the file is closed
};

sqlite3_file* real(sqlite3_file* file) {
  return reinterpret_cast<FaultFile*>(file)->real;
}

bool inScope(const char* name) {
  FaultPlan& p = plan();
  if (name == nullptr || !p.armed.load()) return false;
  std::lock_guard<std::mutex> lock(p.mutex);
  return !p.scope.empty() && std::strncmp(name, p.scope.c_str(), p.scope.size()) == 0;
}

// Counts an operation of a file in scope (named `name`); true when it is to
// fail.
bool strike(bool scoped, IoOperation operation, const char* name = nullptr) {
  FaultPlan& p = plan();
  if (!scoped || !p.armed.load()) return false;
  const auto kind = static_cast<int>(operation);
  const std::uint64_t number = p.counts[kind].fetch_add(1) + 1;
  if (operation == IoOperation::Write) {
    std::function<void(std::uint64_t, const char*)> hook;
    {
      std::lock_guard<std::mutex> lock(p.mutex);
      hook = p.writeHook;
    }
    if (hook) hook(number, name);
  }
  const std::uint64_t n = p.n.load();
  if (p.operation.load() != kind || n == 0) return false;
  if (number == n || (p.persistent.load() && number > n)) {
    p.failed.fetch_add(1);
    return true;
  }
  return false;
}

bool scoped(sqlite3_file* file) {
  return reinterpret_cast<FaultFile*>(file)->inScope;
}

int xClose(sqlite3_file* f) {
  return real(f)->pMethods->xClose(real(f));
}
int xRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  if (strike(scoped(f), IoOperation::Read)) return SQLITE_IOERR_READ;
  return real(f)->pMethods->xRead(real(f), buffer, amount, offset);
}
int xWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
  if (strike(scoped(f), IoOperation::Write, reinterpret_cast<FaultFile*>(f)->name)) {
    return plan().fullDisk.load() ? SQLITE_FULL : SQLITE_IOERR_WRITE;
  }
  return real(f)->pMethods->xWrite(real(f), buffer, amount, offset);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
  if (strike(scoped(f), IoOperation::Truncate)) return SQLITE_IOERR_TRUNCATE;
  return real(f)->pMethods->xTruncate(real(f), size);
}
int xSync(sqlite3_file* f, int flags) {
  if (strike(scoped(f), IoOperation::Sync)) return SQLITE_IOERR_FSYNC;
  return real(f)->pMethods->xSync(real(f), flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
  return real(f)->pMethods->xFileSize(real(f), size);
}
int xLock(sqlite3_file* f, int level) {
  if (strike(scoped(f), IoOperation::Lock)) return SQLITE_IOERR_LOCK;
  return real(f)->pMethods->xLock(real(f), level);
}
int xUnlock(sqlite3_file* f, int level) {
  return real(f)->pMethods->xUnlock(real(f), level);
}
int xCheckReservedLock(sqlite3_file* f, int* out) {
  return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
  return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int xSectorSize(sqlite3_file* f) {
  return real(f)->pMethods->xSectorSize(real(f));
}
int xDeviceCharacteristics(sqlite3_file* f) {
  return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
  // Only taking a lock can fail; releasing one always works.
  if ((flags & SQLITE_SHM_LOCK) != 0 && strike(scoped(f), IoOperation::Lock)) {
    return SQLITE_IOERR_SHMLOCK;
  }
  return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) {
  real(f)->pMethods->xShmBarrier(real(f));
}
int xShmUnmap(sqlite3_file* f, int deleteFlag) {
  return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
}
int xFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return real(f)->pMethods->xFetch(real(f), offset, amount, out);
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
  return real(f)->pMethods->xUnfetch(real(f), offset, page);
}

const sqlite3_io_methods kMethods = {
    3,
    xClose,
    xRead,
    xWrite,
    xTruncate,
    xSync,
    xFileSize,
    xLock,
    xUnlock,
    xCheckReservedLock,
    xFileControl,
    xSectorSize,
    xDeviceCharacteristics,
    xShmMap,
    xShmLock,
    xShmBarrier,
    xShmUnmap,
    xFetch,
    xUnfetch,
};

int xOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  auto* wrapped = reinterpret_cast<FaultFile*>(file);
  wrapped->base.pMethods = nullptr;  // SQLite closes only what opened
  wrapped->real = reinterpret_cast<sqlite3_file*>(wrapped + 1);
  wrapped->inScope = inScope(name);
  wrapped->name = name;
  if (strike(wrapped->inScope, IoOperation::Open)) return SQLITE_CANTOPEN;
  const int rc = realVfs->xOpen(realVfs, name, wrapped->real, flags, outFlags);
  if (rc == SQLITE_OK && wrapped->real->pMethods != nullptr) wrapped->base.pMethods = &kMethods;
  // A real file that failed to open but set its methods still needs its close.
  if (rc != SQLITE_OK && wrapped->real->pMethods != nullptr) {
    wrapped->real->pMethods->xClose(wrapped->real);
  }
  return rc;
}

int xDelete(sqlite3_vfs*, const char* name, int syncDir) {
  return realVfs->xDelete(realVfs, name, syncDir);
}
int xAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  return realVfs->xAccess(realVfs, name, flags, out);
}
int xFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return realVfs->xFullPathname(realVfs, name, size, out);
}
void* xDlOpen(sqlite3_vfs*, const char* name) {
  return realVfs->xDlOpen(realVfs, name);
}
void xDlError(sqlite3_vfs*, int size, char* out) {
  realVfs->xDlError(realVfs, size, out);
}
void (*xDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return realVfs->xDlSym(realVfs, handle, symbol);
}
void xDlClose(sqlite3_vfs*, void* handle) {
  realVfs->xDlClose(realVfs, handle);
}
int xRandomness(sqlite3_vfs*, int size, char* out) {
  return realVfs->xRandomness(realVfs, size, out);
}
int xSleep(sqlite3_vfs*, int microseconds) {
  return realVfs->xSleep(realVfs, microseconds);
}
int xCurrentTime(sqlite3_vfs*, double* out) {
  return realVfs->xCurrentTime(realVfs, out);
}
int xGetLastError(sqlite3_vfs*, int size, char* out) {
  return realVfs->xGetLastError(realVfs, size, out);
}
int xCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return realVfs->xCurrentTimeInt64(realVfs, out);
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
    faultVfs.xDelete = xDelete;
    faultVfs.xAccess = xAccess;
    faultVfs.xFullPathname = xFullPathname;
    faultVfs.xDlOpen = xDlOpen;
    faultVfs.xDlError = xDlError;
    faultVfs.xDlSym = xDlSym;
    faultVfs.xDlClose = xDlClose;
    faultVfs.xRandomness = xRandomness;
    faultVfs.xSleep = xSleep;
    faultVfs.xCurrentTime = xCurrentTime;
    faultVfs.xGetLastError = xGetLastError;
    faultVfs.xCurrentTimeInt64 = xCurrentTimeInt64;
    sqlite3_vfs_register(&faultVfs, 1);
  });
}

}  // namespace

const char* ioOperationName(IoOperation operation) {
  switch (operation) {
    case IoOperation::Open:
      return "open";
    case IoOperation::Read:
      return "read";
    case IoOperation::Write:
      return "write";
    case IoOperation::Sync:
      return "sync";
    case IoOperation::Lock:
      return "lock";
    case IoOperation::Truncate:
      return "truncate";
  }
  return "?";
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
    p.scope = (canonical / "").string();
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

}  // namespace migrel_test
