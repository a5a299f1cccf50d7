#include "dialog/about_text.h"

namespace migrel {

std::u16string aboutDetails(std::u16string_view buildDate, std::u16string_view documentation,
                            std::u16string_view licences) {
  std::u16string text = u"Built on ";
  text += buildDate;
  text += u".\nDocumentation: ";
  text += documentation;
  text += u"\nLicences: ";
  text += licences;
  return text;
}

}  // namespace migrel
