// The About box's text beneath the version line, the same in every view:
// when the program was built and where its documentation and the licences
// of what it carries are.
#pragma once

#include <string>
#include <string_view>

namespace migrel {

// "Built on <buildDate>.\nDocumentation: <documentation>\nLicences:
// <licences>" -- each place as the view names it (a file beside the
// program, a manual page).
std::u16string aboutDetails(std::u16string_view buildDate, std::u16string_view documentation,
                            std::u16string_view licences);

}  // namespace migrel
