#include "documents/search.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <numeric>
#include <thread>
#include <utility>

#include "documents/runs.hpp"
#include "documents/text.hpp"
#include "documents/unicode.hpp"
#include "documents/walk.hpp"
#include "platform/platform.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#endif

namespace vesk::documents {

namespace {

namespace unicode = text::unicode;
using unicode::CodePoint;

struct Lowering {
  CodePoint from;
  std::vector<CodePoint> to;  // every character lower-casing can make of it
};

std::vector<CodePoint> codePoints(std::string_view utf8) {
  std::vector<CodePoint> out;
  for (std::size_t i = 0; i < utf8.size();) out.push_back(unicode::next(utf8, i));
  return out;
}

// Characters outside ASCII that change when lower-cased, with their lower
// case forms. Built once.
const std::vector<Lowering>& lowerings() {
  static const std::vector<Lowering> table = [] {
    std::vector<Lowering> t;
    for (const CodePoint c : unicode::changingWhenLowercased()) {
      std::string one;
      unicode::append(one, c);
      Lowering l{c, codePoints(unicode::toLower(one))};
      if (c == 0x03A3) l.to.push_back(0x03C2);  // final sigma
      t.push_back(std::move(l));
    }
    return t;
  }();
  return table;
}

inline unsigned char foldByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c | 0x20) : c;
}

// Compares `len` bytes of `hay` (ASCII-folded) with the lower-case `needle`.
inline bool equalFolded(const char* hay, const char* needle, std::size_t len) {
  for (std::size_t i = 0; i < len; ++i) {
    if (foldByte(static_cast<unsigned char>(hay[i])) != static_cast<unsigned char>(needle[i])) return false;
  }
  return true;
}

// How common a byte of a lower-cased query is in notes (English and Chinese
// text, Markdown marks), on a rough scale: a search looks for the query's
// two least common bytes first, and compares the whole query only where both
// are in place.
int commonness(unsigned char c) {
  static constexpr std::string_view kLetters = "etaoinshrdlcumwfgypbvkjxqz";  // most common first
  if (c == ' ' || c == '\n') return 40;
  if (c >= 'a' && c <= 'z') return 30 - static_cast<int>(kLetters.find(static_cast<char>(c)));
  if (c >= 0xE4 && c <= 0xE9) return 28;  // the lead bytes of most Chinese characters
  if (std::string_view(".,-*#()[]`/:").find(static_cast<char>(c)) != std::string_view::npos) return 20;
  if (c >= 0x80 && c <= 0xBF) return 18;  // a continuation byte: each value is one of 64
  if (c >= '0' && c <= '9') return 12;
  return 4;
}

#if defined(__SSE2__)
// The first start from `i` on (up to `last`) where both probes are in place
// and the whole needle matches, sixteen starts at a time; npos with `i` at
// the first start not tested.
template <class Probes>
std::size_t scanSse2(const char* s, std::size_t& i, std::size_t last, const std::string& needle, const Probes& p) {
  const __m128i byte0 = _mm_set1_epi8(static_cast<char>(p[0].byte));
  const __m128i fold0 = _mm_set1_epi8(static_cast<char>(p[0].fold));
  const __m128i byte1 = _mm_set1_epi8(static_cast<char>(p[1].byte));
  const __m128i fold1 = _mm_set1_epi8(static_cast<char>(p[1].fold));
  for (; i + 16 <= last + 1; i += 16) {
    const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + p[0].at)), fold0);
    const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + p[1].at)), fold1);
    auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, byte0), _mm_cmpeq_epi8(b, byte1))));
    while (mask) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (equalFolded(s + at, needle.data(), needle.size())) return at;
      mask &= mask - 1;
    }
  }
  return std::string_view::npos;
}
#endif

// Not on Windows: there mingw's GCC may spill AVX registers to a stack it
// cannot align to 32 bytes.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define VESK_SCAN_AVX2 1
// The same, thirty-two starts at a time, where the processor has AVX2.
template <class Probes>
__attribute__((target("avx2"))) std::size_t scanAvx2(const char* s, std::size_t& i, std::size_t last,
                                                     const std::string& needle, const Probes& p) {
  const __m256i byte0 = _mm256_set1_epi8(static_cast<char>(p[0].byte));
  const __m256i fold0 = _mm256_set1_epi8(static_cast<char>(p[0].fold));
  const __m256i byte1 = _mm256_set1_epi8(static_cast<char>(p[1].byte));
  const __m256i fold1 = _mm256_set1_epi8(static_cast<char>(p[1].fold));
  for (; i + 32 <= last + 1; i += 32) {
    const __m256i a = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + p[0].at)), fold0);
    const __m256i b = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + p[1].at)), fold1);
    auto mask = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, byte0), _mm256_cmpeq_epi8(b, byte1))));
    while (mask) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (equalFolded(s + at, needle.data(), needle.size())) return at;
      mask &= mask - 1;
    }
  }
  return std::string_view::npos;
}

bool hasAvx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

std::size_t lineStartBefore(std::string_view s, std::size_t pos) {
#if defined(_WIN32)
  // No memrchr in the Windows C library.
  const auto lf = pos ? s.substr(0, pos).rfind('\n') : std::string_view::npos;
  return lf == std::string_view::npos ? 0 : lf + 1;
#else
  const void* hit = pos ? ::memrchr(s.data(), '\n', pos) : nullptr;
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - s.data()) + 1 : 0;
#endif
}

std::size_t lineEndFrom(std::string_view s, std::size_t pos) {
  const void* hit = std::memchr(s.data() + pos, '\n', s.size() - pos);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - s.data()) : s.size();
}

// The line from `start` to its LF at `end` (or the text's end), without a
// CR before that LF.
std::string_view lineText(std::string_view s, std::size_t start, std::size_t end) {
  std::size_t stop = end;
  if (end < s.size() && stop > start && s[stop - 1] == '\r') --stop;
  return s.substr(start, stop - start);
}

LineMatch lineAt(std::string_view s, std::size_t start, std::size_t end) {
  const auto number = static_cast<std::uint64_t>(std::count(s.data(), s.data() + start, '\n')) + 1;
  return {number, lineText(s, start, end)};
}

}  // namespace

Needle::Needle(std::string_view query) : text_(text::lowerFull(text::trimWhiteSpace(query))) {
  hasLineFeed_ = text_.find('\n') != std::string::npos;
  const auto commonAt = [&](std::size_t i) { return commonness(static_cast<unsigned char>(text_[i])); };
  std::size_t rarest = 0, second = text_.size() > 1 ? 1 : 0;
  for (std::size_t i = 1; i < text_.size(); ++i)
    if (commonAt(i) < commonAt(rarest)) rarest = i;
  if (second == rarest) second = 0;
  for (std::size_t i = 0; i < text_.size(); ++i)
    if (i != rarest && commonAt(i) < commonAt(second)) second = i;
  for (std::size_t k = 0; k < 2 && !text_.empty(); ++k) {
    const std::size_t at = k == 0 ? rarest : second;
    const auto c = static_cast<unsigned char>(text_[at]);
    probes_[k] = {at, c, static_cast<unsigned char>(c >= 'a' && c <= 'z' ? 0x20 : 0)};
  }
  // Sorted once: a pasted query may be long, and every lowering is tested.
  std::vector<CodePoint> mine = codePoints(text_);
  std::sort(mine.begin(), mine.end());
  mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
  for (const Lowering& l : lowerings()) {
    const bool shares = std::any_of(l.to.begin(), l.to.end(),
                                    [&](CodePoint c) { return std::binary_search(mine.begin(), mine.end(), c); });
    if (!shares) continue;
    std::string bytes;
    unicode::append(bytes, l.from);
    const auto lead = static_cast<unsigned char>(bytes[0]);
    danger_.push_back(std::move(bytes));
    if (!dangerLead_[lead]) dangerLeadBytes_.push_back(lead);
    dangerLead_[lead] = true;
  }
}

std::size_t Needle::findFolded(std::string_view hay, std::size_t from) const {
  const std::size_t n = text_.size();
  if (hay.size() < n || from > hay.size() - n) return std::string_view::npos;
  const std::size_t last = hay.size() - n;  // last possible start
  const char* s = hay.data();
  std::size_t i = from;
#if defined(VESK_SCAN_AVX2)
  if (hasAvx2()) {
    if (const std::size_t at = scanAvx2(s, i, last, text_, probes_); at != std::string_view::npos) return at;
  }
#endif
#if defined(__SSE2__)
  if (const std::size_t at = scanSse2(s, i, last, text_, probes_); at != std::string_view::npos) return at;
#endif
  for (; i <= last; ++i) {
    if (equalFolded(s + i, text_.data(), n)) return i;
  }
  return std::string_view::npos;
}

std::size_t Needle::findDanger(std::string_view hay, std::size_t from, std::size_t to) const {
  if (danger_.empty()) return std::string_view::npos;
  to = std::min(to, hay.size());
  const auto* s = reinterpret_cast<const unsigned char*>(hay.data());
  auto matchesAt = [&](std::size_t i) {
    for (const auto& d : danger_) {
      if (static_cast<unsigned char>(d[0]) == s[i] && hay.size() - i >= d.size() &&
          std::memcmp(s + i, d.data(), d.size()) == 0) {
        return true;
      }
    }
    return false;
  };
  std::size_t i = from;
#if defined(__SSE2__)
  // Usually there are few such characters (only U+0130 and U+212A for an
  // ASCII needle): test sixteen positions at a time, on the first two bytes
  // of each character, or on the lead bytes when there are more characters.
  const bool byPairs = danger_.size() <= 4;
  if (byPairs || dangerLeadBytes_.size() <= 4) {
    __m128i lead[4], second[4];
    const std::size_t count = byPairs ? danger_.size() : dangerLeadBytes_.size();
    for (std::size_t k = 0; k < count; ++k) {
      lead[k] = _mm_set1_epi8(static_cast<char>(byPairs ? danger_[k][0] : dangerLeadBytes_[k]));
      second[k] = byPairs ? _mm_set1_epi8(danger_[k][1]) : _mm_setzero_si128();
    }
    while (i + 17 <= to) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
      __m128i hit = _mm_setzero_si128();
      for (std::size_t k = 0; k < count; ++k) {
        const __m128i first = _mm_cmpeq_epi8(a, lead[k]);
        hit = _mm_or_si128(hit, byPairs ? _mm_and_si128(first, _mm_cmpeq_epi8(b, second[k])) : first);
      }
      auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
      while (mask) {
        const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
        if (matchesAt(at)) return at;
        mask &= mask - 1;
      }
      i += 16;
    }
  }
#endif
  for (; i < to; ++i) {
    if (dangerLead_[s[i]] && matchesAt(i)) return i;
  }
  return std::string_view::npos;
}

bool Needle::exactIn(std::string_view utf8) const { return text::lowerFull(utf8).find(text_) != std::string::npos; }

bool Needle::foundIn(std::string_view utf8) const {
  if (text_.empty()) return true;
  if (findFolded(utf8, 0) != std::string_view::npos) return true;
  return findDanger(utf8, 0, utf8.size()) != std::string_view::npos && exactIn(utf8);
}

std::optional<LineMatch> Needle::firstLineIn(std::string_view s) const {
  if (text_.empty() || hasLineFeed_) return std::nullopt;
  std::size_t pos = 0;
  std::size_t folded = findFolded(s, 0);
  while (pos < s.size()) {
    if (folded != std::string_view::npos && folded < pos) folded = findFolded(s, pos);
    const std::size_t danger = findDanger(s, pos, folded == std::string_view::npos ? s.size() : folded);
    if (danger == std::string_view::npos) {
      // Nothing before the folded match can lower-case into the needle,
      // and a folded match is always a real one.
      if (folded == std::string_view::npos) return std::nullopt;
      return lineAt(s, lineStartBefore(s, folded), lineEndFrom(s, folded));
    }
    const std::size_t start = lineStartBefore(s, danger);
    const std::size_t end = lineEndFrom(s, danger);
    if ((folded != std::string_view::npos && folded < end) || exactIn(lineText(s, start, end))) {
      return lineAt(s, start, end);
    }
    pos = end + 1;
  }
  return std::nullopt;
}

std::string snippetOf(std::string_view line, const std::string& needle) {
  const std::string_view trimmed = text::trimWhiteSpace(line);
  const std::size_t length = text::countChars(trimmed);

  const std::string lower = text::lowerFull(trimmed);
  const std::size_t at = lower.find(needle);
  std::size_t j = at == std::string::npos ? 0 : text::countChars(std::string_view(lower).substr(0, at));
  if (text::countChars(lower) != length) {
    // Lower-casing lengthened some characters (U+0130): find the line's own
    // character whose lower-case form holds the match.
    std::size_t lowered = 0, index = 0;
    for (std::size_t i = 0; i < trimmed.size(); ++index) {
      const std::size_t begin = i;
      unicode::next(trimmed, i);
      lowered += text::countChars(text::lowerFull(trimmed.substr(begin, i - begin)));
      if (lowered > j) break;
    }
    j = length == 0 ? 0 : std::min(index, length - 1);
  }
  // The sidebar's row is narrow: the match stands a short lead after the
  // excerpt's start, however short the line, and is never cut at its end.
  const std::size_t matchEnd = at == std::string::npos ? 0 : j + text::countChars(needle);
  const std::size_t start = j > kSnippetLead ? j - kSnippetLead : 0;
  const std::size_t end = std::min(std::max(start + kSnippetChars, matchEnd), length);
  const std::size_t from = text::byteOffsetOfChar(trimmed, start);
  const std::size_t to = text::byteOffsetOfChar(trimmed, end);
  std::string out;
  if (start > 0) out += "…";
  out.append(trimmed.substr(from, to - from));
  if (end < length) out += "…";
  return out;
}

namespace {

// What the scan made of one file of the listing.
enum class Outcome : std::uint8_t { NameHit, ContentHit, TooLarge };

struct Found {
  std::size_t index = 0;  // in the listing
  Outcome outcome = Outcome::NameHit;
  std::uint64_t line = 0;
  std::string snippet;
};

}  // namespace

namespace {

// Reads one file of the listing and tells what it holds for the needle.
struct Reader {
  platform::ReadBuffer buffer;
};

// Appends what file `index` (`f`) yields to `list`; answers the hits among it.
std::size_t scanFile(const Needle& needle, const platform::HeldFolder& root, const MarkdownFile& f, std::size_t index,
                     Reader& reader, std::vector<Found>& list) {
  if (needle.foundIn(f.path)) {
    list.push_back({index, Outcome::NameHit, 0, {}});
    return 1;
  }
  // A name that is not UTF-8 is shown with U+FFFD, and no file answers to
  // that name: a content hit would lead nowhere.
  if (!f.rawPath.empty()) return 0;
  if (!reader.buffer.load(root, f.path.c_str())) {
    if (reader.buffer.tooLarge()) list.push_back({index, Outcome::TooLarge, 0, {}});
    return 0;
  }
  const std::string_view content = reader.buffer.view();
  const auto line = needle.firstLineIn(content);
  // Only a file that is UTF-8 throughout counts.
  if (!line || !text::isValidUtf8(content)) return 0;
  list.push_back({index, Outcome::ContentHit, line->number, snippetOf(line->text, needle.text())});
  return 1;
}

// The files of a walk still going on, in the order it finds them. The
// walker only appends; readers claim runs from the front. A deque keeps
// each file where it is while more are appended.
struct Feed {
  std::mutex mutex;
  std::condition_variable more;
  std::deque<MarkdownFile> files;
  std::size_t next = 0;  // the first file no reader has claimed
  bool done = false;     // the walk has ended
  bool ordered = false;  // the listing order is known: the rest is read in it
};

// What one reader did while the walk went on: the runs it read, as
// [begin, end) in walk order, and what it found there.
struct Early {
  std::vector<std::pair<std::size_t, std::size_t>> read;
  std::vector<Found> found;
};

}  // namespace

Result<Search> searchMarkdownFolder(const std::string& folder, std::string_view query, const std::stop_token& stop,
                                    const OnHits& onHits) {
  using R = Result<Search>;
  const Needle needle(query);
  if (needle.empty()) return R::ok({});
  const platform::HeldFolder root(folder);

  // The readers start on the first files while the walk goes on; the walk
  // alone would otherwise keep a core waiting. They read in walk order,
  // which is not the listing's: once their hits reach the limit they stop
  // (what is left is read in listing order after the walk), so memory stays
  // bounded by the limit. They go on after the walk until the listing order
  // is worked out, so no core waits for that either.
  Feed feed;
  std::atomic<std::size_t> earlyHits{0};
  // One reader per core beside the walk: the walk waits on the file system
  // often enough that one reader less left a core idle (measured).
  const unsigned readers = runCores();
  std::vector<Early> early(readers);
  auto walk = Result<Walk>::fail(ErrorCode::Internal);
  std::vector<std::size_t> order;
  {
    const auto read = [&](Early& mine) {
      Reader reader;
      std::array<const MarkdownFile*, kRunLength> run{};
      for (;;) {
        std::size_t begin = 0, end = 0;
        {
          std::unique_lock lock(feed.mutex);
          feed.more.wait(lock, [&] { return feed.done || feed.next < feed.files.size(); });
          if (feed.next == feed.files.size() || feed.ordered || stop.stop_requested() ||
              earlyHits.load(std::memory_order_relaxed) >= kMaxHits)
            return;
          begin = feed.next;
          end = std::min(feed.files.size(), begin + kRunLength);
          feed.next = end;
          for (std::size_t i = begin; i < end; ++i) run[i - begin] = &feed.files[i];
        }
        std::size_t hits = 0, i = begin;
        for (; i < end && !stop.stop_requested(); ++i)
          hits += scanFile(needle, root, *run[i - begin], i, reader, mine.found);
        mine.read.emplace_back(begin, i);
        earlyHits.fetch_add(hits, std::memory_order_relaxed);
      }
    };
    std::vector<std::jthread> helpers;
    for (Early& mine : early) {
      try {
        helpers.emplace_back(read, std::ref(mine));
      } catch (const std::system_error&) {
        break;  // no thread to be had: the files are all read below
      }
    }
    const TakeFiles take = [&](std::vector<MarkdownFile>& found) {
      {
        const std::lock_guard lock(feed.mutex);
        std::move(found.begin(), found.end(), std::back_inserter(feed.files));
      }
      feed.more.notify_all();
    };
    walk = walkMarkdownInto(folder, take, stop);
    {
      const std::lock_guard lock(feed.mutex);
      feed.done = true;
      feed.ordered = !walk;  // nothing more to read
    }
    feed.more.notify_all();
    if (walk) {
      // The listing's order: walkMarkdown's stable sort of the same walk.
      // The files are no longer appended to; the readers only read them.
      order.resize(feed.files.size());
      std::iota(order.begin(), order.end(), std::size_t{0});
      std::stable_sort(order.begin(), order.end(),
                       [&](std::size_t a, std::size_t b) { return feed.files[a].path < feed.files[b].path; });
      const std::lock_guard lock(feed.mutex);
      feed.ordered = true;
    }
  }  // joined: the readers' findings are complete below
  if (!walk) return R::fail(walk.error());

  Search out;
  out.skipped = std::move(walk->skipped);
  const std::deque<MarkdownFile>& files = feed.files;

  // What was read early is taken as it stands; the rest is read now, in
  // listing order, exactly as if nothing had been read before.
  constexpr std::uint32_t kUnread = 0xFFFFFFFF, kNothing = 0xFFFFFFFE;
  std::vector<std::uint32_t> known(files.size(), kUnread);
  std::vector<Found> earlyFound;
  for (Early& e : early) {
    for (const auto& [begin, end] : e.read)
      for (std::size_t i = begin; i < end; ++i) known[i] = kNothing;
    for (Found& f : e.found) {
      known[f.index] = static_cast<std::uint32_t>(earlyFound.size());
      earlyFound.push_back(std::move(f));
    }
  }
  std::size_t told = 0;  // hits handed to onHits
  const auto visit = [&](std::size_t at, Reader& reader, std::vector<Found>& list) -> std::size_t {
    const std::size_t i = order[at];
    if (known[i] == kUnread) return scanFile(needle, root, files[i], i, reader, list);
    if (known[i] == kNothing) return 0;
    list.push_back(std::move(earlyFound[known[i]]));
    return list.back().outcome == Outcome::TooLarge ? 0 : 1;
  };
  // The hits of the runs finished in a row from the first are certain: they
  // go on at once, up to the limit, as the answer below counts them.
  const auto ready = [&](const std::vector<Found>& done) {
    if (!onHits) return;
    std::vector<SearchHit> names, contents;
    for (const Found& f : done) {
      if (told == kMaxHits) break;
      if (f.outcome == Outcome::TooLarge) continue;
      ++told;
      (f.outcome == Outcome::NameHit ? names : contents).push_back({files[f.index].path, f.line, f.snippet});
    }
    if (!names.empty() || !contents.empty()) onHits(std::move(names), std::move(contents));
  };
  auto found = visitInRuns<Found, Reader>(files.size(), kMaxHits, stop, visit, ready);

  // The hits in listing order up to the limit, as one reader would have
  // found them: name hits first.
  std::vector<SearchHit> names, contents;
  for (Found& f : found) {
    if (names.size() + contents.size() >= kMaxHits) break;
    std::string path = files[f.index].path;
    switch (f.outcome) {
      case Outcome::NameHit:
        names.push_back({std::move(path), 0, {}});
        break;
      case Outcome::ContentHit:
        contents.push_back({std::move(path), f.line, std::move(f.snippet)});
        break;
      case Outcome::TooLarge:
        out.tooLarge.push_back(std::move(path));
        break;
    }
  }
  names.reserve(names.size() + contents.size());
  std::move(contents.begin(), contents.end(), std::back_inserter(names));
  out.hits = std::move(names);
  return R::ok(std::move(out));
}

Result<std::vector<SearchHit>> searchMarkdownFiles(const std::string& folder, std::string_view query,
                                                   const std::stop_token& stop) {
  using R = Result<std::vector<SearchHit>>;
  auto found = searchMarkdownFolder(folder, query, stop);
  if (!found) return R::fail(found.error());
  return R::ok(std::move(found->hits));
}

}  // namespace vesk::documents
