// Links that follow a rename: finding the relative links of the open
// folder's documents that a rename or move broke, and rewriting exactly
// their addresses.
#pragma once

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace vesk::documents {

// Where a link's address sits in a document's text: bytes [begin, end),
// without the angle brackets of the <…> form.
struct LinkSpot {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool angled = false;
};

// The addresses of the inline links, pictures and link reference
// definitions of a Markdown text, in text order; none from code spans,
// fenced or indented code. Where the text is ambiguous it leaves an address
// out rather than take code for a link.
std::vector<LinkSpot> linkSpots(std::string_view markdown);

// A rename or move inside the folder, as relative paths ("/" between names).
struct Move {
  std::string from;
  std::string to;
  bool folder = false;  // a folder moved, and everything below it with it
};

// Replaces bytes [begin, end) of a text with `text`.
struct LinkEdit {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string text;
};

// The edits that keep every relative link of the document now at `path`
// pointing where it pointed before `move`: links to what moved, and, in a
// document that moved itself, its links to anything else. The address keeps
// its form (<…>, percent-encoded, "./", a leading "/" for the folder's top)
// and its "#anchor" or "?query"; only the path changes. In text order.
std::vector<LinkEdit> relinkEdits(std::string_view markdown, std::string_view path, const Move& move);

std::string applyEdits(std::string_view text, const std::vector<LinkEdit>& edits);

// The rename or move from `from` to `to`, which has happened: `to` must
// exist inside `folder` (a document or a folder); `from` is a relative path
// inside the folder too.
Result<Move> movedInFolder(const std::string& folder, const std::string& from, const std::string& to);

struct LinkedDocument {
  std::string path;     // relative document path, after the move
  std::string version;  // of the text the links were counted in
  std::size_t links = 0;
};

// find_md_links: the documents of `folder` whose links the move broke, in
// listing order, with how many links each. Reads on a few threads; once
// `stop` is requested it reads no further file.
Result<std::vector<LinkedDocument>> findMovedLinks(const std::string& folder, const Move& move,
                                                   const std::stop_token& stop = {});

struct Relinked {
  std::vector<LinkedDocument> updated;  // with their new versions
  std::vector<std::string> changed;     // changed since their version: left as they are
  struct Failure {
    std::string path;
    Error error;
  };
  std::vector<Failure> failed;
};

// update_md_links: rewrites the links of each document through the safe
// save, only while it still has the version given.
Relinked updateMovedLinks(const std::string& folder, const Move& move, const std::vector<LinkedDocument>& documents,
                          const std::stop_token& stop = {});

// The edits as the page's editor counts positions: UTF-16 code units.
std::vector<LinkEdit> inUtf16(std::string_view text, std::vector<LinkEdit> edits);

}  // namespace vesk::documents
