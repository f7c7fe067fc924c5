// The request path as the shells use it, the workers on a real GLib main
// loop, and the protocol's names against the page's own list.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "commands.hpp"
#include "documents/search.hpp"
#include "dispatch.hpp"
#include "documents/support.hpp"
#include "protocol.hpp"
#include "workers.hpp"

namespace {

using vesk::Json;
using vesk::test::TempDir;

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> matches(const std::string& text, const std::regex& re) {
  std::set<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) out.insert((*it)[1].str());
  return out;
}

template <class Names>
std::set<std::string> asSet(const Names& names) {
  return {names.begin(), names.end()};
}

TEST(Request, MalformedAndWellFormedRequestsGetOneAnswerText) {
  vesk::PendingFile pending(std::string("/tmp/start.md"));
  vesk::DirtyFlag dirty;
  vesk::HostContext host{pending, dirty, nullptr};
  const vesk::Dispatcher d = vesk::makeDispatcher();
  const std::string notCall = R"({"err":"request is not a command call"})";
  const struct {
    std::string request;
    std::string answer;
  } cases[] = {
      {"", notCall},
      {"not json", notCall},
      {"[1,2,3]", notCall},
      {R"("take_startup_file")", notCall},
      {R"({"args":{}})", notCall},
      {R"({"cmd":5})", notCall},
      {R"({"cmd":null,"args":{}})", notCall},
      {R"({"cmd":"take_startup_file"} trailing)", notCall},
      {"{\"cmd\":\"list_md_files\",\"args\":{\"folder\":\"\xff\"}}", notCall},  // not UTF-8: not JSON
      // An id comes back, with a good request or a bad one.
      {R"({"id":7,"cmd":["x"]})", R"({"id":7,"err":"request is not a command call"})"},
      {R"({"id":"a","cmd":"take_startup_file"})", R"({"id":"a","ok":"/tmp/start.md"})"},
      {R"({"id":null,"cmd":"take_startup_file"})", R"({"id":null,"ok":null})"},
      {R"({"cmd":"no_such_command"})", R"({"err":"Command no_such_command not found"})"},
      // Arguments: absent is an empty object; of the wrong shape, every key is missing.
      {R"({"cmd":"set_dirty"})",
       R"({"err":"invalid args `dirty` for command `set_dirty`: command set_dirty missing required key dirty"})"},
      {R"({"cmd":"set_dirty","args":[true]})",
       R"({"err":"invalid args `dirty` for command `set_dirty`: command set_dirty missing required key dirty"})"},
      {R"({"cmd":"set_dirty","args":{"dirty":true},"extra":1})", R"({"ok":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(d.handle(c.request, host), c.answer) << c.request;
  EXPECT_TRUE(dirty.load());
}

TEST(Protocol, ThePageTheDispatcherAndTheHeaderNameTheSameCommandsAndEvents) {
  const std::string page = VESK_SOURCE_DIR "/page/src/";
  const std::set<std::string> header = asSet(vesk::protocol::kCommands);
  EXPECT_EQ(header.size(), vesk::protocol::kCommands.size()) << "a name written twice";
  EXPECT_EQ(matches(readText(page + "host.js"), std::regex(R"(\bcall\('([a-z_]+)')")), header);
  EXPECT_EQ(asSet(vesk::makeDispatcher().names()), header);

  // Events: what the page listens for is what the host sends.
  std::string pageText;
  for (const char* file : {"host.js", "freshness.js", "main.js", "search.js"}) pageText += readText(page + file);
  EXPECT_EQ(matches(pageText, std::regex(R"(\b(?:listen|onHostEvent)\('([a-z-]+)')")), asSet(vesk::protocol::kEvents));
}

TEST(Search, AStoppedSearchReadsNoFurtherFile) {
  TempDir dir;
  for (int i = 0; i < 20; ++i) dir.write("n" + std::to_string(i) + ".md", "intro\nthe needle is here\n");
  const auto all = vesk::documents::searchMarkdownFiles(dir.str(), "needle");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 20u);
  std::stop_source stop;
  stop.request_stop();
  const auto stopped = vesk::documents::searchMarkdownFiles(dir.str(), "needle", stop.get_token());
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopped->empty());
}

// The real dispatcher with workers, answering through the default GLib main
// context as the window does.
class OnWorkers : public ::testing::Test {
 protected:
  struct Answer {
    std::string text;
    std::thread::id thread;
  };

  // Sends a request; its answers (there must be exactly one) collect under `key`.
  void send(const std::string& key, const Json& request) {
    dispatcher.handle(request.dump(), host, [this, key](const std::string& text) {
      answers[key].push_back({text, std::this_thread::get_id()});
    });
  }

  // Runs the main loop until `count` requests have answered, then a little
  // longer so that a second answer would show.
  void runUntil(std::size_t count) {
    GMainContext* main = g_main_context_default();
    const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    while (answers.size() < count && g_get_monotonic_time() < deadline) g_main_context_iteration(main, TRUE);
    for (int i = 0; i < 20; ++i) {
      while (g_main_context_iteration(main, FALSE)) {
      }
      g_usleep(5000);
    }
    ASSERT_EQ(answers.size(), count);
  }

  static Json search(const std::string& folder, const std::string& query) {
    return {{"cmd", vesk::protocol::kSearchMdFiles}, {"args", {{"folder", folder}, {"query", query}}}};
  }

  vesk::PendingFile pending;
  vesk::DirtyFlag dirty;
  vesk::HostContext host{pending, dirty, nullptr};
  const vesk::Dispatcher dispatcher = vesk::makeDispatcher();
  std::unique_ptr<vesk::Workers> workers = std::make_unique<vesk::Workers>(vesk::glibMainLoop());
  std::map<std::string, std::vector<Answer>> answers;
  const std::thread::id mainThread = std::this_thread::get_id();

  void SetUp() override { host.workers = workers.get(); }
};

TEST_F(OnWorkers, ListAndSearchAnswerOnTheMainLoopWhileOtherCommandsAnswerAtOnce) {
  TempDir dir;
  dir.write("a.md", "alpha\nneedle\n");
  dir.write("sub/b.md", "no match");
  send("list", {{"cmd", vesk::protocol::kListMdFiles}, {"args", {{"folder", dir.str()}}}});
  send("search", search(dir.str(), "NEEDLE"));
  send("missing", {{"cmd", vesk::protocol::kListMdFiles}, {"args", Json::object()}});
  // Not answered in the call: the work went to a worker.
  EXPECT_TRUE(answers.empty());
  send("dirty", {{"cmd", vesk::protocol::kSetDirty}, {"args", {{"dirty", true}}}});
  EXPECT_EQ(answers.size(), 1u);  // a main-loop command answers at once

  runUntil(4);
  for (const auto& [key, got] : answers) {
    ASSERT_EQ(got.size(), 1u) << key;
    EXPECT_EQ(got[0].thread, mainThread) << key;
  }
  EXPECT_EQ(answers["list"][0].text, R"({"ok":["a.md","sub/b.md"]})");
  EXPECT_EQ(answers["search"][0].text, R"({"ok":[{"path":"a.md","line":2,"snippet":"needle"}]})");
  EXPECT_EQ(
      answers["missing"][0].text,
      R"({"err":"invalid args `folder` for command `list_md_files`: command list_md_files missing required key folder"})");
}

TEST_F(OnWorkers, ANewerSearchStopsTheOlderWhichStillAnswersOnce) {
  // Enough text that a search is still going when the next one comes.
  TempDir dir;
  const std::string filler(16 * 1024, 'x');
  for (int i = 0; i < 1500; ++i) {
    dir.write("d" + std::to_string(i % 10) + "/n" + std::to_string(i) + ".md", filler + "\nrare word\n");
  }
  const std::string replaced = Json{{"err", vesk::protocol::kSearchReplaced}}.dump();
  for (int i = 0; i < 5; ++i) send("s" + std::to_string(i), search(dir.str(), "rare word " + std::to_string(i)));
  send("last", search(dir.str(), "rare"));
  // A list is no search: it is not stopped by one.
  send("list", {{"cmd", vesk::protocol::kListMdFiles}, {"args", {{"folder", dir.str()}}}});
  runUntil(7);
  for (int i = 0; i < 5; ++i) {
    const auto& got = answers["s" + std::to_string(i)];
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, replaced);
  }
  ASSERT_EQ(answers["last"].size(), 1u);
  EXPECT_EQ(Json::parse(answers["last"][0].text)["ok"].size(), vesk::documents::kMaxHits);
  ASSERT_EQ(answers["list"].size(), 1u);
  EXPECT_EQ(Json::parse(answers["list"][0].text)["ok"].size(), 1500u);
}

// With "stream", the hits reach the window's page in events while the search
// still reads, each before the answer; together they are the answer's hits.
// A newer search stops the older, whose events name its own stream.
TEST_F(OnWorkers, StreamedHitsComeBeforeTheAnswerAndMakeIt) {
  TempDir dir;
  const std::string filler(4 * 1024, 'x');
  for (int i = 0; i < 2000; ++i) {
    const std::string name = "d" + std::to_string(i % 7) + "/n" + std::to_string(i) + (i % 13 ? "" : "-rare");
    dir.write(name + ".md", filler + (i % 5 ? "\n" : "\nrare word\n"));
  }
  vesk::test::QuietWindow window;
  host.window = &window;
  ASSERT_TRUE(dispatcher.call(vesk::protocol::kSetOpenFolder, {{"folder", dir.str()}}, host).ok);
  const auto streamed = [&](int stream, const std::string& query) {
    Json r = search(dir.str(), query);
    r["args"]["stream"] = stream;
    return r;
  };
  std::map<std::string, std::size_t> eventsBefore;
  for (const auto& [key, stream, query] : {std::tuple{"old", 1, "rare"}, std::tuple{"new", 2, "RARE"}}) {
    dispatcher.handle(streamed(stream, query).dump(), host, [&, key = std::string(key)](const std::string& text) {
      answers[key].push_back({text, std::this_thread::get_id()});
      eventsBefore[key] = window.events.size();
    });
  }
  runUntil(2);
  const std::string replaced = Json{{"err", vesk::protocol::kSearchReplaced}}.dump();
  EXPECT_EQ(answers["old"][0].text, replaced);
  const Json answer = Json::parse(answers["new"][0].text)["ok"];
  ASSERT_EQ(answer.size(), vesk::documents::kMaxHits);
  Json names = Json::array(), contents = Json::array();
  std::size_t batches = 0;
  for (std::size_t i = 0; i < window.events.size(); ++i) {
    EXPECT_EQ(window.events[i], vesk::protocol::kSearchHitsEvent);
    const Json p = Json::parse(window.payloads[i]);
    ASSERT_TRUE(p["stream"] == 1 || p["stream"] == 2) << p.dump();
    if (p["stream"] != 2) continue;
    EXPECT_LT(i, eventsBefore["new"]);
    ++batches;
    for (const Json& h : p["names"]) names.push_back(h);
    for (const Json& h : p["contents"]) contents.push_back(h);
  }
  EXPECT_GE(batches, 1u);
  Json together = names;
  for (const Json& h : contents) together.push_back(h);
  // Batches are told at most every few milliseconds: the last may be left to the answer.
  ASSERT_LE(together.size(), answer.size());
  std::size_t n = 0, c = 0;
  for (const Json& h : answer) {
    if (h["line"] == 0 && n < names.size()) {
      EXPECT_EQ(h, names[n++]);
    } else if (h["line"] != 0 && c < contents.size()) {
      EXPECT_EQ(h, contents[c++]);
    }
  }
  // Without "stream" nothing is told.
  window.events.clear();
  send("plain", search(dir.str(), "rare"));
  runUntil(3);
  EXPECT_TRUE(window.events.empty());
}

TEST_F(OnWorkers, ListingsAnswerInTheOrderAsked) {
  // A big folder asked first, a small one next: the small one must not overtake.
  TempDir big, small;
  for (int i = 0; i < 3000; ++i) big.write("d" + std::to_string(i % 30) + "/n" + std::to_string(i) + ".md", "");
  small.write("only.md", "");
  std::vector<std::string> order;
  for (const auto* folder : {&big, &small, &big, &small}) {
    dispatcher.handle(Json{{"cmd", vesk::protocol::kListMdFiles}, {"args", {{"folder", folder->str()}}}}.dump(), host,
                      [&order, name = folder == &small ? "small " : "big "](const std::string& text) {
                        order.push_back(name + std::to_string(Json::parse(text)["ok"].size()));
                      });
  }
  const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
  while (order.size() < 4 && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(order, (std::vector<std::string>{"big 3000", "small 1", "big 3000", "small 1"}));
}

TEST_F(OnWorkers, WorkStillOwedWhenThePoolGoesIsAnsweredOnce) {
  TempDir dir;
  const std::string filler(64 * 1024, 'y');
  for (int i = 0; i < 300; ++i) dir.write("n" + std::to_string(i) + ".md", filler);
  for (int i = 0; i < 4; ++i) send("s" + std::to_string(i), search(dir.str(), "absent"));
  workers.reset();
  host.workers = nullptr;
  runUntil(4);
  for (const auto& [key, got] : answers) {
    ASSERT_EQ(got.size(), 1u) << key;
    EXPECT_EQ(got[0].text, R"({"err":"内部错误：the command ended without an answer"})") << key;
  }
}

}  // namespace
