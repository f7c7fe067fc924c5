#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "documents/search.hpp"
#include "documents/text.hpp"
#include "documents/walk.hpp"
#include "platform/platform.hpp"
#include "support.hpp"

namespace vesk::test {
namespace {

Json search(const std::string& folder, const std::string& query) {
  const Reply r = call("search_md_files", {{"folder", folder}, {"query", query}});
  return r.ok ? r.value : Json(r.error);
}

Json hit(const std::string& path, int line = 0, const std::string& snippet = "") {
  return {{"path", path}, {"line", line}, {"snippet", snippet}};
}

// n characters: "x" repeated, with `mark` placed at character `at`.
std::string lineWith(std::size_t n, std::size_t at, const std::string& mark) {
  std::string s(n - 1, 'x');
  s.insert(at, mark);
  return s;
}

TEST(Search, BlankQueryAnswersEmptyBeforeLookingAtTheFolder) {
  EXPECT_EQ(search("/no/such/folder", " \t\u3000\u00a0\r\n"), Json::array());
  EXPECT_EQ(search("/no/such/folder", "x"), Json("不是文件夹：/no/such/folder"));
}

TEST(Search, MatchesPathsAndLinesIgnoringCase) {
  TempDir d;
  d.write("readme.md", "nothing");
  d.write("notes.md", "first\n\n  The README says hi  \r\nREADME again\n");
  d.write("sub/a.md", "x");
  d.write("sub/b.md", "readme too");  // both path (no) and text (yes)
  d.write("other.txt", "readme");     // not Markdown
  EXPECT_EQ(search(d.str(), "  ReadMe "),
            Json({hit("readme.md"), hit("notes.md", 3, "The README says hi"), hit("sub/b.md", 1, "readme too")}));
  EXPECT_EQ(search(d.str(), "SUB"), Json({hit("sub/a.md"), hit("sub/b.md")}));
  EXPECT_EQ(search(d.str(), "sub/a"), Json({hit("sub/a.md")}));
  EXPECT_EQ(search(d.str(), "sub\\a"), Json::array());
}

TEST(Search, LineEndsAndEncodings) {
  TempDir d;
  d.write("crlf.md", "one\r\ntwo needle\r\n");
  d.write("lonecr.md", "a\rneedle\rb");  // a CR without LF stays in the line
  d.write("bom.md", "\xEF\xBB\xBFneedle first");
  d.write("gbk.md", "needle \xC4\xE3\xBA\xC3");  // not UTF-8: no content hit
  d.write("needle-gbk.md", "\xC4\xE3");          // ... but still a name hit
  d.write("empty.md", "");
  EXPECT_EQ(search(d.str(), "needle"), Json({hit("needle-gbk.md"), hit("bom.md", 1, "\xEF\xBB\xBFneedle first"),
                                             hit("crlf.md", 2, "two needle"), hit("lonecr.md", 1, "a\rneedle\rb")}));
}

TEST(Search, SnippetWindows) {
  struct Case {
    std::size_t length, at;
    std::string expected;
  };
  const std::string m = "Q";
  const auto chars = [&](std::size_t n, std::size_t at, std::size_t from, std::size_t to) {
    return lineWith(n, at, m).substr(from, to - from);
  };
  const Case cases[] = {
      {200, 100, "…" + chars(200, 100, 80, 170) + "…"},
      {95, 3, chars(95, 3, 0, 90) + "…"},
      {95, 20, chars(95, 20, 0, 90) + "…"},
      {95, 21, "…" + chars(95, 21, 1, 91) + "…"},
      {120, 110, "…" + chars(120, 110, 90, 120)},
      {90, 80, "…" + chars(90, 80, 60, 90)},  // a short line is cut too: the row is narrower
      {40, 20, lineWith(40, 20, m)},
      {40, 0, lineWith(40, 0, m)},
      {40, 39, "…" + chars(40, 39, 19, 40)},
  };
  for (const auto& c : cases) {
    const std::string line = lineWith(c.length, c.at, m);
    EXPECT_EQ(documents::snippetOf("\t " + line + " \u3000", "q"), c.expected) << c.length << "/" << c.at;
  }
  // Characters, not bytes, are counted.
  const std::string wide = lineWith(100, 50, "找");
  std::string cjk;
  for (char c : wide) cjk += c == 'x' ? "字" : std::string(1, c);
  EXPECT_EQ(documents::snippetOf(cjk, "找"), "…" + cjk.substr(30 * 3));
  // A match longer than the window comes whole.
  const std::string longMatch(120, 'q');
  const std::string withLong = std::string(30, 'x') + longMatch + std::string(30, 'y');
  EXPECT_EQ(documents::snippetOf(withLong, longMatch), "…" + withLong.substr(10, 140) + "…");
}

TEST(Search, SnippetStaysInsideLinesThatLengthenWhenLowerCased) {
  // Each U+0130 lower-cases to two characters; the match lies far behind.
  std::string line;
  for (int i = 0; i < 150; ++i) line += "\u0130";
  line += "needle";
  for (int i = 0; i < 100; ++i) line += "y";
  const std::string s = documents::snippetOf(line, "needle");
  EXPECT_NE(s.find("needle"), std::string::npos) << s;
  EXPECT_EQ(text::countChars(s), 92u);  // 90 characters and two ellipses
  std::string only;
  for (int i = 0; i < 200; ++i) only += "\u0130";
  EXPECT_FALSE(documents::snippetOf(only, "i\u0307").empty());
}

TEST(Search, StopsAtFiveHundredHitsWithNameHitsFirst) {
  TempDir d;
  for (int i = 0; i < 400; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "c%03d.md", i);
    d.write(name, "has the needle");
    std::snprintf(name, sizeof name, "n%03d-needle.md", i);
    d.write(name, "x");
  }
  const Json hits = search(d.str(), "needle");
  ASSERT_EQ(hits.size(), 500u);
  // Listing order: the c files come first, so 400 content hits are found
  // before 100 name hits; the name hits are still put in front.
  EXPECT_EQ(hits[0], hit("n000-needle.md"));
  EXPECT_EQ(hits[99], hit("n099-needle.md"));
  EXPECT_EQ(hits[100], hit("c000.md", 1, "has the needle"));
  EXPECT_EQ(hits[499], hit("c399.md", 1, "has the needle"));
}

TEST(Search, SkipsUnreadableFoldersAndFiles) {
  VESK_REQUIRE_ROOT();
  TempDir d;
  d.write("a.md", "needle");
  d.write("locked/b.md", "needle");
  d.write("open/c.md", "x");
  fs::permissions(d.path(), fs::perms::all);
  fs::permissions(d / "locked", fs::perms::owner_all);
  fs::permissions(d / "open/c.md", fs::perms::owner_read);  // an unreadable file: no content hit, no word
  const std::string folder = d.str();
  const auto asNobody = [&](const Json& args) {
    return inChild([&] { return answer(call("search_md_files", args)); }, true);
  };
  const std::string hitA = R"({"path":"a.md","line":1,"snippet":"needle"})";
  EXPECT_EQ(asNobody({{"folder", folder}, {"query", "needle"}}), "ok:[" + hitA + "]");
  EXPECT_EQ(asNobody({{"folder", folder}, {"query", "needle"}, {"withSkipped", true}}),
            R"(ok:{"hits":[)" + hitA + R"(],"skipped":["locked"],"tooLarge":[]})");
  EXPECT_EQ(asNobody({{"folder", folder}, {"query", "c.md"}}), R"(ok:[{"path":"open/c.md","line":0,"snippet":""}])");
}

// A document larger than Vesk reads (a sparse file of 1 TB here) is left out
// and named; the other hits stay.
TEST(Search, FilesOverTheSizeLimitAreNamedNotRead) {
  TempDir d;
  d.write("a.md", "needle");
  d.write("huge.md", "");
  d.write("edge.md", "");
  fs::resize_file(d / "huge.md", std::uintmax_t{1} << 40);
  fs::resize_file(d / "edge.md", platform::kDocumentSizeLimit);  // the limit itself is still read
  d.write("z.md", "needle too");
  EXPECT_EQ(answer(call("search_md_files", {{"folder", d.str()}, {"query", "needle"}, {"withSkipped", true}})),
            R"(ok:{"hits":[{"path":"a.md","line":1,"snippet":"needle"},)"
            R"({"path":"z.md","line":1,"snippet":"needle too"}],"skipped":[],"tooLarge":["huge.md"]})");
  // A name hit needs no read.
  EXPECT_EQ(search(d.str(), "huge"), Json({hit("huge.md")}));
}

TEST(Search, OnlyPathsThatCanBeOpenedGetContentHits) {
  TempDir d;
  d.write("bad\xff.md", "some needle");
  d.write("dir\xfe/inner.md", "needle below a bad folder name");
  d.write("good.md", "the needle");
  EXPECT_EQ(search(d.str(), "needle"), Json({hit("good.md", 1, "the needle")}));
}

// The files are read on several threads; the answer must still be exactly
// one reader's, in listing order: a fixture with many runs of files, hits
// spread over them, files too large among them, and more hits than the limit.
TEST(Search, ManyFilesAnswerInListingOrderWithTheLimitAndTooLarge) {
  TempDir d;
  std::vector<std::string> names, contents, tooLarge;
  const auto file = [](int i) {
    char name[32];
    std::snprintf(name, sizeof name, "d%d/f%04d", i / 300, i);
    return std::string(name);
  };
  for (int i = 0; i < 1500; ++i) {
    const std::string base = file(i);
    if (i % 97 == 5) {
      d.write(base + ".md", "");
      fs::resize_file(d / (base + ".md"), platform::kDocumentSizeLimit + 1);
      tooLarge.push_back(base + ".md");
    } else if (i % 11 == 0) {
      d.write(base + "-needle.md", "no word here");
      names.push_back(base + "-needle.md");
    } else if (i % 3 == 0) {
      d.write(base + ".md", "one\ntwo\n" + std::string(static_cast<std::size_t>(i % 5), '\n') + "a Needle " +
                                std::to_string(i) + "\n");
      contents.push_back(base + ".md");
    } else {
      d.write(base + ".md", std::string(static_cast<std::size_t>(i * 7 % 4000), 'x'));
    }
  }
  // Expected: the first 500 hitting files in listing order (names sort by
  // index here), name hits first; too-large files up to the last of them.
  std::vector<std::pair<int, Json>> ordered;
  for (int i = 0; i < 1500; ++i) {
    const std::string base = file(i);
    if (i % 97 == 5) continue;
    if (i % 11 == 0)
      ordered.push_back({i, hit(base + "-needle.md")});
    else if (i % 3 == 0)
      ordered.push_back({i, hit(base + ".md", 3 + i % 5, "a Needle " + std::to_string(i))});
  }
  ASSERT_GT(ordered.size(), documents::kMaxHits);
  ordered.resize(documents::kMaxHits);
  const int lastIndex = ordered.back().first;
  Json expected = Json::array();
  for (const auto& [i, h] : ordered)
    if (h["line"] == 0) expected.push_back(h);
  for (const auto& [i, h] : ordered)
    if (h["line"] != 0) expected.push_back(h);
  Json expectedLarge = Json::array();
  for (int i = 5; i < lastIndex; i += 97) expectedLarge.push_back(file(i) + ".md");

  const Reply r = call("search_md_files", {{"folder", d.str()}, {"query", "needle"}, {"withSkipped", true}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["hits"], expected);
  EXPECT_EQ(r.value["tooLarge"], expectedLarge);
  // Fewer hits than the limit: every one, to the last file.
  EXPECT_EQ(search(d.str(), "f11"), [&] {
    Json all = Json::array();
    for (int i = 1100; i < 1200; ++i)
      all.push_back(hit(i % 97 == 5 || i % 11 != 0 ? file(i) + ".md" : file(i) + "-needle.md"));
    return all;
  }());
}

// The files are read while the walk still goes on, in the walk's order;
// the answer is still the listing's: folders whose names sort around "/"
// ("a.md", "a-b/", "a/", "a0/"), nested, with more hits than the limit
// spread over every folder, so that hits read early lie beyond the cut.
// One read buffer serves every file of a search: each is read whole, whether
// the buffer is larger, smaller or just one byte over it from the file before,
// by its whole path or below a folder held open.
TEST(Search, OneReadBufferReadsEveryFileWhole) {
  TempDir d;
  d.write("sub/g.md", "g");
  const platform::HeldFolder held(d.str());
  platform::ReadBuffer buffer;
  bool byPath = false;
  for (const std::size_t size :
       {0, 1, 15, 65535, 65536, 65537, 1, 100000, 1, 99999, 100000, 100001, 131072, 200003, 0, 7}) {
    std::string content(size, 'a');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 23);
    d.write("sub/f.md", content);
    byPath = !byPath;
    ASSERT_TRUE(byPath ? buffer.load((d / "sub/f.md").c_str()) : buffer.load(held, "sub/f.md")) << size;
    EXPECT_EQ(buffer.view(), content) << size;
  }
  EXPECT_FALSE(buffer.load(d.str().c_str()));  // a folder is no file
  EXPECT_FALSE(buffer.load(held, "sub"));
  EXPECT_FALSE(buffer.load(held, "sub/none.md"));
  EXPECT_FALSE(buffer.tooLarge());
  // A folder that cannot be held open still names its files.
  const platform::HeldFolder gone(d / "gone");
  EXPECT_FALSE(buffer.load(gone, "f.md"));
  std::filesystem::rename(d / "sub", d / "gone");
  ASSERT_TRUE(buffer.load(gone, "g.md"));
  EXPECT_EQ(buffer.view(), "g");
}

TEST(Search, ReadingBesideTheWalkKeepsTheListingOrder) {
  TempDir d;
  const std::vector<std::string> folders = {"a-b", "a", "a/a", "a/a0", "a/z/y", "a0", "b", "b/a-b", "zz", "zz/a"};
  d.write("a.md", "needle at the top");
  int n = 0;
  for (const std::string& f : folders) {
    for (int i = 0; i < 70; ++i, ++n) {
      const std::string base = f + "/n" + std::to_string(1000 + (i * 37) % 70);
      if (n % 9 == 0)
        d.write(base + "-needle.md", "");
      else
        d.write(base + ".md", n % 4 != 3 ? "x\nneedle " + std::to_string(n) + "\n" : "nothing");
    }
  }
  const auto listed = documents::listMarkdownFiles(d.str());
  ASSERT_TRUE(listed);
  const auto expectedFor = [&](std::size_t limit) {
    std::vector<Json> names, contents;
    for (const std::string& p : *listed) {
      if (names.size() + contents.size() == limit) break;
      std::string text;
      {
        std::ifstream in(d / p);
        text.assign(std::istreambuf_iterator<char>(in), {});
      }
      if (p.find("needle") != std::string::npos)
        names.push_back(hit(p));
      else if (text == "needle at the top")
        contents.push_back(hit(p, 1, text));
      else if (text.find("needle") != std::string::npos)
        contents.push_back(hit(p, 2, text.substr(2, text.size() - 3)));
    }
    Json all = Json::array();
    for (auto& h : names) all.push_back(h);
    for (auto& h : contents) all.push_back(h);
    return all;
  };
  const Json expected = expectedFor(documents::kMaxHits);
  ASSERT_EQ(expected.size(), documents::kMaxHits);
  for (int round = 0; round < 3; ++round) EXPECT_EQ(search(d.str(), "needle"), expected) << round;
  // Fewer hits than the limit: the readers beside the walk go on reading
  // after it, in walk order, and the answer is still in listing order.
  const Json few = [&] {
    Json all = Json::array();
    for (const std::string& p : *listed) {
      std::ifstream in(d / p);
      const std::string text(std::istreambuf_iterator<char>(in), {});
      if (text.find("\nneedle 1") != std::string::npos) all.push_back(hit(p, 2, text.substr(2, text.size() - 3)));
    }
    return all;
  }();
  ASSERT_GT(few.size(), 50U);
  ASSERT_LT(few.size(), documents::kMaxHits);
  for (int round = 0; round < 3; ++round) EXPECT_EQ(search(d.str(), "needle 1"), few) << round;
  EXPECT_EQ(search(d.str(), "a/"), [&] {
    Json all = Json::array();
    for (const std::string& p : *listed)
      if (p.find("a/") != std::string::npos && all.size() < documents::kMaxHits) all.push_back(hit(p));
    return all;
  }());
}

// Stopped half way, a search answers a beginning of the full answer: the
// hits of the files read in a row from the first, none from further on.
TEST(Search, AStopHalfWayAnswersABeginningOfTheFullAnswer) {
  TempDir d;
  const std::string filler(8 * 1024, 'x');
  for (int i = 0; i < 3000; ++i)
    d.write("n" + std::to_string(10000 + i) + ".md", filler + "\nneedle " + std::to_string(i));
  const auto full = documents::searchMarkdownFiles(d.str(), "needle 1");
  ASSERT_TRUE(full);
  for (int delayUs : {0, 200, 2000, 20000}) {
    std::stop_source stop;
    std::jthread stopper([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
      stop.request_stop();
    });
    const auto part = documents::searchMarkdownFiles(d.str(), "needle 1", stop.get_token());
    stopper.join();
    ASSERT_TRUE(part);
    ASSERT_LE(part->size(), full->size());
    for (std::size_t i = 0; i < part->size(); ++i) {
      EXPECT_EQ((*part)[i].path, (*full)[i].path) << delayUs;
      EXPECT_EQ((*part)[i].line, (*full)[i].line) << delayUs;
    }
  }
}

// The hits are told in batches as they become certain: all batches together
// are the answer's hits; a stop asked at the first batch still leaves most
// of the folder unread, so that batch came long before the end.
TEST(Search, HitsAreToldAsTheyBecomeCertain) {
  TempDir d;
  const std::string filler(8 * 1024, 'x');
  for (int i = 0; i < 3000; ++i)
    d.write("d" + std::to_string(i % 9) + "/n" + std::to_string(10000 + i) + (i % 7 ? "" : "-word") + ".md",
            filler + (i % 3 ? "\n" : "\na word\n"));
  std::vector<documents::SearchHit> names, contents;
  std::size_t batches = 0;
  const auto full = documents::searchMarkdownFolder(d.str(), "WORD", {}, [&](auto n, auto c) {
    ++batches;
    names.insert(names.end(), n.begin(), n.end());
    contents.insert(contents.end(), c.begin(), c.end());
  });
  ASSERT_TRUE(full);
  ASSERT_EQ(full->hits.size(), documents::kMaxHits);
  EXPECT_GT(batches, 1u);
  names.insert(names.end(), contents.begin(), contents.end());
  ASSERT_EQ(names.size(), full->hits.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i].path, full->hits[i].path);
    EXPECT_EQ(names[i].line, full->hits[i].line);
    EXPECT_EQ(names[i].snippet, full->hits[i].snippet);
  }

  std::stop_source stop;
  std::size_t told = 0;
  const auto part = documents::searchMarkdownFolder(d.str(), "a word", stop.get_token(), [&](auto n, auto c) {
    told += n.size() + c.size();
    stop.request_stop();
  });
  ASSERT_TRUE(part);
  EXPECT_GE(told, 1u);
  EXPECT_LT(part->hits.size(), 500u);
}

// The fast matcher must agree with lower-casing every line.
std::optional<std::uint64_t> slowFirstLine(const std::string& textIn, const std::string& needle) {
  std::uint64_t number = 0;
  std::size_t pos = 0;
  while (pos < textIn.size()) {
    std::size_t end = textIn.find('\n', pos);
    const bool lf = end != std::string::npos;
    if (!lf) end = textIn.size();
    std::string line = textIn.substr(pos, end - pos);
    if (lf && !line.empty() && line.back() == '\r') line.pop_back();
    ++number;
    if (text::lowerFull(line).find(needle) != std::string::npos) return number;
    pos = end + 1;
  }
  return std::nullopt;
}

// Random texts over `alphabet`: the fast matcher finds the same first line,
// and foundIn the same answer, as lower-casing the whole text.
template <class MakeQuery>
void expectFastMatchingAgrees(const std::vector<std::string>& alphabet, unsigned seed, int rounds, std::size_t longest,
                              MakeQuery makeQuery) {
  std::mt19937 rng(seed);
  auto pick = [&](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < rounds; ++round) {
    const std::string body = pick(rng() % longest);
    const std::string query = makeQuery(rng, pick, body);
    const documents::Needle needle(query);
    if (needle.empty()) continue;
    const auto fast = needle.firstLineIn(body);
    const auto slow = slowFirstLine(body, needle.text());
    ASSERT_EQ(fast.has_value(), slow.has_value()) << "text [" << body << "] query [" << query << "]";
    if (fast) {
      ASSERT_EQ(fast->number, *slow) << "text [" << body << "] query [" << query << "]";
    }
    ASSERT_EQ(needle.foundIn(body), text::lowerFull(body).find(needle.text()) != std::string::npos)
        << "text [" << body << "] query [" << query << "]";
  }
}

TEST(Search, FastMatchingAgreesWithFullLowerCasing) {
  // Characters chosen to catch shortcuts: the Kelvin sign and U+0130 lower-case
  // into ASCII, U+0130 and Greek sigma depend on more than one character,
  // fullwidth and Cyrillic letters change, CJK and ASCII punctuation do not.
  const std::vector<std::string> alphabet = {"a",      "i",      "k",      "K",      "I",      "S",      "s",
                                             " ",      "\n",     "\r",     "\u212A", "\u0130", "\u0307", "\u03A3",
                                             "\u03C3", "\u03C2", "\u00C5", "\u212B", "\u00E5", "\u0414", "\u0434",
                                             "\uFF21", "\uFF41", "中",     "文",     "\u1E9E", "\u00DF"};
  expectFastMatchingAgrees(alphabet, 12345, 20000, 40, [](auto& rng, auto& pick, const std::string& body) {
    return rng() % 2 ? pick(1 + rng() % 3) : body.substr(rng() % (body.size() + 1), rng() % 6);
  });
}

// The scan looks for two bytes of the query first, either case of a letter:
// bytes one bit away from a letter (@ [ ` {) must not pass for it, and texts
// span many 16- and 32-byte blocks.
TEST(Search, FastMatchingAgreesOnLongTextsAndBytesNearLetters) {
  const std::vector<std::string> alphabet = {"a", "A", "x", "X",  "z",  "Z",  "@",      "[", "`", "{",  "q",
                                             "Q", "1", " ", "\n", "中", "文", "\u212A", "k", "K", "鲸", "."};
  expectFastMatchingAgrees(alphabet, 777, 5000, 160, [](auto& rng, auto& pick, const std::string& body) {
    return rng() % 3 == 0 ? pick(1 + rng() % 4) : body.substr(rng() % (body.size() + 1), rng() % 9);
  });
}

TEST(Search, LongTextsUseTheVectorPathCorrectly) {
  // Matches at every offset around the 16-byte blocks, in both cases.
  for (std::size_t at = 0; at < 70; ++at) {
    for (const std::string needle : {"n", "ab", "NeEdLe", "文字k"}) {
      std::string body(80, '.');
      body.replace(at, 0, needle);
      const documents::Needle n(needle);
      const auto m = n.firstLineIn(body);
      ASSERT_TRUE(m) << at << needle;
      EXPECT_EQ(m->number, 1u);
      body[at] = '#';
      if (needle.size() > 1) {
        EXPECT_FALSE(n.firstLineIn(body)) << at << needle;
      }
    }
    // Characters that lower-case into the needle, found at every offset too.
    for (const auto& [upper, needle] :
         std::vector<std::pair<std::string, std::string>>{{"\u212A", "k"},
                                                          {"\u0130", "i"},
                                                          {"\u03A3", "σ"},
                                                          {"x\u039F\u03A6\u0399\u0391", "\u03BF\u03C6\u03B9\u03B1"}}) {
      std::string body = std::string(80, '.') + "\n";
      body.replace(at, 0, upper);
      const auto m = documents::Needle(needle).firstLineIn("----\n" + body);
      ASSERT_TRUE(m) << at << upper;
      EXPECT_EQ(m->number, 2u);
    }
  }
}

}  // namespace
}  // namespace vesk::test
