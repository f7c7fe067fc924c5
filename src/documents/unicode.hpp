// The Unicode facts the text helpers rest on: lower-casing, White_Space and
// which characters change when lower-cased. The Linux build asks ICU; the
// Windows build has no ICU and uses tables generated from the build
// machine's ICU, so both give the same answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::text::unicode {

using CodePoint = std::int32_t;  // negative: an ill-formed sequence

// Decodes the code point at `i` and moves past it. An ill-formed sequence
// yields -1 and is skipped by its maximal subpart (at least one byte).
inline CodePoint next(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i++);
  if (c < 0x80) return c;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  CodePoint cp;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2, cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3, cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (std::size_t k = 0; k < need; ++k) {
    if (i >= s.size()) return -1;
    const unsigned char b = byte(i);
    if (k == 0 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  return cp;
}

// The code point that ends just before `i` (not before `start`), moving `i`
// to its first byte; -1 (one byte back) when those bytes are no code point.
inline CodePoint previous(std::string_view s, std::size_t start, std::size_t& i) {
  std::size_t from = i - 1;
  while (from > start && i - from < 4 && (static_cast<unsigned char>(s[from]) & 0xC0) == 0x80) --from;
  for (std::size_t k = from; k < i; ++k) {
    std::size_t j = k;
    const CodePoint c = next(s.substr(0, i), j);
    if (j == i && c >= 0) {
      i = k;
      return c;
    }
  }
  --i;
  return -1;
}

inline void append(std::string& out, CodePoint c) {
  const auto u = static_cast<std::uint32_t>(c);
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// Full lower-case mapping of UTF-8 text in the root locale (Greek final
// sigma included); ill-formed sequences become U+FFFD first.
std::string toLower(std::string_view utf8);

// `bytes` with one U+FFFD for each maximal ill-formed subpart.
std::string replaceIllFormed(std::string_view bytes);

bool isWhiteSpace(CodePoint c);

// Characters above ASCII that change when lower-cased, ascending.
std::vector<CodePoint> changingWhenLowercased();

}  // namespace vesk::text::unicode
