#include "conversion/destination/folder_overlap.h"

#include <algorithm>
#include <system_error>

#include "platform/path_name.h"
#include "text/utf8.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path absolute = fs::absolute(p.empty() ? fs::path(".") : p, ec);
  if (ec) absolute = p;
  fs::path result = fs::weakly_canonical(absolute, ec);
  // When resolving fails, "." and ".." are still folded, by text alone, with links left as they
  // are.
  if (ec) result = absolute.lexically_normal();
  // "a/b/" and "a/b" name the same folder.
  if (!result.has_filename() && result.has_parent_path() && result != result.root_path()) {
    result = result.parent_path();
  }
  return result;
}

// True when every element of `prefix` starts `p`, each compared as the
// system compares names (on Windows letter case does not count, so that
// C:\Data\new lies inside c:\data even before it exists).
bool startsWith(const fs::path& p, const fs::path& prefix) {
  auto [mismatchPrefix, mismatchPath] =
      std::mismatch(prefix.begin(), prefix.end(), p.begin(), p.end(), sameEntryName);
  return mismatchPrefix == prefix.end();
}

}  // namespace

bool foldersOverlap(const fs::path& a, const fs::path& b) {
  const fs::path ra = resolved(a);
  const fs::path rb = resolved(b);
  return startsWith(ra, rb) || startsWith(rb, ra);
}

std::string overlapWithSource(const fs::path& source, const fs::path& destination) {
  const fs::path rs = resolved(source);
  const fs::path rd = resolved(destination);
  const bool inside = startsWith(rd, rs);
  const bool contains = startsWith(rs, rd);
  if (!inside && !contains) return {};
  return migrel::toUtf8(destination) + (inside && contains ? ": is the source storage folder"
                                        : inside ? ": lies inside the source storage folder"
                                                 : ": contains the source storage folder");
}

}  // namespace migrel
