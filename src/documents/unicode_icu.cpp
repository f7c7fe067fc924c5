/*
 * ICU-backed answers to the unicode layer's questions, for builds that link ICU.
 */
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include "documents/unicode.hpp"

namespace vesk::text::unicode {

namespace {

icu::UnicodeString fromUtf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

}  // namespace

std::string toLower(std::string_view utf8) {
  icu::UnicodeString u = fromUtf8(utf8);
  // The root locale keeps the result independent of the user's locale, while ICU still applies the
  // context-dependent final sigma rule.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string replaceIllFormed(std::string_view bytes) {
  // ICU substitutes one U+FFFD per maximal ill-formed subpart.
  std::string out;
  fromUtf8(bytes).toUTF8String(out);
  return out;
}

bool isWhiteSpace(CodePoint c) { return u_isUWhiteSpace(c); }

std::vector<CodePoint> changingWhenLowercased() {
  std::vector<CodePoint> out;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set;
  set.applyIntPropertyValue(UCHAR_CHANGES_WHEN_LOWERCASED, 1, status);
  // If the set cannot be built, the list is empty.
  if (U_FAILURE(status)) return out;
  for (int32_t r = 0; r < set.getRangeCount(); ++r) {
    // Starting each range at 0x80 leaves out ASCII, as the declaration promises.
    for (UChar32 c = std::max<UChar32>(set.getRangeStart(r), 0x80); c <= set.getRangeEnd(r); ++c) out.push_back(c);
  }
  return out;
}

}  // namespace vesk::text::unicode
