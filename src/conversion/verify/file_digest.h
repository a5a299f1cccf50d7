// A cheap 64-bit digest of a file's bytes, to tell whether a file still holds
// exactly the bytes it held when it was read before (not a defence against
// someone who forges a collision: it is no cryptographic hash).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace migrel {

// The digest of every byte of `file` and of its length; none when the file
// cannot be opened or read to its end. Files of equal bytes have equal
// digests; any change of a byte or of the length changes it but for a chance
// of about 2^-64.
std::optional<std::uint64_t> fileDigest(const std::filesystem::path& file);

}  // namespace migrel
