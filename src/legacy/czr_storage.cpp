#include "legacy/czr_storage.h"

namespace migrel {

// Does not call Close: a derived class's override is already out of reach here.
CZRStorage::~CZRStorage() = default;

std::uint32_t CZRStorage::Open() {
  if (isOpen) return kStatusInvalid;
  isOpen = true;
  return 0;
}

std::uint32_t CZRStorage::Close() {
  if (!isOpen) return kStatusInvalid;
  isOpen = false;
  return 0;
}

std::uint32_t CZRStorage::AppendMessageBytes(std::int64_t ref, std::string& out) {
  LegacyMessageBatch found;
  const std::uint32_t status = GetMessages({ref}, 0, false, &found);
  if (status != 0) return status;
  if (found.size() != 1) return kStatusInvalid;
  const std::vector<std::uint8_t>& data = found.front()->data;
  if (found.front()->damaged) return kStatusInvalid;
  out.append(reinterpret_cast<const char*>(data.data()), data.size());
  return 0;
}

}  // namespace migrel
