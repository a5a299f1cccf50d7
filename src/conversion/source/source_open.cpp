/*
 * Opens a source folder's storage and reduces every way this can fail to one line of text, with
 * the folder check coming before the open.
 */
#include "conversion/source/source_open.h"

#include <fmt/format.h>

#include "conversion/source/source_folder.h"

namespace migrel {

std::string openSourceStorage(CZRStorageSQLITE& storage, const std::filesystem::path& folder) {
  storage.folder = StorageFolderText(folder.u16string());
  if (std::string problem = sourceFolderProblem(folder); !problem.empty()) return problem;
  const std::uint32_t status = storage.Open();
  // Only the low 16 bits decide: 0x00010000 counts as open, 0x00010001 as failed.
  if (static_cast<std::int16_t>(status & 0xFFFF) == 0) return {};
  return sourceOpenFailure(storage, status);
}

std::string sourceOpenFailure(const CZRStorageSQLITE& storage, std::uint32_t status) {
  if (!storage.OpenFailure().empty()) return storage.OpenFailure();
  return fmt::format("status 0x{:08X}", status);
}

}  // namespace migrel
