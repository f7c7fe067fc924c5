// Versions, checked saves, watches and drafts: real files in temporary
// folders, the real dispatcher, a real GLib main loop for the watches.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>

#include "documents/version.hpp"
#include "drafts.hpp"
#include "platform/platform.hpp"
#include "support.hpp"
#include "watch.hpp"

namespace vesk::test {
namespace {

// Returns the reply as the single string `answer` makes of it, so an error reply and a success
// reply can both be compared with what `read_md_file` answers for the same arguments.
std::string version(const std::string& folder, const std::string& path) {
  return answer(call("md_file_version", {{"folder", folder}, {"path", path}}));
}
// Sends `write_md_file` with an `expect` key. A version string asks for a checked save; passing
// nullptr gives a JSON null, which the tests use for the unchecked overwrite.
Reply write(const std::string& folder, const std::string& path, const std::string& content, const Json& expect) {
  return call("write_md_file", {{"folder", folder}, {"path", path}, {"content", content}, {"expect", expect}});
}
// Gives the bare version string on success and an "error: " prefixed message otherwise, so a
// failed lookup can never equal a real version in the comparisons below.
std::string token(const std::string& folder, const std::string& path) {
  auto r = call("md_file_version", {{"folder", folder}, {"path", path}});
  return r.ok ? r.value.get<std::string>() : "error: " + r.error;
}
// Sets both access and modification time to the same whole second with zero nanoseconds, so two
// writes of equal length can be made to look alike in size and time.
void setTime(const std::string& path, long sec) {
  const timespec times[2] = {{sec, 0}, {sec, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}
// The mask 07777 keeps the permission, set-id and sticky bits and drops the file type bits. A
// failed stat gives 0, which never equals the 0700 or 0600 the draft tests expect.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// "one" and "two" are both three bytes and get the same timestamp, so the version must come from
// the content itself. A later touch that leaves the bytes alone must still change it.
TEST(Version, ChangesWithTheBytesEvenAtTheSameSizeAndTime) {
  TempDir d;
  d.write("a.md", "one");
  setTime(d / "a.md", 1700000000);
  const std::string first = token(d.str(), "a.md");
  EXPECT_EQ(token(d.str(), "a.md"), first) << "stable while nothing changes";
  // The token is also kept short, under 64 characters, since it travels in every checked save and
  // watch event.
  EXPECT_LT(first.size(), 64u);
  d.write("a.md", "two");  // same size, same time: only the content tells
  setTime(d / "a.md", 1700000000);
  const std::string second = token(d.str(), "a.md");
  EXPECT_NE(second, first);
  setTime(d / "a.md", 1700000001);  // same bytes touched: a new version too
  EXPECT_NE(token(d.str(), "a.md"), second);
}

// Each refused case must give the very same answer text as read_md_file: a missing file, a path
// climbing out with "..", a link that leaves the folder, an empty path, the gbk.md file, and a
// folder that does not exist.
TEST(Version, ConfinedAndRefusedExactlyLikeRead) {
  TempDir d;
  d.write("notes/a.md", "A");
  d.write("outside.md", "x");
  d.write("notes/gbk.md", "\xc4\xe3\xba\xc3");
  // The link itself sits inside notes, so only where it points shows that it escapes the folder.
  fs::create_symlink(d / "outside.md", d / "notes/escape.md");
  const std::string n = d / "notes";
  for (const auto& [folder, path] : std::vector<std::pair<std::string, std::string>>{{n, "missing.md"},
                                                                                     {n, "../outside.md"},
                                                                                     {n, "escape.md"},
                                                                                     {n, ""},
                                                                                     {n, "gbk.md"},
                                                                                     {d / "nowhere", "a.md"}}) {
    EXPECT_EQ(version(folder, path), answer(call("read_md_file", {{"folder", folder}, {"path", path}})))
        << folder << " + " << path;
  }
  // notes/sub does not exist, yet the answer matches a.md, so the ".." is folded away before the
  // file is looked up.
  EXPECT_EQ(version(n, "sub/../a.md"), version(n, "a.md"));
}

TEST(CheckedSave, CurrentVersionSavesAndAnswersTheNewOne) {
  TempDir d;
  d.write("a.md", "old");
  // The expected version is read just before the save, so the check passes and the write goes
  // through.
  const Reply r = write(d.str(), "a.md", "new text", token(d.str(), "a.md"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(slurp(d / "a.md"), "new text");
  // The reply is compared with a fresh token taken after the write, so a caller can use it as the
  // next `expect` without asking again.
  EXPECT_EQ(r.value, Json(token(d.str(), "a.md"))) << "the answer is the version on disk";
  // A save without the key behaves as ever: null.
  EXPECT_EQ(answer(call("write_md_file", {{"folder", d.str()}, {"path", "a.md"}, {"content", "x"}})), "ok:null");
}

// The token is taken while the file holds "mine"; a second write then makes it "theirs", so the
// checked save with the old token must refuse and leave "theirs" on disk.
TEST(CheckedSave, StaleVersionWritesNothing) {
  TempDir d;
  d.write("sub/a.md", "mine");
  const std::string seen = token(d.str(), "sub/a.md");
  d.write("sub/a.md", "theirs");
  EXPECT_EQ(answer(write(d.str(), "sub/a.md", "my edit", seen)), "文件已被别的程序修改：sub/a.md");
  EXPECT_EQ(slurp(d / "sub/a.md"), "theirs");
  // Only a.md may remain in sub, so a refused save must not leave behind any temporary file it
  // made beside the target.
  EXPECT_EQ(entries(d / "sub"), std::set<std::string>{"a.md"}) << "no temporary file left";
  // The user's answer "overwrite": expect null saves without the check.
  const Reply r = write(d.str(), "sub/a.md", "my edit", nullptr);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(slurp(d / "sub/a.md"), "my edit");
  // Even the unchecked save answers with the new version, not null, because `expect` was present
  // as a key.
  EXPECT_EQ(r.value, Json(token(d.str(), "sub/a.md")));
  // A wrong type is the channel's error, and a deleted file stays deleted.
  EXPECT_NE(answer(write(d.str(), "sub/a.md", "x", 5)).find("invalid args `expect`"), std::string::npos);
  // Once the file is removed, a checked save with an old token reports the deletion and must not
  // bring the file back.
  fs::remove(d / "sub/a.md");
  EXPECT_EQ(answer(write(d.str(), "sub/a.md", "x", seen)), "文件不存在了（可能被别的程序删掉）：sub/a.md");
  EXPECT_FALSE(fs::exists(d / "sub/a.md"));
}

// Calls replaceFileContent directly with a guard whose stillCurrent runs twice. The first look
// passes but writes new content meanwhile, standing for another program writing between the check
// and the swap. The second look sees a changed version and refuses.
TEST(CheckedSave, AWriteBetweenTheCheckAndTheSwapIsPutBack) {
  TempDir d;
  d.write("a.md", "old");
  const std::string target = d / "a.md";
  // Dereferenced without a check because a.md was written just above.
  const std::string expected = *documents::currentVersion(target);
  int looks = 0;
  platform::ReplaceGuard guard;
  guard.stillCurrent = [&](const std::string& old) {
    // The first look passes; then another program replaces the file.
    if (++looks == 1) {
      const bool ok = *documents::currentVersion(old) == expected;
      d.write("a.md", "theirs, written just in time");
      return ok;
    }
    // An empty result, as when the file is gone, is treated as no longer current.
    auto now = documents::currentVersion(old);
    return now && *now == expected;
  };
  // The replace fails and marks the guard refused, after exactly two looks. The other program's
  // text is what remains, and no temporary file is left in the folder.
  auto r = platform::replaceFileContent(target, "mine", &guard);
  EXPECT_FALSE(r);
  EXPECT_TRUE(guard.refused);
  EXPECT_EQ(looks, 2);
  EXPECT_EQ(slurp(target), "theirs, written just in time");
  EXPECT_EQ(entries(d.path()), std::set<std::string>{"a.md"});
}

// --- Watches -----------------------------------------------------------------

struct Events {
  // Holds each emitted event name with its payload parsed from the JSON text, in the order
  // emitted.
  std::vector<std::pair<std::string, Json>> got;
  // The sink captures `this`, so an Events must outlive any watcher holding it. In Host, `events`
  // is declared before `watches`, so it is built first and destroyed last.
  watch::Emit sink() {
    return [this](const std::string& e, const std::string& p) { got.emplace_back(e, Json::parse(p)); };
  }
};

// Runs the main loop for `ms`, or until `done` holds.
void pump(int ms, const std::function<bool()>& done = {}) {
  // g_get_monotonic_time counts microseconds, hence the factor 1000; the LL suffix keeps the
  // product 64-bit.
  const gint64 end = g_get_monotonic_time() + ms * 1000LL;
  while (g_get_monotonic_time() < end) {
    // `done` is checked before each iteration, so a condition that already holds returns at once.
    if (done && done()) return;
    // FALSE makes the iteration non-blocking. The 2 ms sleep keeps the loop from spinning while it
    // waits for file events.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
}

// Bundles the state a dispatcher call needs with a real watch::Watches object, so watch commands
// in these tests run on the GLib main loop. The free `call` answers watch requests as unavailable,
// as the refusal test checks.
struct Host {
  Events events;
  vesk::PendingFile pending;
  vesk::DirtyFlag dirty;
  watch::Watches watches;
  // ctx refers to `pending`, `dirty` and `watches`, so those members must be declared before it,
  // as they are.
  HostContext ctx{pending, dirty, nullptr, &watches};
  // maxFolders limits how many folders a folder watch may register; the tests lower it to reach
  // that limit.
  explicit Host(std::size_t maxFolders = watch::kMaxWatchedFolders) : watches(events.sink(), maxFolders) {}
  Reply call(const std::string& cmd, const Json& args) {
    // Built once and shared by every Host. Each call passes that host's own ctx, so watch state
    // stays per host.
    static const Dispatcher dispatcher = makeDispatcher();
    return dispatcher.call(cmd, args, ctx);
  }
};

// The start reply is the file's current version. The path is given as "./a.md" and comes back in
// events exactly as written.
TEST(FileWatch, ReportsOtherProgramsOnceAndNeverOwnSaves) {
  TempDir d;
  d.write("a.md", "start");
  Host h;
  const Reply started = h.call("watch_md_file", {{"folder", d.str()}, {"path", "./a.md"}});
  ASSERT_TRUE(started.ok) << started.error;
  EXPECT_EQ(started.value, Json(token(d.str(), "a.md")));

  // Our own save: no event.
  ASSERT_TRUE(
      h.call("write_md_file", {{"folder", d.str()}, {"path", "a.md"}, {"content", "saved"}, {"expect", started.value}})
          .ok);
  // The save passes the watch's version as `expect`; after 600 ms of pumping, no event may have
  // arrived for it.
  pump(600);
  EXPECT_TRUE(h.events.got.empty()) << h.events.got.front().second.dump();

  // A burst of outside writes: one event with the final version.
  for (int i = 0; i < 20; ++i) {
    std::ofstream(d / "a.md", std::ios::app) << i;
    g_usleep(5000);
  }
  // Waits up to 2 s for the first event, then 500 ms more so that any second event leaking from
  // the burst would be caught.
  pump(2000, [&] { return !h.events.got.empty(); });
  pump(500);
  ASSERT_EQ(h.events.got.size(), 1u);
  EXPECT_EQ(h.events.got[0].first, "md-file-changed");
  EXPECT_EQ(h.events.got[0].second, (Json{{"path", "./a.md"}, {"version", token(d.str(), "a.md")}}));

  // Replaced by rename (how many editors save): a new version.
  d.write("new.tmp", "replaced");
  fs::rename(d / "new.tmp", d / "a.md");
  pump(2000, [&] { return h.events.got.size() == 2; });
  ASSERT_EQ(h.events.got.size(), 2u);
  EXPECT_EQ(h.events.got[1].second["version"], Json(token(d.str(), "a.md")));

  // Renamed away, then deleted for good: version null, once.
  fs::rename(d / "a.md", d / "b.md");
  pump(2000, [&] { return h.events.got.size() == 3; });
  pump(300);
  ASSERT_EQ(h.events.got.size(), 3u);
  EXPECT_TRUE(h.events.got[2].second["version"].is_null());

  // Stopped: silence.
  fs::rename(d / "b.md", d / "a.md");
  ASSERT_TRUE(h.call("watch_md_file", {{"folder", d.str()}, {"path", nullptr}}).ok);
  std::ofstream(d / "a.md", std::ios::app) << "more";
  pump(600);
  EXPECT_EQ(h.events.got.size(), 3u);
}

// A watched document grown to 1 TB: told as a change, read as too large;
// nothing is read whole, so nothing runs out of memory.
TEST(FileWatch, ADocumentGrownHugeIsAChange) {
  TempDir d;
  d.write("a.md", "start");
  Host h;
  ASSERT_TRUE(h.call("watch_md_file", {{"folder", d.str()}, {"path", "a.md"}}).ok);
  // truncate grows the file to 1 << 40 bytes without writing data. The version must come without
  // reading the file whole, and the event still carries a string.
  ASSERT_EQ(::truncate((d / "a.md").c_str(), 1ll << 40), 0);
  pump(3000, [&] { return !h.events.got.empty(); });
  ASSERT_EQ(h.events.got.size(), 1u);
  EXPECT_TRUE(h.events.got[0].second["version"].is_string());
  // The same file is refused by a read with the too-large message, while its watch still works.
  EXPECT_EQ(answer(h.call("read_md_file", {{"folder", d.str()}, {"path", "a.md"}})), "文件太大：a.md");
  // Watching it from the start works too.
  EXPECT_TRUE(h.call("watch_md_file", {{"folder", d.str()}, {"path", "a.md"}}).ok);
}

TEST(FileWatch, RefusedLikeReadAndUnavailableWithoutMainLoop) {
  TempDir d;
  Host h;
  // A watch on a missing file is refused with the read's message. The free `call` has no main
  // loop, so even a stop request with a null path answers that watching is unavailable.
  EXPECT_EQ(answer(h.call("watch_md_file", {{"folder", d.str()}, {"path", "no.md"}})), "文件不存在：no.md");
  EXPECT_EQ(answer(call("watch_md_file", {{"folder", d.str()}, {"path", nullptr}})),
            "监视不可用：no main loop in this process");
}

TEST(FolderWatch, OneEventPerBurstForTreeChangesOnly) {
  TempDir d;
  d.write("a.md", "");
  d.write("deep/er/b.md", "");
  d.write(".hidden/c.md", "");
  Host h;
  // true means the whole tree fits under the folder limit and every folder is watched.
  const Reply r = h.call("watch_folder", {{"folder", d.str()}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, Json(true));
  // Waits up to 3 s when an event is expected and 800 ms when none is, then 400 ms more to catch
  // any surplus event.
  auto settle = [&](bool expected) {
    pump(expected ? 3000 : 800, [&] { return !h.events.got.empty(); });
    pump(400);
  };
  // A folder-changed event names only the watched folder, never the path that changed.
  const Json changed = {{"folder", d.str()}};

  struct Case {
    const char* what;
    std::function<void()> act;
    bool reported;
  };
  // Cases run in order and depend on each other: the burst makes the folder used by the next case,
  // and the rename makes "moved", written into later. `got` is cleared before each case, so each
  // expects exactly one event or none.
  const Case cases[] = {
      {"new file in a subfolder", [&] { d.write("deep/er/new.md", "x"); }, true},
      {"burst: a new folder with files",
       [&] {
         // Thirty files in one new folder must give a single event. The new folder must also be
         // watched, which the next case checks.
         for (int i = 0; i < 30; ++i) d.write("burst/f" + std::to_string(i) + ".md", "");
       },
       true},
      {"file in the folder made by the burst", [&] { d.write("burst/late.md", ""); }, true},
      {"renamed folder", [&] { fs::rename(d / "deep", d / "moved"); }, true},
      {"file below the moved folder", [&] { d.write("moved/er/after.md", ""); }, true},
      {"removed file", [&] { fs::remove(d / "a.md"); }, true},
      {"other files and edits",
       [&] {
         // A non-Markdown file and an edit to an existing document change no listed entry, so
         // nothing is reported.
         d.write("notes.txt", "x");
         d.write("moved/er/b.md", "edit");
       },
       false},
      {"hidden folder", [&] { d.write(".hidden/d.md", ""); }, false},
  };
  for (const auto& c : cases) {
    h.events.got.clear();
    c.act();
    settle(c.reported);
    if (c.reported) {
      ASSERT_EQ(h.events.got.size(), 1u) << c.what;
      EXPECT_EQ(h.events.got[0].first, "folder-changed");
      EXPECT_EQ(h.events.got[0].second, changed);
    } else {
      EXPECT_TRUE(h.events.got.empty()) << c.what;
    }
  }
  // With the whole tree under watch, a window focus has nothing to catch up on and must stay
  // silent.
  h.watches.windowFocused();
  pump(400);
  EXPECT_TRUE(h.events.got.empty()) << "focus adds nothing while changes are seen";
}

// Watching follows the listing: a link out of the folder is not watched, a
// web of links inside costs one watch per folder.
TEST(FolderWatch, FollowsTheListingsRule) {
  TempDir d;
  d.write("root/a.md", "");
  d.write("outside/deep/o.md", "");
  // Makes L0 to L11 under root and gives each earlier folder two links, x and y, to the next one.
  // Followed blindly, L11 would be reached 2^11 times; counted once per folder, the root and
  // twelve folders fit in 13.
  for (int i = 0; i < 12; ++i) {
    d.mkdir("root/L" + std::to_string(i));
    if (i == 0) continue;
    for (const char* name : {"x", "y"})
      fs::create_directory_symlink("../L" + std::to_string(i), d / ("root/L" + std::to_string(i - 1) + "/" + name));
  }
  // out points outside root, so it is not followed: outside changes are not reported and do not
  // count toward the 13.
  fs::create_directory_symlink(d / "outside", d / "root/out");
  Host h(13);  // the root and twelve folders: the web fits only when each folder counts once
  const Reply r = h.call("watch_folder", {{"folder", d / "root"}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, Json(true));
  d.write("outside/deep/new.md", "");
  pump(600);
  EXPECT_TRUE(h.events.got.empty()) << "a change outside is not the folder's";
  // L11 is reachable by many link paths, yet a change there must be reported once.
  d.write("root/L11/new.md", "");
  pump(3000, [&] { return !h.events.got.empty(); });
  EXPECT_EQ(h.events.got.size(), 1u);
}

// Root, a and b make three folders against a limit of two, so watch_folder answers false and no
// live event comes. windowFocused then sends one folder-changed so the listing refreshes.
TEST(FolderWatch, BeyondTheLimitRefreshesOnFocus) {
  TempDir d;
  d.write("a/x.md", "");
  d.write("b/y.md", "");
  Host h(2);  // three folders, room for two
  const Reply r = h.call("watch_folder", {{"folder", d.str()}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, Json(false));
  d.write("a/new.md", "");
  pump(600);
  EXPECT_TRUE(h.events.got.empty());
  h.watches.windowFocused();
  pump(600);
  ASSERT_EQ(h.events.got.size(), 1u);
  EXPECT_EQ(h.events.got[0].first, "folder-changed");
  // rfind with position 0 only matches at the start, so this checks that the message begins with
  // the cannot-open text.
  EXPECT_EQ(answer(h.call("watch_folder", {{"folder", d / "nope"}})).rfind("文件夹打不开：", 0), 0u);
}

// --- Drafts ------------------------------------------------------------------

class Drafts : public ::testing::Test {
 protected:
  TempDir state;
  // Drafts are kept under XDG_STATE_HOME, so pointing it at a temporary folder isolates each test.
  // TearDown unsets it so later tests do not inherit the path.
  void SetUp() override { ::setenv("XDG_STATE_HOME", state.str().c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_STATE_HOME"); }
  std::string folder() const { return state / "vesk/drafts"; }
  // Every draft in these tests belongs to the folder string "/notes"; only path, content and
  // version vary.
  static Reply save(const std::string& path, const std::string& content, const Json& version) {
    return call("save_draft", {{"folder", "/notes"}, {"path", path}, {"content", content}, {"version", version}});
  }
};

TEST_F(Drafts, RoundTripPrivatelyOneFilePerDocument) {
  // The text mixes CRLF, a tab, escaped bytes and quotes, all of which must come back unchanged.
  const std::string text = "第一行\r\n\ttabs \xef\xbb\xbf and \"quotes\"\n";
  // A second save of a.md replaces the first, so only two files exist: one per document.
  ASSERT_TRUE(save("a.md", "early", "v1").ok);
  ASSERT_TRUE(save("a.md", text, "v1").ok);
  ASSERT_TRUE(save("sub/b.md", "b", nullptr).ok);
  // The drafts folder must be 0700 and each draft file 0600.
  EXPECT_EQ(modeOf(folder()), 0700u);
  const auto files = entries(folder());
  ASSERT_EQ(files.size(), 2u);
  for (const auto& f : files) EXPECT_EQ(modeOf(folder() + "/" + f), 0600u) << f;

  const Reply taken = call("take_drafts", Json::object());
  ASSERT_TRUE(taken.ok) << taken.error;
  ASSERT_EQ(taken.value.size(), 2u);
  Json a, b;
  // take_drafts gives no fixed order, so drafts are sorted into a and b by path.
  for (const auto& dr : taken.value) (dr["path"] == "a.md" ? a : b) = dr;
  EXPECT_EQ(a["folder"], "/notes");
  EXPECT_EQ(a["content"], text);
  EXPECT_EQ(a["version"], "v1");
  EXPECT_TRUE(b["version"].is_null());
  // savedAt is an integer and must be later than the fixed bound.
  EXPECT_GT(a["savedAt"].get<std::int64_t>(), 1700000000000);

  EXPECT_EQ(answer(call("drop_draft", {{"folder", "/notes"}, {"path", "a.md"}})), "ok:null");
  EXPECT_EQ(answer(call("drop_draft", {{"folder", "/notes"}, {"path", "a.md"}})), "ok:null") << "twice is fine";
  // take_drafts does not consume drafts: after a.md is dropped, b is still returned.
  EXPECT_EQ(call("take_drafts", Json::object()).value.size(), 1u);
}

// A long text comes in pieces: nothing is on disk before the last one, and a
// piece that does not follow its predecessor writes nothing and drops the rest.
TEST_F(Drafts, PiecesAreWrittenWholeWithTheLastAndOnlyInOrder) {
  struct Piece {
    std::string path;
    std::uint32_t piece;
    bool more;
    // The version defaults to "v1"; a piece sent with another version belongs to another save.
    Json version = "v1";
  };
  const auto send = [](WindowHost& w, const Piece& p) {
    // Each piece's content is "path#n，", so the joined draft shows which pieces arrived and in
    // what order.
    return answer(w.call("save_draft", {{"folder", "/notes"},
                                        {"path", p.path},
                                        {"content", p.path + "#" + std::to_string(p.piece) + "，"},
                                        {"version", p.version},
                                        {"piece", p.piece},
                                        {"more", p.more}}));
  };
  const auto drafts = [](WindowHost& w) {
    std::vector<std::string> out;
    for (const auto& dr : w.call("take_drafts", Json::object()).value) out.push_back(dr["content"]);
    return out;
  };
  {
    WindowHost w;
    EXPECT_EQ(send(w, {"a.md", 0, true}), "ok:null");
    EXPECT_EQ(send(w, {"a.md", 1, true}), "ok:null");
    EXPECT_TRUE(drafts(w).empty()) << "nothing before the last piece";
    EXPECT_EQ(send(w, {"a.md", 2, false}), "ok:null");
    EXPECT_EQ(drafts(w), std::vector<std::string>{"a.md#0，a.md#1，a.md#2，"});
    // A new piece 0 starts over.
    EXPECT_EQ(send(w, {"a.md", 0, true}), "ok:null");
    EXPECT_EQ(send(w, {"a.md", 0, true}), "ok:null");
    EXPECT_EQ(send(w, {"a.md", 1, false}), "ok:null");
    EXPECT_EQ(drafts(w), std::vector<std::string>{"a.md#0，a.md#1，"});
    ASSERT_TRUE(w.call("drop_draft", {{"folder", "/notes"}, {"path", "a.md"}}).ok);
  }
  // Each entry is a run of pieces and the number the final refusal names. A lone piece 1 has
  // nothing before it; 2 after 0 skips one; a piece for b.md or for version v2 does not follow
  // a.md v1. In the last run, 2 fails and drops what was gathered, so 1 fails too.
  const std::vector<std::pair<std::vector<Piece>, std::string>> broken{
      {{{"a.md", 1, false}}, "1"},                                        // nothing gathered
      {{{"a.md", 0, true}, {"a.md", 2, false}}, "2"},                     // one skipped
      {{{"a.md", 0, true}, {"b.md", 1, false}}, "1"},                     // another document's
      {{{"a.md", 0, true}, {"a.md", 1, false, "v2"}}, "1"},               // another version's
      {{{"a.md", 0, true}, {"a.md", 2, true}, {"a.md", 1, false}}, "1"},  // what was gathered is gone
  };
  for (const auto& [pieces, failing] : broken) {
    // Each run starts from a fresh WindowHost; only the last reply is checked, and no draft may
    // have been written.
    WindowHost w;
    std::string last;
    for (const auto& p : pieces) last = send(w, p);
    EXPECT_EQ(last, "草稿存不下：前面的分段没有收到，接不上第 " + failing + " 段") << pieces.size();
    EXPECT_TRUE(drafts(w).empty());
  }
  // The document saved meanwhile: its draft is dropped, and so are its pieces.
  WindowHost w;
  EXPECT_EQ(send(w, {"a.md", 0, true}), "ok:null");
  // Dropping the draft between pieces also discards the pieces gathered so far, so piece 1 no
  // longer follows anything.
  ASSERT_TRUE(w.call("drop_draft", {{"folder", "/notes"}, {"path", "a.md"}}).ok);
  EXPECT_EQ(send(w, {"a.md", 1, false}), "草稿存不下：前面的分段没有收到，接不上第 1 段");
  EXPECT_TRUE(drafts(w).empty());
  // A piece number given as the string "1" fails the argument check.
  EXPECT_EQ(
      answer(w.call("save_draft",
                    {{"folder", "/notes"}, {"path", "a.md"}, {"content", "x"}, {"version", nullptr}, {"piece", "1"}}))
          .rfind("invalid args `piece`", 0),
      0u);
}

TEST_F(Drafts, BadFilesAreSkippedAndLooseModesFixed) {
  fs::create_directories(folder());
  // The folder starts at 0755; saving or taking must tighten it back to 0700.
  fs::permissions(folder(), fs::perms(0755));
  // Unparseable JSON, a draft whose folder is a number, and a leftover temporary save file are all
  // skipped, so only ok.md is returned.
  state.write("vesk/drafts/broken.draft.json", "{not json");
  state.write("vesk/drafts/wrong.draft.json", R"({"folder": 1, "path": "a.md", "content": "x"})");
  state.write("vesk/drafts/.vesk-save-abc123", "half written");
  ASSERT_TRUE(save("ok.md", "fine", "v").ok);
  const Reply taken = call("take_drafts", Json::object());
  ASSERT_TRUE(taken.ok) << taken.error;
  ASSERT_EQ(taken.value.size(), 1u);
  EXPECT_EQ(taken.value[0]["content"], "fine");
  EXPECT_EQ(modeOf(folder()), 0700u);
  // A folder that is in fact a file: a clear error, no crash.
  TempDir other;
  // Here vesk/drafts is a regular file, so both taking and saving must answer with their error
  // prefixes.
  other.write("vesk/drafts", "a file");
  ::setenv("XDG_STATE_HOME", other.str().c_str(), 1);
  EXPECT_EQ(answer(call("take_drafts", Json::object())).rfind("草稿读不了：", 0), 0u);
  EXPECT_EQ(answer(save("a.md", "x", nullptr)).rfind("草稿存不下：", 0), 0u);
}

}  // namespace
}  // namespace vesk::test
