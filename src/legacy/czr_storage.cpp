/*
 * Tracks open or closed in one flag, touching no files.
 */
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

}  // namespace migrel
