// Host logic without a window: asset serving, the startup-file rule, the
// hand-off, the close decision and the command channel's own rules.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "assets.hpp"
#include "commands.hpp"
#include "config.hpp"
#include "protocol.hpp"
#include "shell/page_document.hpp"
#include "startup.hpp"

namespace {

using vesk::Json;

// Builds an in-memory asset table for AssetStore. Each add() Brotli-compresses the content at
// quality 5 and keeps the name, the packed bytes and the raw text side by side, so index i is the
// same asset in all three vectors. store() rebuilds the table from scratch with pointers into
// those strings, so it must come after the last add(), and the returned store must not outlive
// this object.
struct TestAssets {
  std::vector<std::string> names, packed, raw;
  std::vector<vesk::PackedAsset> table;

  void add(std::string name, std::string content) {
    // Sizes the buffer for the worst case Brotli reports, plus spare bytes. `size` goes in as the
    // capacity and comes back as the compressed length, which the resize below trims to.
    std::string out(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
    size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                          reinterpret_cast<const uint8_t*>(content.data()), &size,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    names.push_back(std::move(name));
    packed.push_back(std::move(out));
    raw.push_back(std::move(content));
  }
  vesk::AssetStore store() {
    table.clear();
    for (size_t i = 0; i < names.size(); ++i) {
      // Each entry takes the name, the compressed bytes and their length, and the uncompressed
      // length last, so the store can size what it unpacks.
      table.push_back({names[i].c_str(), reinterpret_cast<const unsigned char*>(packed[i].data()), packed[i].size(),
                       raw[i].size()});
    }
    return vesk::AssetStore(table);
  }
};

// Shows how a request resolves. An empty request or "/" gives index.html. "/about" finds
// about.html without its extension, and "/docs" or "/docs/" finds docs/index.html. A trailing
// slash after a file is tolerated, and "%61" is decoded before the lookup. Any unknown path,
// favicon included, falls back to index.html. Only HTML carries the CSP flag.
TEST(AssetServing, LookUpStepsTypesAndPolicy) {
  TestAssets t;
  t.add("index.html", "<!doctype html><p>index");
  t.add("about.html", "<!doctype html><p>about");
  t.add("docs/index.html", "<!doctype html><p>docs");
  t.add("main.js", "export {};");
  t.add("icon.svg", "<svg/>");
  t.add("fonts/a.woff2", "wOF2\x00\x01");
  // The explicit length of 16 is needed because the literal holds NUL bytes, which would otherwise
  // end the string early. The ".bin" name has no known type, yet the case below expects image/png,
  // so the type is taken from the PNG signature bytes.
  t.add("raw.bin", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  const vesk::AssetStore store = t.store();

  struct Case {
    const char* request;
    const char* body;  // prefix of the served body
    const char* type;
    bool csp;
  } cases[] = {
      {"", "<!doctype html><p>index", "text/html", true},
      {"/", "<!doctype html><p>index", "text/html", true},
      {"/index.html", "<!doctype html><p>index", "text/html", true},
      {"/about", "<!doctype html><p>about", "text/html", true},
      {"/docs", "<!doctype html><p>docs", "text/html", true},
      {"/docs/", "<!doctype html><p>docs", "text/html", true},
      {"/main.js", "export", "text/javascript", false},
      {"/main.js/", "export", "text/javascript", false},
      {"/m%61in.js", "export", "text/javascript", false},
      {"/icon.svg", "<svg", "image/svg+xml", false},
      {"/fonts/a.woff2", "wOF2", "font/woff2", false},
      {"/raw.bin", "\x89PNG", "image/png", false},
      {"/favicon.ico", "<!doctype html><p>index", "text/html", true},
      {"/no/such/thing", "<!doctype html><p>index", "text/html", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const vesk::ServedAsset a = store.serve(c.request);
    // Compares only a prefix. substr clamps at the body's end, so a body shorter than the expected
    // text fails instead of throwing.
    EXPECT_EQ(a.body.substr(0, std::string_view(c.body).size()), c.body);
    EXPECT_EQ(a.contentType, c.type);
    EXPECT_EQ(a.withCsp, c.csp);
  }
}

// A default-constructed store serves the embedded page. Each listed file must exist with content
// and with the type its extension implies.
TEST(AssetServing, TheEmbeddedPageIsComplete) {
  const vesk::AssetStore store;
  const struct {
    const char* path;
    const char* type;
  } files[] = {{"/index.html", "text/html"},
               {"/tokens.css", "text/css"},
               {"/components.css", "text/css"},
               {"/styles.css", "text/css"},
               {"/main.js", "text/javascript"},
               {"/vendor/markdown-it.min.js", "text/javascript"},
               {"/md-extensions.js", "text/javascript"},
               {"/extensions.css", "text/css"},
               {"/math.js", "text/javascript"},
               {"/diagrams.js", "text/javascript"},
               {"/katex/katex.css", "text/css"},
               {"/katex/fonts/KaTeX_Main-Regular.woff2", "font/woff2"}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.path);
    const auto a = store.serve(f.path);
    EXPECT_FALSE(a.body.empty());
    EXPECT_EQ(a.contentType, f.type);
  }
  EXPECT_NE(store.serve("/").body.find("<html"), std::string_view::npos);
}

// Valid %XX pairs become bytes, and multi-byte UTF-8 comes back whole. A lone "%" at the end, a
// non-hex pair like "%zz" or a truncated "%4" is kept as written.
TEST(AssetServing, PercentDecoding) {
  EXPECT_EQ(vesk::percentDecode("%E7%AC%94%E8%AE%B0"), "笔记");
  EXPECT_EQ(vesk::percentDecode("a%20b"), "a b");
  EXPECT_EQ(vesk::percentDecode("100%"), "100%");
  EXPECT_EQ(vesk::percentDecode("%zz%4"), "%zz%4");
}

// Only the first argument counts, and it counts only if it ends in ".md" in any letter case.
// ".markdown" and ".md.bak" don't qualify. A first argument that is an option yields nothing even
// when a later one is Markdown. The bare name ".md" is accepted.
TEST(StartupFile, OnlyTheFirstArgumentAndOnlyMarkdown) {
  using Args = std::vector<std::string>;
  struct Case {
    Args args;
    std::optional<std::string> expected;
  } cases[] = {
      {{}, std::nullopt},
      {{"D:\\x\\README.MD"}, "D:\\x\\README.MD"},
      {{"笔记/草稿.Md"}, "笔记/草稿.Md"},
      {{"a.md", "b.md"}, "a.md"},
      {{"a.markdown"}, std::nullopt},
      {{"a.md.bak"}, std::nullopt},
      {{"-x", "a.md"}, std::nullopt},
      {{".md"}, ".md"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vesk::startupFile(c.args), c.expected) << (c.args.empty() ? "(none)" : c.args.front());
  }
}

// Parsing stops at the first option that settles the action. "-V --bogus" is Version and never
// reaches the bad option. "-x a.md" is Error with no operands collected. "a.md -h" keeps a.md,
// because operands before the option are already gathered. "--" ends option parsing, so "-x.md"
// and "--help" become operands. "-" is an operand but not Markdown. --automation is honoured only
// as the first argument; after an operand it is an error.
TEST(CommandLine, OptionsFilesAndTheAutomationSwitch) {
  using Args = std::vector<std::string>;
  using A = vesk::CommandLine::Action;
  struct Case {
    Args args;
    A action;
    bool automation;
    Args operands;
    std::optional<std::string> startup;
  } cases[] = {
      {{}, A::Run, false, {}, std::nullopt},
      {{"a.md", "b.txt"}, A::Run, false, {"a.md", "b.txt"}, "a.md"},
      {{"--help"}, A::Help, false, {}, std::nullopt},
      {{"a.md", "-h"}, A::Help, false, {"a.md"}, "a.md"},
      {{"--version"}, A::Version, false, {}, std::nullopt},
      {{"-V", "--bogus"}, A::Version, false, {}, std::nullopt},
      {{"-x", "a.md"}, A::Error, false, {}, std::nullopt},
      {{"a.md", "--versions"}, A::Error, false, {"a.md"}, "a.md"},
      {{"--", "-x.md", "--help"}, A::Run, false, {"-x.md", "--help"}, "-x.md"},
      {{"-", "a.md"}, A::Run, false, {"-", "a.md"}, std::nullopt},
      {{"--automation", "a.md"}, A::Run, true, {"a.md"}, "a.md"},
      {{"--automation"}, A::Run, true, {}, std::nullopt},
      {{"a.md", "--automation"}, A::Error, false, {"a.md"}, "a.md"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const vesk::CommandLine line = vesk::parseCommandLine(c.args);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.automation, c.automation);
    EXPECT_EQ(line.operands, c.operands);
    EXPECT_EQ(vesk::startupFile(line.operands), c.startup);
  }
  // The error text names the option exactly and ends with a hint line.
  EXPECT_EQ(vesk::parseCommandLine(Args{"--frobnicate"}).error,
            "vesk: unknown option '--frobnicate'\nTry 'vesk --help' for more information.\n");
}

// One version feeds three places: the --version text, the page (where "v" plus the version is
// followed by a tag's "<"), and three numeric parts that, joined with dots, must equal
// VESK_VERSION exactly.
TEST(CommandLine, VersionComesFromTheProjectAndMatchesThePage) {
  EXPECT_EQ(vesk::versionText(), "Vesk " + std::string(VESK_VERSION) + "\n");
  const vesk::AssetStore store;
  // Appended, not "literal" + string: mingw's GCC 12 warns falsely (-Wrestrict) on that form.
  EXPECT_NE(store.serve("/index.html").body.find(std::string("v").append(VESK_VERSION).append("<")),
            std::string_view::npos);
  // The numbered form (the automation session's, the version resource's) says the same.
  using vesk::config::versionPart;
  EXPECT_EQ(
      std::to_string(versionPart(0)) + "." + std::to_string(versionPart(1)) + "." + std::to_string(versionPart(2)),
      VESK_VERSION);
}

// argv[0] is skipped even though this one ends in ".md". Each later Markdown argument is announced
// in order, and each replaces the pending file, so the last one, "rel/b.MD", is what take()
// returns.
TEST(HandOff, EveryMarkdownArgumentInOrderReplacesThePendingFile) {
  vesk::PendingFile pending(std::string("start.md"));
  std::vector<std::string> events;
  const std::vector<std::string> argv = {"/usr/bin/vesk.md", "C:\\notes\\a.md", "notes.txt", "rel/b.MD"};
  vesk::handOff(argv, pending, [&](const std::string& p) { events.push_back(p); });
  EXPECT_EQ(events, (std::vector<std::string>{"C:\\notes\\a.md", "rel/b.MD"}));
  EXPECT_EQ(pending.take(), "rel/b.MD");

  // No Markdown argument: nothing announced, the pending file untouched.
  vesk::PendingFile untouched(std::string("keep.md"));
  vesk::handOff(std::vector<std::string>{"/usr/bin/vesk", "notes.txt"}, untouched,
                [&](const std::string&) { ADD_FAILURE() << "no event expected"; });
  EXPECT_EQ(untouched.take(), "keep.md");
}

// A fresh DirtyFlag reads as clean, so the window closes at once. Once it is set, closing needs a
// question first.
TEST(CloseGuard, AsksOnlyWhileDirty) {
  vesk::DirtyFlag dirty;
  EXPECT_EQ(vesk::onCloseRequest(dirty), vesk::CloseAction::Close);
  dirty.store(true);
  EXPECT_EQ(vesk::onCloseRequest(dirty), vesk::CloseAction::Ask);
}

// Only the page document may call the host: not a folder picture shown on
// its own, not another path of the origin, not a look-alike origin.
TEST(PageDocument, OnlyThePageItselfIsAnswered) {
  struct Case {
    std::string_view uri;
    std::string_view origin;
    bool page;
  };
  constexpr std::string_view gtk = "vesk://app", webview2 = "https://app.vesk.invalid";
  const Case cases[] = {
      {"vesk://app/index.html", gtk, true},
      {"vesk://app/index.html#top", gtk, true},
      {"vesk://app/index.html?x=1", gtk, true},
      {"vesk://app/@folder/1/x.svg", gtk, false},
      {"vesk://app/@folder/1/index.html", gtk, false},
      {"vesk://app/", gtk, false},
      {"vesk://app", gtk, false},
      {"vesk://app/index.html/x.svg", gtk, false},
      {"vesk://apple/index.html", gtk, false},
      {"https://app.vesk.invalid/index.html", gtk, false},
      {"https://app.vesk.invalid/index.html", webview2, true},
      {"https://app.vesk.invalid/@folder/2/a%20b.svg", webview2, false},
      {"https://app.vesk.invalid.example/index.html", webview2, false},
      {"", webview2, false},
      {"https://app.vesk.invalid/index.html", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(vesk::shell::isPageDocument(c.uri, c.origin), c.page) << c.uri;
}

// Each call gets exactly one answer: the first one sent. A handler that returns without answering
// still gets an error answer. An exception thrown after an answer is dropped, and one thrown
// before any answer becomes "内部错误：" plus its message. An unknown name gets "Command <name> not
// found".
TEST(Dispatcher, EveryCallIsAnsweredExactlyOnce) {
  vesk::PendingFile pending;
  vesk::DirtyFlag dirty;
  vesk::HostContext host{pending, dirty, nullptr};
  vesk::Dispatcher d;
  std::vector<vesk::Responder> waiting;
  d.addAsync("later", [&](vesk::Args&, vesk::HostContext&, vesk::Responder r) { waiting.push_back(r); });
  d.addAsync("forgets", [](vesk::Args&, vesk::HostContext&, vesk::Responder) {});
  d.addAsync("answers_then_throws", [](vesk::Args&, vesk::HostContext&, vesk::Responder r) {
    r(vesk::Reply::of(1));
    throw std::runtime_error("late");
  });
  d.add("throws", [](vesk::Args&, vesk::HostContext&) -> vesk::Reply { throw std::runtime_error("boom"); });

  std::vector<std::string> answers;
  auto collect = [&](vesk::Reply r) { answers.push_back(r.ok ? r.value.dump() : r.error); };
  d.call("later", Json::object(), host, collect);
  EXPECT_TRUE(answers.empty());  // still waiting
  // The second answer through the same responder is ignored, so only "first" is recorded.
  waiting.front()(vesk::Reply::of("first"));
  waiting.front()(vesk::Reply::of("second"));
  // Drops the copied responders so the blocking case below starts with an empty list.
  waiting.clear();
  EXPECT_EQ(answers, std::vector<std::string>{"\"first\""});

  // Runs the four remaining cases in turn. Their answers append after "first" in this order.
  for (const char* name : {"forgets", "answers_then_throws", "throws", "nothing"})
    d.call(name, Json::object(), host, collect);
  EXPECT_EQ(answers, (std::vector<std::string>{"\"first\"", "内部错误：the command ended without an answer", "1",
                                               "内部错误：boom", "Command nothing not found"}));

  // The blocking form has no loop to wait in; a late answer goes nowhere.
  EXPECT_EQ(d.call("later", Json::object(), host).error,
            "内部错误：the command answers later, which needs the event loop");
  // Calling the responder that the blocking call left behind must do nothing, since its answer has
  // already been given.
  waiting.front()(vesk::Reply::of("too late"));
}

// Runs the real command set with no window. The pending file is preset so the startup-file command
// has something to hand over once.
class Channel : public ::testing::Test {
 protected:
  // Uses the blocking form, so each helper call returns its reply directly.
  vesk::Reply call(const std::string& name, const Json& args = Json::object()) {
    return dispatcher.call(name, args, host);
  }
  vesk::PendingFile pending{std::string("/tmp/x/a.md")};
  vesk::DirtyFlag dirty;
  vesk::HostContext host{pending, dirty, nullptr};
  const vesk::Dispatcher dispatcher = vesk::makeDispatcher();
};

TEST_F(Channel, TakeStartupFileOnceThenNull) {
  EXPECT_EQ(call("take_startup_file").value, "/tmp/x/a.md");
  // The file is handed out once. After that the answer is null, and null arguments are accepted in
  // place of an object.
  EXPECT_TRUE(call("take_startup_file", nullptr).value.is_null());  // absent arguments are fine too
}

TEST_F(Channel, ChannelErrorsHaveTheirExactTexts) {
  EXPECT_EQ(call("list_files").error, "Command list_files not found");
  // Command names are matched with their exact letter case.
  EXPECT_EQ(call("Set_Dirty", {{"dirty", true}}).error, "Command Set_Dirty not found");
  EXPECT_EQ(call("set_dirty").error,
            "invalid args `dirty` for command `set_dirty`: command set_dirty missing required key dirty");
  EXPECT_EQ(call("set_dirty", {{"dirty", "true"}}).error,
            "invalid args `dirty` for command `set_dirty`: invalid type: string, expected a boolean");
  // The first parameter that fails is the one reported.
  EXPECT_EQ(call("set_caption_color", {{"fg", "x"}}).error,
            "invalid args `bg` for command `set_caption_color`: command set_caption_color missing required key bg");
}

TEST_F(Channel, SetDirtyStoresAndARefusedCallKeepsTheFlag) {
  EXPECT_TRUE(call("set_dirty", {{"dirty", true}, {"fg", 1}}).value.is_null());  // extra keys ignored
  EXPECT_TRUE(dirty.load());
  // The integer 0 is not a boolean. The call is refused before it stores anything, so the flag
  // stays true.
  EXPECT_FALSE(call("set_dirty", {{"dirty", 0}}).ok);
  EXPECT_TRUE(dirty.load());
  call("set_dirty", {{"dirty", false}});
  EXPECT_FALSE(dirty.load());
}

// bg is accepted only as a whole JSON number from 0 to 4294967295. "1.0" and "1e3" are refused
// although their values are whole, so the check is on the number's parsed kind, not its value.
// Both 4294967296 and 2^64 are out of range. fg stays at a valid 16777215 so that only bg decides
// each case.
TEST_F(Channel, IntegersOnlyAsWholeNumbersInRange) {
  struct Case {
    const char* json;
    bool accepted;
  } cases[] = {
      {"0", true},      {"2829099", true}, {"4294967295", true}, {"4294967296", false},
      {"-1", false},    {"1.5", false},    {"1.0", false},       {"1e3", false},
      {"\"5\"", false}, {"true", false},   {"null", false},      {"18446744073709551616", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Builds the arguments from JSON text rather than Json values, so forms like "1.0", "1e3" and
    // the 2^64 literal reach the command exactly as the parser reads them.
    const Json args = Json::parse(std::string(R"({"bg": )") + c.json + R"(, "fg": 16777215})");
    const vesk::Reply r = call("set_caption_color", args);
    // Headless there is no window: an accepted value reaches the window-handle error.
    if (c.accepted) {
      // rfind with position 0 returns 0 only when the error starts with the prefix. It acts as a
      // starts-with test.
      EXPECT_EQ(r.error.rfind("拿不到窗口句柄：", 0), 0u) << r.error;
    } else {
      EXPECT_EQ(r.error.rfind("invalid args `bg` for command `set_caption_color`: ", 0), 0u) << r.error;
    }
  }
}

// http and https are allowed in any letter case but need a host. mailto and tel are allowed too.
// file, javascript and the app's own scheme are refused, as are URLs that contain a line break or
// start with a space.
TEST_F(Channel, UrlOpenerTakesOnlyWebMailAndPhoneAddresses) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.com/a?b#c", true},
      {"HTTP://EXAMPLE.COM", true},
      {"mailto:a@b.c", true},
      {"tel:+861234", true},
      {"http://", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"vesk://app/index.html", false},
      {"https://a\nb", false},
      {" https://a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(vesk::isOpenableUrl(c.url), c.allowed) << c.url;
  // The refusal quotes the URL after its fixed prefix.
  EXPECT_EQ(call(std::string(vesk::protocol::kOpenUrl), {{"url", "file:///etc/passwd"}}).error,
            "不允许打开这个地址：file:///etc/passwd");
}

// The options are checked before any dialog: directory must be a boolean, and each filter needs a
// name and an extensions array. Valid options get past the check and fail only when the dialog is
// opened, which has no window here.
TEST_F(Channel, OpenDialogValidatesItsOptions) {
  const std::string name(vesk::protocol::kOpenDialog);
  EXPECT_EQ(call(name, {{"options", {{"directory", "yes"}}}}).error,
            "invalid args `options` for command `" + name + "`: directory must be a boolean");
  EXPECT_EQ(call(name, {{"options", {{"filters", {{{"name", "Markdown"}}}}}}}).error,
            "invalid args `options` for command `" + name + "`: each filter needs a name and an array of extensions");
  const Json good = {{"options", {{"filters", {{{"name", "Markdown"}, {"extensions", {"md", "markdown"}}}}}}}};
  EXPECT_EQ(call(name, good).error.rfind("打不开对话框：", 0), 0u);
}

}  // namespace
