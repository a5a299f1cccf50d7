#include <windows.h>

#include "platform/entry_identity.h"
#include "private/windows_entry.h"

namespace migrel {

std::optional<EntryIdentity> entryIdentityOf(const std::filesystem::path& path, bool followLinks) {
  // The volume serial number and the file index name one file whatever path
  // leads to it: another drive letter mapped onto a folder, a junction, a
  // network path to this machine or a different case of the same name.
  std::error_code error;
  const FileHandle entry = openEntryForQuery(path, followLinks, error);
  if (!entry.isOpen()) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(entry.native()), &info)) {
    return std::nullopt;
  }
  return EntryIdentity{
      info.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace migrel
