// Compiled with only the include path a user of the platform library gets
// (by the test platform_private_headers): its public headers are found, and
// its private ones (src/platform/private) are not. The test passes when the
// compiler stops at the second include for want of the file.
#include "platform/file_system.h"
#include "platform/private/windows_error.h"
