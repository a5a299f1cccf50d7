// The captions of what the conversion job shows its front end while it starts.
#pragma once

namespace migrel {

inline constexpr char16_t kDestinationCaption[] = u"Destination Storage Folder";
inline constexpr char16_t kCreateStorageCaption[] = u"Creating Destination Syslog Storage";
inline constexpr char16_t kConvertingCaption[] = u"Converting Syslog Storage";

}  // namespace migrel
