// Errors of the Windows API as std::error_code values. Their message() is
// the system's own text for the code (FormatMessageW, in UTF-8) followed by
// the code itself, "Access is denied. (error 5)", so that a report names both;
// they compare equal to the portable conditions (std::errc) the code maps to.
#pragma once

#include <cstdint>
#include <system_error>

namespace migrel {

// The error `code` (a GetLastError value) as an error_code.
std::error_code windowsError(std::uint32_t code);

// The calling thread's last error (GetLastError) as an error_code.
std::error_code lastWindowsError();

}  // namespace migrel
