#include <windows.h>

#include <vector>

#include "platform/folder_access.h"
#include "platform/path_name.h"

namespace migrel {
namespace {

// The folder's security descriptor (owner, group and access list), empty when
// it cannot be read.
std::vector<unsigned char> securityOf(const std::filesystem::path& folder) {
  constexpr SECURITY_INFORMATION kWhat =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  const std::filesystem::path name = systemPath(folder);
  GetFileSecurityW(name.c_str(), kWhat, nullptr, 0, &needed);
  std::vector<unsigned char> descriptor(needed);
  if (needed == 0 || !GetFileSecurityW(name.c_str(), kWhat, descriptor.data(), needed, &needed)) {
    return {};
  }
  return descriptor;
}

}  // namespace

bool mayChangeEntries(const std::filesystem::path& folder) {
  const DWORD attributes = GetFileAttributesW(systemPath(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return false;
  }
  std::vector<unsigned char> descriptor = securityOf(folder);
  if (descriptor.empty()) return false;
  // Asks the folder's access list what this process's own token may do:
  // add files and folders, and delete what is in it.
  HANDLE process = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process)) {
    return false;
  }
  HANDLE token = nullptr;
  const bool duplicated = DuplicateToken(process, SecurityImpersonation, &token);
  CloseHandle(process);
  if (!duplicated) return false;
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                          FILE_ALL_ACCESS};
  DWORD wanted = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | FILE_TRAVERSE;
  MapGenericMask(&wanted, &mapping);
  PRIVILEGE_SET privileges{};
  DWORD privilegesSize = sizeof privileges;
  DWORD granted = 0;
  BOOL allowed = FALSE;
  const bool asked = AccessCheck(descriptor.data(), token, wanted, &mapping, &privileges,
                                 &privilegesSize, &granted, &allowed);
  CloseHandle(token);
  return asked && allowed;
}

}  // namespace migrel
