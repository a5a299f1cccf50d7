#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/file_handle.h"
#include "private/beneath_walk.h"
#include "private/held_folder_vfs.h"

namespace migrel {

namespace fs = std::filesystem;

namespace {

// The folder held whose VFS call runs on this thread, if any: what the
// system calls below consult. Set for the length of one call only.
thread_local const HeldFolder* tHeldInCall = nullptr;

class HeldInCall {
 public:
  explicit HeldInCall(const HeldFolder* held) : previous_(tHeldInCall) { tHeldInCall = held; }
  ~HeldInCall() { tHeldInCall = previous_; }
  HeldInCall(const HeldInCall&) = delete;
  HeldInCall& operator=(const HeldInCall&) = delete;

 private:
  const HeldFolder* previous_;
};

// The part below the folder held in this thread's call of `path`; empty
// when there is no such call or `path` lies elsewhere.
fs::path partInCall(const char* path, const HeldFolder*& held) {
  held = tHeldInCall;
  if (held == nullptr || path == nullptr) return {};
  return held->partBelow(path);
}

int heldDescriptor(const HeldFolder& held) {
  return static_cast<int>(held.handle().native());
}

// The replacements of SQLite's unix system calls, with their signatures.
int heldOpen(const char* path, int flags, int mode) {
  const HeldFolder* held;
  const fs::path part = partInCall(path, held);
  if (part.empty()) return ::open(path, flags, mode);
  held->beforeEntry(path);
  return openBeneath(heldDescriptor(*held), part, flags, static_cast<mode_t>(mode), held->walk());
}

int heldStat(const char* path, struct stat* info) {
  const HeldFolder* held;
  const fs::path part = partInCall(path, held);
  if (part.empty()) return ::stat(path, info);
  const int fd = openBeneath(heldDescriptor(*held), part, O_PATH, 0, held->walk());
  if (fd < 0) return -1;
  const FileHandle entry(fd);
  return ::fstat(fd, info);
}

int heldAccess(const char* path, int mode) {
  const HeldFolder* held;
  const fs::path part = partInCall(path, held);
  if (part.empty()) return ::access(path, mode);
  if (part == ".") return ::faccessat(heldDescriptor(*held), ".", mode, 0);
  const int above = openFolderAbove(heldDescriptor(*held), part, held->walk());
  if (above < 0) return -1;
  const FileHandle folder(above);
  return ::faccessat(above, part.filename().c_str(), mode, AT_SYMLINK_NOFOLLOW);
}

int heldUnlink(const char* path) {
  const HeldFolder* held;
  const fs::path part = partInCall(path, held);
  if (part.empty()) return ::unlink(path);
  held->beforeEntry(path);
  const int above = openFolderAbove(heldDescriptor(*held), part, held->walk());
  if (above < 0) return -1;
  const FileHandle folder(above);
  return ::unlinkat(above, part.filename().c_str(), 0);
}

// Replaces the four system calls in the unix VFS's table, once for the
// process. Their own behaviour is the system's for every name outside a
// call of a held folder's VFS, so every other VFS and connection is served
// as before. False when the table cannot be changed.
bool replaceSystemCalls() {
  static const bool replaced = [] {
    sqlite3_vfs* unix = sqlite3_vfs_find("unix");
    if (unix == nullptr || unix->iVersion < 3 || unix->xSetSystemCall == nullptr) return false;
    struct Call {
      const char* name;
      sqlite3_syscall_ptr call;
    };
    const Call calls[] = {
        {"open", reinterpret_cast<sqlite3_syscall_ptr>(&heldOpen)},
        {"stat", reinterpret_cast<sqlite3_syscall_ptr>(&heldStat)},
        {"access", reinterpret_cast<sqlite3_syscall_ptr>(&heldAccess)},
        {"unlink", reinterpret_cast<sqlite3_syscall_ptr>(&heldUnlink)},
    };
    for (const Call& c : calls) {
      if (unix->xSetSystemCall(unix, c.name, c.call) != SQLITE_OK) return false;
    }
    return true;
  }();
  return replaced;
}

// A file opened through the VFS: its methods first, the next VFS's file
// right behind.
struct HeldFile {
  sqlite3_file base;
  sqlite3_file* real;
  const HeldFolder* held;
};

HeldFile* heldFile(sqlite3_file* file) {
  return reinterpret_cast<HeldFile*>(file);
}

// Each method of a file hands the call to the real file inside the call of
// its folder held: `method` is a member of sqlite3_io_methods.
template <auto method>
struct FileCall;

template <class Result, class... Args,
          Result (*sqlite3_io_methods::*method)(sqlite3_file*, Args...)>
struct FileCall<method> {
  static Result pass(sqlite3_file* file, Args... args) {
    HeldFile* held = heldFile(file);
    const HeldInCall inCall(held->held);
    return (held->real->pMethods->*method)(held->real, args...);
  }
};

template <auto method>
constexpr auto filePass = FileCall<method>::pass;

// The method table for a real file of version `version` (1 to 3): it offers
// no method the real file lacks.
template <int version>
constexpr sqlite3_io_methods kFileMethods = {
    version,
    filePass<&sqlite3_io_methods::xClose>,
    filePass<&sqlite3_io_methods::xRead>,
    filePass<&sqlite3_io_methods::xWrite>,
    filePass<&sqlite3_io_methods::xTruncate>,
    filePass<&sqlite3_io_methods::xSync>,
    filePass<&sqlite3_io_methods::xFileSize>,
    filePass<&sqlite3_io_methods::xLock>,
    filePass<&sqlite3_io_methods::xUnlock>,
    filePass<&sqlite3_io_methods::xCheckReservedLock>,
    filePass<&sqlite3_io_methods::xFileControl>,
    filePass<&sqlite3_io_methods::xSectorSize>,
    filePass<&sqlite3_io_methods::xDeviceCharacteristics>,
    version >= 2 ? filePass<&sqlite3_io_methods::xShmMap> : nullptr,
    version >= 2 ? filePass<&sqlite3_io_methods::xShmLock> : nullptr,
    version >= 2 ? filePass<&sqlite3_io_methods::xShmBarrier> : nullptr,
    version >= 2 ? filePass<&sqlite3_io_methods::xShmUnmap> : nullptr,
    version >= 3 ? filePass<&sqlite3_io_methods::xFetch> : nullptr,
    version >= 3 ? filePass<&sqlite3_io_methods::xUnfetch> : nullptr,
};

const sqlite3_io_methods* fileMethodsFor(int version) {
  if (version >= 3) return &kFileMethods<3>;
  return version == 2 ? &kFileMethods<2> : &kFileMethods<1>;
}

}  // namespace

// The VFS's own methods; friends of HeldFolderVfs.
struct HeldFolderVfsCalls {
  static HeldFolderVfs& of(sqlite3_vfs* vfs) { return *static_cast<HeldFolderVfs*>(vfs->pAppData); }

  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                  int* outFlags) {
    HeldFolderVfs& self = of(vfs);
    HeldFile* held = heldFile(file);
    held->base.pMethods = nullptr;  // SQLite closes only what opened
    held->real = reinterpret_cast<sqlite3_file*>(held + 1);
    held->held = &self.held_;
    const HeldInCall inCall(&self.held_);
    const int rc = self.next_->xOpen(self.next_, name, held->real, flags, outFlags);
    if (held->real->pMethods == nullptr) return rc;
    if (rc != SQLITE_OK) {
      // A real file that failed to open but set its methods still needs its close.
      held->real->pMethods->xClose(held->real);
      return rc;
    }
    held->base.pMethods = fileMethodsFor(held->real->pMethods->iVersion);
    return rc;
  }

  static int remove(sqlite3_vfs* vfs, const char* name, int syncFolder) {
    HeldFolderVfs& self = of(vfs);
    const HeldInCall inCall(&self.held_);
    return self.next_->xDelete(self.next_, name, syncFolder);
  }

  static int access(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
    HeldFolderVfs& self = of(vfs);
    const HeldInCall inCall(&self.held_);
    return self.next_->xAccess(self.next_, name, flags, result);
  }

  static int fullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    HeldFolderVfs& self = of(vfs);
    // Made absolute by its text only: a link on the way stays a link, for
    // the walk beneath the folder to refuse, rather than being resolved
    // into a path that leads elsewhere.
    std::error_code ec;
    const std::string whole = fs::absolute(name, ec).lexically_normal().string();
    if (ec || self.held_.partBelow(whole).empty()) return SQLITE_CANTOPEN;
    if (whole.size() + 1 > static_cast<std::size_t>(size)) return SQLITE_CANTOPEN;
    std::memcpy(out, whole.c_str(), whole.size() + 1);
    return SQLITE_OK;
  }

  // The rest goes to the next VFS as it is: `method` is a member of sqlite3_vfs.
  template <auto method>
  struct Pass;
  template <class Result, class... Args, Result (*sqlite3_vfs::*method)(sqlite3_vfs*, Args...)>
  struct Pass<method> {
    static Result call(sqlite3_vfs* vfs, Args... args) {
      sqlite3_vfs* next = of(vfs).next_;
      return (next->*method)(next, args...);
    }
  };
};

HeldFolderVfs::HeldFolderVfs(const HeldFolder& held) : held_(held) {
  if (sqlite3_initialize() != SQLITE_OK || !replaceSystemCalls()) return;
  next_ = sqlite3_vfs_find(nullptr);
  if (next_ == nullptr) return;
  name_ = "migrel-held-" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
  using C = HeldFolderVfsCalls;
  using V = sqlite3_vfs;
  vfs_.iVersion = 2;
  vfs_.szOsFile = static_cast<int>(sizeof(HeldFile)) + next_->szOsFile;
  vfs_.mxPathname = next_->mxPathname;
  vfs_.zName = name_.c_str();
  vfs_.pAppData = this;
  vfs_.xOpen = C::open;
  vfs_.xDelete = C::remove;
  vfs_.xAccess = C::access;
  vfs_.xFullPathname = C::fullPathname;
  vfs_.xDlOpen = C::Pass<&V::xDlOpen>::call;
  vfs_.xDlError = C::Pass<&V::xDlError>::call;
  vfs_.xDlSym = C::Pass<&V::xDlSym>::call;
  vfs_.xDlClose = C::Pass<&V::xDlClose>::call;
  vfs_.xRandomness = C::Pass<&V::xRandomness>::call;
  vfs_.xSleep = C::Pass<&V::xSleep>::call;
  vfs_.xCurrentTime = C::Pass<&V::xCurrentTime>::call;
  vfs_.xGetLastError = C::Pass<&V::xGetLastError>::call;
  vfs_.xCurrentTimeInt64 = C::Pass<&V::xCurrentTimeInt64>::call;
  registered_ = sqlite3_vfs_register(&vfs_, 0) == SQLITE_OK;
}

HeldFolderVfs::~HeldFolderVfs() {
  if (registered_) sqlite3_vfs_unregister(&vfs_);
}

}  // namespace migrel
