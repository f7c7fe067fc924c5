/*
 * UTF-8 helpers: strict validation, lossy conversion, trimming of Unicode white space, and
 * counting and indexing of characters. Lower-casing, replacement of bad bytes and the White_Space
 * test are left to the unicode layer, so these functions answer the same whichever unicode build
 * is linked. toUtf8Lossy returns valid input as a plain copy and only rebuilds text that fails
 * isValidUtf8.
 */
#include "documents/text.hpp"

#include <cstdint>
#include <cstring>

#include "documents/unicode.hpp"

namespace vesk::text {

std::string lowerFull(std::string_view utf8) { return unicode::toLower(utf8); }

bool isValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    // Skip ASCII eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      // Any set high bit means a non-ASCII byte somewhere in the word, so the loop stops and the
      // byte-wise checks below take over at p.
      if (word & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p >= end) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t need;
    // Lead bytes C0, C1 and F5 to FF fall through to the final else, since they can only begin
    // overlong or out-of-range forms.
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;  // overlong
      if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;  // overlong
      if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    // All `need` continuation bytes must lie before end; for example, a lead byte E2 as the
    // second-last byte leaves end - p = 2, which is not above need = 2.
    if (static_cast<std::size_t>(end - p) <= need) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (std::size_t i = 2; i <= need; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += need + 1;
  }
  return true;
}

std::string toUtf8Lossy(std::string_view bytes) {
  if (isValidUtf8(bytes)) return std::string(bytes);
  return unicode::replaceIllFormed(bytes);
}

std::string_view trimWhiteSpace(std::string_view utf8) {
  std::size_t start = 0;
  while (start < utf8.size()) {
    std::size_t i = start;
    const unicode::CodePoint c = unicode::next(utf8, i);
    // An ill-formed sequence ends the scan, so only real white space is ever cut.
    if (c < 0 || !unicode::isWhiteSpace(c)) break;
    start = i;
  }
  std::size_t stop = utf8.size();
  while (stop > start) {
    std::size_t i = stop;
    // The scan back is bounded by `start`, so it never re-reads bytes already trimmed from the
    // front.
    const unicode::CodePoint c = unicode::previous(utf8, start, i);
    if (c < 0 || !unicode::isWhiteSpace(c)) break;
    stop = i;
  }
  return utf8.substr(start, stop - start);
}

std::size_t countChars(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::size_t byteOffsetOfChar(std::string_view utf8, std::size_t chars) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
      // For "aé b" and chars = 2, the lead bytes sit at 0, 1 and 3, so the answer is 3.
      if (seen == chars) return i;
      ++seen;
    }
  }
  return utf8.size();
}

}  // namespace vesk::text
