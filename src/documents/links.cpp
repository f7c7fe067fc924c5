#include "documents/links.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>

#include "documents/confined.hpp"
#include "documents/runs.hpp"
#include "documents/text.hpp"
#include "documents/unicode.hpp"
#include "documents/version.hpp"
#include "documents/walk.hpp"
#include "platform/platform.hpp"

namespace vesk::documents {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isAsciiPunct(char c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

bool isControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/* ---------- blocks ---------- */

struct Indent {
  std::size_t columns = 0;
  std::size_t at = 0;  // the first character after the white space
};

Indent indentOf(std::string_view s, std::size_t i, std::size_t end) {
  std::size_t col = 0;
  for (; i < end; ++i) {
    if (s[i] == ' ') {
      ++col;
    } else if (s[i] == '\t') {
      col += 4 - col % 4;
    } else {
      break;
    }
  }
  return {col, i};
}

// Past the block quote markers at the start of a line.
std::size_t afterQuotes(std::string_view s, std::size_t i, std::size_t end, bool& quoted) {
  for (;;) {
    const Indent in = indentOf(s, i, end);
    if (in.columns > 3 || in.at >= end || s[in.at] != '>') return i;
    i = in.at + 1;
    if (i < end && isBlank(s[i])) ++i;
    quoted = true;
  }
}

// Past a list item's marker ("-", "*", "+", "1." or "1)") and the white
// space after it; npos when none starts at `i`.
std::size_t afterListMarker(std::string_view s, std::size_t i, std::size_t end) {
  std::size_t j = i;
  if (j < end && (s[j] == '-' || s[j] == '*' || s[j] == '+')) {
    ++j;
  } else {
    while (j < end && j - i < 9 && isDigit(s[j])) ++j;
    if (j == i || j >= end || (s[j] != '.' && s[j] != ')')) return npos;
    ++j;
  }
  if (j < end && !isBlank(s[j])) return npos;
  return indentOf(s, j, end).at;
}

struct Fence {
  char mark = '`';
  std::size_t length = 0;
};

std::size_t runOf(std::string_view s, std::size_t i, std::size_t end, char c) {
  std::size_t j = i;
  while (j < end && s[j] == c) ++j;
  return j - i;
}

bool fenceAt(std::string_view s, std::size_t i, std::size_t end, Fence& fence) {
  if (i >= end || (s[i] != '`' && s[i] != '~')) return false;
  const std::size_t n = runOf(s, i, end, s[i]);
  if (n < 3) return false;
  // A backtick fence's info string holds no backtick: "```a``` b" is a code span.
  if (s[i] == '`' && s.substr(i + n, end - i - n).find('`') != npos) return false;
  fence = {s[i], n};
  return true;
}

bool closesFence(std::string_view s, std::size_t i, std::size_t end, const Fence& fence) {
  const std::size_t n = runOf(s, i, end, fence.mark);
  if (n < fence.length) return false;
  return indentOf(s, i + n, end).at == end;
}

bool isHeading(std::string_view s, std::size_t i, std::size_t end) {
  const std::size_t n = runOf(s, i, end, '#');
  return n >= 1 && n <= 6 && (i + n == end || isBlank(s[i + n]));
}

/* ---------- inline ---------- */

std::size_t skipSpaces(std::string_view s, std::size_t i, std::size_t end) {
  while (i < end && isBlank(s[i])) ++i;
  return i;
}

// White space with at most one line end in it.
std::size_t skipWhite(std::string_view s, std::size_t i, std::size_t end) {
  i = skipSpaces(s, i, end);
  if (i < end && s[i] == '\r') ++i;
  if (i < end && s[i] == '\n') i = skipSpaces(s, i + 1, end);
  return i;
}

// A destination at `i`: <…> (no line end, no unescaped "<") or a run without
// white space or controls and with balanced parentheses. `in` stops a raw
// one at its first ")" outside parentheses (inside a link's parentheses).
bool destinationAt(std::string_view s, std::size_t i, std::size_t end, bool in, LinkSpot& spot, std::size_t& after) {
  if (i < end && s[i] == '<') {
    for (std::size_t q = i + 1; q < end; ++q) {
      const char c = s[q];
      if (c == '\\' && q + 1 < end && isAsciiPunct(s[q + 1])) {
        ++q;
      } else if (c == '\n' || c == '\r' || c == '<') {
        return false;
      } else if (c == '>') {
        spot = {i + 1, q, true};
        after = q + 1;
        return true;
      }
    }
    return false;
  }
  int depth = 0;
  std::size_t q = i;
  for (; q < end; ++q) {
    const char c = s[q];
    if (c == '\\' && q + 1 < end && isAsciiPunct(s[q + 1])) {
      ++q;
      continue;
    }
    if (c == ' ' || isControl(c)) break;
    if (c == '(') {
      if (++depth > 32) return false;
    } else if (c == ')') {
      if (depth == 0 && in) break;
      --depth;
    }
  }
  if (depth != 0) return false;
  spot = {i, q, false};
  after = q;
  return true;
}

// A title at `i` ("…", '…' or (…)); `after` past it. Within [i, end).
bool titleAt(std::string_view s, std::size_t i, std::size_t end, std::size_t& after) {
  if (i >= end || (s[i] != '"' && s[i] != '\'' && s[i] != '(')) return false;
  const char close = s[i] == '(' ? ')' : s[i];
  for (std::size_t q = i + 1; q < end; ++q) {
    if (s[q] == '\\' && q + 1 < end && isAsciiPunct(s[q + 1])) {
      ++q;
    } else if (s[q] == close) {
      after = q + 1;
      return true;
    } else if (s[i] == '(' && s[q] == '(') {
      return false;
    }
  }
  return false;
}

// "(destination title)" after a link's "]"; `p` is just past the "(".
bool inlineTail(std::string_view s, std::size_t p, std::size_t end, LinkSpot& spot, std::size_t& after) {
  p = skipWhite(s, p, end);
  std::size_t q = 0;
  if (!destinationAt(s, p, end, true, spot, q)) return false;
  std::size_t r = skipWhite(s, q, end);
  if (r < end && s[r] != ')') {
    if (r == q) return false;  // a title needs white space before it
    std::size_t t = 0;
    if (!titleAt(s, r, end, t)) return false;
    r = skipWhite(s, t, end);
  }
  if (r >= end || s[r] != ')') return false;
  after = r + 1;
  return true;
}

// The inline links and pictures of a paragraph's text [b, e).
void inlineSpots(std::string_view s, std::size_t b, std::size_t e, std::vector<LinkSpot>& out) {
  if (s.substr(b, e - b).find("](") == npos) return;
  // One pass: code spans are skipped (they bind before brackets), escaped
  // characters too; brackets pair innermost first.
  std::vector<std::size_t> open;
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  std::unordered_map<std::size_t, std::size_t> noCloserFrom;  // backtick run length -> none from there on
  for (std::size_t i = b; i < e;) {
    const char c = s[i];
    if (c == '\\' && i + 1 < e && isAsciiPunct(s[i + 1])) {
      i += 2;
      continue;
    }
    if (c == '`') {
      const std::size_t n = runOf(s, i, e, '`');
      std::size_t close = npos;
      const auto known = noCloserFrom.find(n);
      if (known == noCloserFrom.end() || known->second > i + n) {
        for (std::size_t q = i + n; q < e;) {
          if (s[q] != '`') {
            ++q;
            continue;
          }
          const std::size_t m = runOf(s, q, e, '`');
          if (m == n) {
            close = q;
            break;
          }
          q += m;
        }
        if (close == npos) noCloserFrom[n] = i + n;
      }
      i = close == npos ? i + n : close + n;
      continue;
    }
    if (c == '[') {
      open.push_back(i);
    } else if (c == ']' && !open.empty()) {
      pairs.emplace_back(open.back(), i);
      open.pop_back();
    }
    ++i;
  }
  std::sort(pairs.begin(), pairs.end());
  std::map<std::size_t, std::size_t> tails;  // "(…)" parts taken by links: nothing in them starts a link
  for (const auto& [o, c] : pairs) {
    if (auto t = tails.upper_bound(o); t != tails.begin() && o < std::prev(t)->second) continue;
    if (c + 1 >= e || s[c + 1] != '(') continue;
    LinkSpot spot;
    std::size_t after = 0;
    if (!inlineTail(s, c + 2, e, spot, after)) continue;
    tails.emplace(c + 1, after);
    out.push_back(spot);
  }
}

// A link reference definition taking the line [i, end): "[label]: address"
// with an optional title.
bool definitionAt(std::string_view s, std::size_t i, std::size_t end, LinkSpot& spot) {
  if (i >= end || s[i] != '[') return false;
  std::size_t j = i + 1;
  // Footnotes ("[^1]: …") are text, not addresses.
  if (j < end && s[j] == '^') return false;
  bool blank = true;
  for (; j < end; ++j) {
    if (s[j] == '\\' && j + 1 < end && isAsciiPunct(s[j + 1])) {
      ++j;
      blank = false;
    } else if (s[j] == '[') {
      return false;
    } else if (s[j] == ']') {
      break;
    } else if (!isBlank(s[j])) {
      blank = false;
    }
  }
  if (j >= end || blank || j - i > 1000 || j + 1 >= end || s[j + 1] != ':') return false;
  const std::size_t p = skipSpaces(s, j + 2, end);
  std::size_t q = 0;
  if (p >= end || !destinationAt(s, p, end, false, spot, q) || spot.begin == spot.end) return false;
  if (q == end) return true;
  if (!isBlank(s[q])) return false;
  const std::size_t r = skipSpaces(s, q, end);
  if (r == end) return true;
  std::size_t t = 0;
  // A title may go on over the next lines.
  if (!titleAt(s, r, end, t)) return s[r] == '"' || s[r] == '\'' || s[r] == '(';
  return skipSpaces(s, t, end) == end;
}

/* ---------- addresses ---------- */

#ifdef _WIN32
bool isPathSeparator(char c) { return c == '/' || c == '\\'; }
// Names on Windows compare without regard to letter case.
bool sameName(std::string_view a, std::string_view b) { return a == b || text::lowerFull(a) == text::lowerFull(b); }
#else
bool isPathSeparator(char c) { return c == '/'; }
bool sameName(std::string_view a, std::string_view b) { return a == b; }
#endif

using Names = std::vector<std::string>;

// The page resolves a link as the browser would: names joined, "." dropped,
// ".." taking one name back, and kept in front when there is none.
void push(Names& parts, std::string_view name) {
  if (name.empty() || name == ".") return;
  if (name == ".." && !parts.empty() && parts.back() != "..") {
    parts.pop_back();
  } else {
    parts.emplace_back(name);
  }
}

Names split(std::string_view path) {
  Names parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || isPathSeparator(path[i])) {
      push(parts, path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool sameNames(const Names& a, const Names& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameName);
}

bool startsWith(const Names& path, const Names& prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin(), sameName);
}

Names parentOf(Names path) {
  if (!path.empty()) path.pop_back();
  return path;
}

std::string joined(const Names& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

// Where `path` is after the move (itself when it did not move).
Names moved(const Names& path, const Names& from, const Names& to, bool folder) {
  if (folder ? !startsWith(path, from) : !sameNames(path, from)) return path;
  Names out = to;
  out.insert(out.end(), path.begin() + static_cast<std::ptrdiff_t>(from.size()), path.end());
  return out;
}

// `target` seen from the folder `base`: "../" for each name to leave.
std::string relativePath(const Names& base, const Names& target) {
  std::size_t common = 0;
  while (common < base.size() && common < target.size() && sameName(base[common], target[common])) ++common;
  std::string out;
  for (std::size_t i = common; i < base.size(); ++i) out += "../";
  for (std::size_t i = common; i < target.size(); ++i) {
    out += target[i];
    if (i + 1 < target.size()) out += '/';
  }
  if (out.empty()) return ".";
  if (out.back() == '/') out.pop_back();
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The few character references a link address is likely to hold. An
// address with another one is left alone: its path is not known for sure.
bool characterReference(std::string_view s, std::size_t i, std::string& out, std::size_t& length) {
  const std::size_t semi = s.find(';', i);
  if (semi == npos || semi - i > 10) return false;
  const std::string_view name = s.substr(i + 1, semi - i - 1);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kNamed{
      {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\u00A0"}}};
  for (const auto& [n, text] : kNamed) {
    if (name == n) {
      out += text;
      length = semi - i + 1;
      return true;
    }
  }
  if (name.size() < 2 || name[0] != '#') return false;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty() || digits.size() > 7) return false;
  std::uint32_t v = 0;
  for (const char c : digits) {
    const int d = hex ? hexValue(c) : (isDigit(c) ? c - '0' : -1);
    if (d < 0) return false;
    v = v * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
  }
  if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
  text::unicode::append(out, static_cast<text::unicode::CodePoint>(v));  // at most 0x10FFFF
  length = semi - i + 1;
  return true;
}

bool looksLikeReference(std::string_view s, std::size_t i) {
  std::size_t j = i + 1;
  if (j < s.size() && s[j] == '#') ++j;
  const std::size_t start = j;
  while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) != 0)) ++j;
  return j > start && j < s.size() && s[j] == ';';
}

// A link's address read as the page reads it.
struct Address {
  Names path;             // as written, split (not yet resolved)
  bool rooted = false;    // "/…": from the folder's top
  bool dotSlash = false;  // written "./…"
  bool trailing = false;  // ends with "/"
  bool percent = false;   // written with %XX escapes
  std::string_view rest;  // "#…" or "?…", as written
};

bool hasScheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '.' && c != '-') return false;
  }
  return false;
}

std::optional<Address> addressOf(std::string_view raw) {
  // Escapes and character references first, noting where "?" or "#" cut.
  std::string plain;
  std::size_t cut = raw.size();
  for (std::size_t i = 0; i < raw.size();) {
    const std::size_t at = i;
    if (raw[i] == '\\' && i + 1 < raw.size() && isAsciiPunct(raw[i + 1])) {
      plain += raw[i + 1];
      i += 2;
    } else if (raw[i] == '&' && looksLikeReference(raw, i)) {
      std::size_t length = 0;
      if (!characterReference(raw, i, plain, length)) return std::nullopt;
      i += length;
    } else {
      plain += raw[i++];
    }
    if (plain.back() == '?' || plain.back() == '#') {
      cut = at;
      plain.pop_back();
      break;
    }
  }
  Address a;
  a.rest = raw.substr(cut);
  if (plain.empty() || plain.starts_with("//") || hasScheme(plain)) return std::nullopt;
  // %XX escapes are decoded; a "%" without two hex digits stays itself.
  std::string path;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] == '%' && i + 2 < plain.size() && hexValue(plain[i + 1]) >= 0 && hexValue(plain[i + 2]) >= 0) {
      path += static_cast<char>(hexValue(plain[i + 1]) * 16 + hexValue(plain[i + 2]));
      i += 2;
      a.percent = true;
    } else {
      path += plain[i];
    }
  }
  // The page keeps an address it cannot decode as it is: not a path here.
  if (!text::isValidUtf8(path)) return std::nullopt;
  // "\\…" leaves the folder's drive on Windows: not a path of the folder.
  if (path[0] == '\\') return std::nullopt;
  a.rooted = path[0] == '/';
  a.dotSlash = path.starts_with("./");
  a.trailing = path.size() > 1 && isPathSeparator(path.back());
  a.path = split(path);
  return a;
}

bool unreserved(unsigned char c) {
  return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

// `path` written the way the old address was written.
std::string written(std::string_view path, const Address& a, bool angled, bool& needsAngles) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  needsAngles = false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    const bool escape = a.percent ? !unreserved(c) : (c == '%' || c == '#' || c == '?' || isControl(path[i]));
    if (escape) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (c == '\\' || (c == '&' && looksLikeReference(path, i)) || (angled && (c == '<' || c == '>')) ||
               (!angled && (c == '(' || c == ')' || c == '<'))) {
      out += '\\';
      out += path[i];
    } else {
      if (c == ' ' && !angled) needsAngles = true;
      out += path[i];
    }
  }
  return out;
}

}  // namespace

std::vector<LinkSpot> linkSpots(std::string_view s) {
  std::vector<LinkSpot> spots;
  bool inFence = false;
  Fence fence;
  bool indented = false;  // inside indented code
  bool listy = false;     // inside a list, where indented lines continue items
  bool prevBlank = true;
  std::size_t runBegin = npos, runEnd = 0;  // the open paragraph's text
  const auto flush = [&] {
    if (runBegin != npos) inlineSpots(s, runBegin, runEnd, spots);
    runBegin = npos;
  };
  for (std::size_t pos = 0; pos <= s.size();) {
    const std::size_t lf = s.find('\n', pos);
    const std::size_t lineEnd = lf == npos ? s.size() : lf;
    const std::size_t end = lineEnd > pos && s[lineEnd - 1] == '\r' ? lineEnd - 1 : lineEnd;
    const std::size_t begin = pos;
    pos = lf == npos ? s.size() + 1 : lf + 1;

    bool quoted = false;
    const std::size_t q = afterQuotes(s, begin, end, quoted);
    const Indent in = indentOf(s, q, end);
    if (inFence) {
      if (in.at < end && closesFence(s, in.at, end, fence)) inFence = false;
      continue;
    }
    if (in.at == end) {
      flush();
      prevBlank = true;
      continue;
    }
    if (indented) {
      if (in.columns >= 4) continue;
      indented = false;
    }
    if (in.columns >= 4 && runBegin == npos && !listy) {
      indented = true;
      prevBlank = false;
      continue;
    }
    std::size_t content = in.at;
    bool item = false;
    if (const std::size_t m = afterListMarker(s, in.at, end); m != npos) {
      item = true;
      content = m;
    } else if (prevBlank && in.columns == 0 && !quoted) {
      listy = false;
    }
    prevBlank = false;
    Fence f;
    // A fence is taken wherever it stands, deep in a list too: rather code
    // left alone than code rewritten.
    if (fenceAt(s, content, end, f)) {
      flush();
      inFence = true;
      fence = f;
      listy = listy || item;
      continue;
    }
    if (item) {
      flush();
      listy = true;
    }
    if (isHeading(s, content, end)) {
      flush();
      inlineSpots(s, content, end, spots);
      continue;
    }
    if (runBegin == npos) {
      LinkSpot d;
      if (definitionAt(s, content, end, d)) {
        spots.push_back(d);
        continue;
      }
      runBegin = content;
    }
    runEnd = end;
  }
  flush();
  std::sort(spots.begin(), spots.end(), [](const LinkSpot& a, const LinkSpot& b) { return a.begin < b.begin; });
  return spots;
}

std::vector<LinkEdit> relinkEdits(std::string_view markdown, std::string_view path, const Move& move) {
  std::vector<LinkEdit> edits;
  const Names from = split(move.from);
  const Names to = split(move.to);
  const Names now = split(path);
  // Where the document stood before the move.
  Names before = now;
  if (move.folder ? startsWith(now, to) : sameNames(now, to)) {
    before = from;
    before.insert(before.end(), now.begin() + static_cast<std::ptrdiff_t>(to.size()), now.end());
  }
  const Names oldBase = parentOf(before);
  const Names newBase = parentOf(now);
  for (const LinkSpot& spot : linkSpots(markdown)) {
    const std::string_view raw = markdown.substr(spot.begin, spot.end - spot.begin);
    const auto a = addressOf(raw);
    if (!a) continue;
    Names old = a->rooted ? Names{} : oldBase;
    for (const auto& n : a->path) push(old, n);
    const Names target = moved(old, from, to, move.folder);
    Names stays = a->rooted ? Names{} : newBase;
    for (const auto& n : a->path) push(stays, n);
    if (sameNames(stays, target)) continue;
    // Appended, not "literal" + string: mingw's GCC 12 warns falsely (-Wrestrict) on that form.
    std::string rel = a->rooted ? std::string("/").append(joined(target)) : relativePath(newBase, target);
    if (a->dotSlash && !rel.starts_with("../") && !a->rooted) rel.insert(0, "./");
    if (a->trailing) rel += '/';
    bool angles = false;
    std::string text = written(rel, *a, spot.angled, angles);
    if (angles) text = std::string("<").append(written(rel, *a, true, angles)).append(">");
    text.append(a->rest);
    edits.push_back({spot.begin, spot.end, std::move(text)});
  }
  return edits;
}

std::string applyEdits(std::string_view text, const std::vector<LinkEdit>& edits) {
  std::string out;
  out.reserve(text.size() + 64 * edits.size());
  std::size_t at = 0;
  for (const LinkEdit& e : edits) {
    out.append(text.substr(at, e.begin - at));
    out.append(e.text);
    at = e.end;
  }
  out.append(text.substr(at));
  return out;
}

std::vector<LinkEdit> inUtf16(std::string_view text, std::vector<LinkEdit> edits) {
  std::size_t byte = 0, unit = 0;
  const auto advance = [&](std::size_t to) {
    for (; byte < to && byte < text.size(); ++byte) {
      const auto c = static_cast<unsigned char>(text[byte]);
      if ((c & 0xC0) != 0x80) unit += c >= 0xF0 ? 2 : 1;
    }
    return unit;
  };
  for (LinkEdit& e : edits) {
    const std::size_t length = e.end - e.begin;
    const std::size_t begin = advance(e.begin);
    const std::size_t end = advance(e.begin + length);
    e.begin = begin;
    e.end = end;
  }
  return edits;
}

Result<Move> movedInFolder(const std::string& folder, const std::string& from, const std::string& to) {
  using R = Result<Move>;
  // Relative paths inside the folder: no top, no way above it.
  const auto inside = [](const std::string& p) {
    if (p.empty() || isPathSeparator(p[0])) return false;
#ifdef _WIN32
    if (p.find(':') != std::string::npos) return false;  // a drive, or a stream
#endif
    Names parts = split(p);
    return !parts.empty() && parts[0] != "..";
  };
  if (!inside(from) || !inside(to)) return R::fail(ErrorCode::WriteOutsideFolder);
  auto target = confine(folder, to, Access::Read);
  if (!target) return R::fail(target.error());
  return R::ok({joined(split(from)), joined(split(to)), platform::isDirectory(*target)});
}

Result<std::vector<LinkedDocument>> findMovedLinks(const std::string& folder, const Move& move,
                                                   const std::stop_token& stop) {
  using R = Result<std::vector<LinkedDocument>>;
  auto walk = walkMarkdown(folder, stop);
  if (!walk) return R::fail(walk.error());
  const std::vector<MarkdownFile>& files = walk->files;
  std::string root = folder;
  if (root.empty() || !platform::isSeparator(root.back())) root += '/';
  struct Reader {
    std::string bytes;
    std::string diskPath;
  };
  auto found = visitInRuns<LinkedDocument, Reader>(
      files.size(), std::numeric_limits<std::size_t>::max(), stop,
      [&](std::size_t i, Reader& reader, std::vector<LinkedDocument>& list) -> std::size_t {
        const MarkdownFile& f = files[i];
        if (!f.rawPath.empty()) return 0;  // no file answers to a name shown with U+FFFD
        reader.diskPath.assign(root).append(f.path);
        platform::FileStamp stamp;
        if (!platform::readFile(reader.diskPath, reader.bytes, &stamp)) return 0;
        const std::string_view bytes = reader.bytes;
        if (bytes.find("](") == npos && bytes.find("]:") == npos) return 0;
        if (!text::isValidUtf8(bytes)) return 0;
        const std::size_t links = relinkEdits(bytes, f.path, move).size();
        if (links > 0) list.push_back({f.path, versionToken(stamp, bytes), links});
        return 0;
      });
  return R::ok(std::move(found));
}

Relinked updateMovedLinks(const std::string& folder, const Move& move, const std::vector<LinkedDocument>& documents,
                          const std::stop_token& stop) {
  Relinked out;
  for (const LinkedDocument& doc : documents) {
    if (stop.stop_requested()) {
      out.failed.push_back({doc.path, Error{ErrorCode::Internal, "the command was stopped"}});
      continue;
    }
    auto target = confine(folder, doc.path, Access::Write);
    if (!target) {
      out.failed.push_back({doc.path, target.error()});
      continue;
    }
    // Only Markdown is written: the name asked for and the file it reaches.
    if (!isMarkdownName(doc.path) || !isMarkdownName(*target)) {
      out.failed.push_back({doc.path, Error{ErrorCode::NotMarkdown, doc.path}});
      continue;
    }
    std::string bytes;
    platform::FileStamp stamp;
    if (auto r = platform::readFile(*target, bytes, &stamp); !r) {
      out.failed.push_back({doc.path, fileError(r.error(), doc.path, ErrorCode::CannotRead)});
      continue;
    }
    if (versionToken(stamp, bytes) != doc.version) {
      out.changed.push_back(doc.path);
      continue;
    }
    if (!text::isValidUtf8(bytes)) {
      out.failed.push_back({doc.path, Error{ErrorCode::NotUtf8, {}}});
      continue;
    }
    const auto edits = relinkEdits(bytes, doc.path, move);
    if (edits.empty()) continue;
    auto w = writeMarkdownFileExpecting(folder, doc.path, applyEdits(bytes, edits), doc.version);
    if (!w) {
      if (w.error().code == ErrorCode::ChangedElsewhere) {
        out.changed.push_back(doc.path);
      } else {
        out.failed.push_back({doc.path, w.error()});
      }
      continue;
    }
    out.updated.push_back({doc.path, std::move(w->version), edits.size()});
  }
  return out;
}

}  // namespace vesk::documents
