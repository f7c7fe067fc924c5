#include "documents/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vesk::text {

std::string lowerFull(std::string_view utf8) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace vesk::text
