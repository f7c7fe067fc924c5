// Folder search: case-insensitive substring search over relative document
// paths and the lines of Markdown files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace vesk::documents {

inline constexpr std::size_t kMaxHits = 500;
inline constexpr std::size_t kSnippetChars = 90;
inline constexpr std::size_t kSnippetLead = 20;

struct SearchHit {
  std::string path;
  std::uint64_t line = 0;  // 0 for a match in the path
  std::string snippet;
};

struct LineMatch {
  std::uint64_t number = 0;  // counted from 1
  std::string_view text;     // without its line end
};

// The query trimmed and lower-cased, with what is needed to test text
// against it without lower-casing the text. The fast test rests on two facts
// of Unicode's lower-case mapping: it turns ASCII into ASCII and no other
// character into anything containing a character that itself changes; and
// only the characters listed in danger_ can produce a character of the
// needle. Text without those characters matches exactly when its ASCII-folded
// bytes contain the needle.
class Needle {
 public:
  explicit Needle(std::string_view query);

  bool empty() const { return text_.empty(); }
  const std::string& text() const { return text_; }

  // Whether the full lower-case form of `utf8` contains the needle.
  bool foundIn(std::string_view utf8) const;

  // The first line of `utf8` (LF ends a line, a CR before it is dropped)
  // whose lower-case form contains the needle. The text is not validated.
  std::optional<LineMatch> firstLineIn(std::string_view utf8) const;

 private:
  std::size_t findFolded(std::string_view hay, std::size_t from) const;
  std::size_t findDanger(std::string_view hay, std::size_t from, std::size_t to) const;
  bool exactIn(std::string_view utf8) const;

  // Two bytes of the needle a match is looked for by first: the least
  // common ones. `fold` is 0x20 for a letter, which then matches either case.
  struct Probe {
    std::size_t at = 0;
    unsigned char byte = 0;
    unsigned char fold = 0;
  };

  std::string text_;
  std::array<Probe, 2> probes_{};
  bool hasLineFeed_ = false;
  std::vector<std::string> danger_;  // UTF-8 of characters whose lower case shares a character with the needle
  std::array<bool, 256> dangerLead_{};
  std::vector<unsigned char> dangerLeadBytes_;
};

// The excerpt of a matching line shown in a content hit: the whole match,
// at most kSnippetLead characters before it and up to kSnippetChars in all
// (more when the match is longer), "…" where the line is cut.
std::string snippetOf(std::string_view line, const std::string& needle);

// search_md_files: the hits, the folders the walk left out, and the files
// not read because they are larger than a document may be. The files are
// read on a few threads (up to one per core); the answer is the same as one
// thread reading them in listing order. Once `stop` is requested it reads no
// further file and answers what it found so far.
struct Search {
  std::vector<SearchHit> hits;
  std::vector<std::string> skipped;   // relative folder paths
  std::vector<std::string> tooLarge;  // relative document paths
};
// `onHits`, when given, gets the answer's hits in batches as soon as they
// are certain, while the rest is still read: each batch's name hits and
// content hits, in listing order; all batches together make the answer's
// hits (those found after a stop excepted). It is called on the readers'
// threads, one call at a time.
using OnHits = std::function<void(std::vector<SearchHit> names, std::vector<SearchHit> contents)>;
Result<Search> searchMarkdownFolder(const std::string& folder, std::string_view query, const std::stop_token& stop = {},
                                    const OnHits& onHits = {});

// The hits only.
Result<std::vector<SearchHit>> searchMarkdownFiles(const std::string& folder, std::string_view query,
                                                   const std::stop_token& stop = {});

}  // namespace vesk::documents
