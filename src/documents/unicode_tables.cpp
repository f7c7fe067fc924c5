// Unicode facts from tables generated out of the build machine's ICU, for
// builds without ICU (Windows). The tables arrive as VESK_UNICODE_TABLES.
#include <algorithm>
#include <iterator>

#include "documents/unicode.hpp"

namespace vesk::text::unicode {

namespace {

// One entry of kLower: a character and its full lower-case form, of which the first `count` code
// points in `to` are used.
struct Mapping {
  CodePoint from;
  int count;
  CodePoint to[3];
};
// An inclusive range; the tables must be ascending and non-overlapping for the binary searches
// below.
struct Range {
  CodePoint first, last;
};

#include VESK_UNICODE_TABLES

template <std::size_t N>
bool inRanges(const Range (&ranges)[N], CodePoint c) {
  // upper_bound finds the first range starting after c, so only the range before it can hold c.
  // With {0x20,0x20} and {0x85,0x85}, c = 0x40 gives the first range, and 0x40 > 0x20 answers
  // false.
  const auto it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                   [](CodePoint v, const Range& r) { return v < r.first; });
  return it != std::begin(ranges) && c <= std::prev(it)->last;
}

// kLower must be sorted by `from`; null means the character lower-cases to itself.
const Mapping* lowerOf(CodePoint c) {
  const auto it = std::lower_bound(std::begin(kLower), std::end(kLower), c,
                                   [](const Mapping& m, CodePoint v) { return m.from < v; });
  return it != std::end(kLower) && it->from == c ? &*it : nullptr;
}

constexpr CodePoint kSigma = 0x03A3;

// Whether a cased letter comes next in direction `step`, skipping
// case-ignorable characters (a character that is both counts as ignorable).
bool casedLetterNext(const std::vector<CodePoint>& cps, std::size_t at, int step) {
  // A signed index lets step -1 end cleanly below zero.
  for (auto i = static_cast<std::ptrdiff_t>(at) + step; i >= 0 && i < static_cast<std::ptrdiff_t>(cps.size());
       i += step) {
    const CodePoint c = cps[static_cast<std::size_t>(i)];
    if (inRanges(kCaseIgnorable, c)) continue;
    return inRanges(kCased, c);
  }
  return false;
}

std::vector<CodePoint> decode(std::string_view utf8) {
  std::vector<CodePoint> out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const CodePoint c = next(utf8, i);
    // Ill-formed sequences become U+FFFD before mapping, as toLower promises.
    out.push_back(c < 0 ? 0xFFFD : c);
  }
  return out;
}

}  // namespace

std::string toLower(std::string_view utf8) {
  const std::vector<CodePoint> cps = decode(utf8);
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t k = 0; k < cps.size(); ++k) {
    const CodePoint c = cps[k];
    if (c < 0x80) {
      // ASCII needs no table lookup.
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    } else if (c == kSigma) {
      // Final sigma: after a cased letter and not before one.
      const bool final = casedLetterNext(cps, k, -1) && !casedLetterNext(cps, k, +1);
      // In "ΟΔΟΣ" the last sigma follows a cased letter with none after it, so it becomes U+03C2;
      // a lone "Σ" has no cased letter before it and becomes U+03C3.
      append(out, final ? 0x03C2 : 0x03C3);
    } else if (const Mapping* m = lowerOf(c)) {
      for (int i = 0; i < m->count; ++i) append(out, m->to[i]);
    } else {
      append(out, c);
    }
  }
  return out;
}

std::string replaceIllFormed(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const CodePoint c = next(bytes, i);
    append(out, c < 0 ? 0xFFFD : c);
  }
  return out;
}

bool isWhiteSpace(CodePoint c) { return inRanges(kWhiteSpace, c); }

std::vector<CodePoint> changingWhenLowercased() {
  std::vector<CodePoint> out;
  for (const Range& r : kChangesWhenLowercased) {
    // Starting each range at 0x80 leaves out ASCII, as the declaration promises.
    for (CodePoint c = std::max<CodePoint>(r.first, 0x80); c <= r.last; ++c) out.push_back(c);
  }
  return out;
}

}  // namespace vesk::text::unicode
