// Watching and the recycle bin on Windows through the real dispatcher: the
// events a watched document and folder give, and trash_md_file.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "support.hpp"
#include "watch.hpp"

namespace vesk::test {
namespace {

// A message loop of this thread for the watches, run on demand.
class Loop {
 public:
  Loop()
      : watches_([this](const std::string& event,
                        const std::string& payload) { events_.emplace_back(event, Json::parse(payload)); },
                 [this](std::function<void()> f) {
                   std::lock_guard lock(mutex_);
                   posted_.push_back(std::move(f));
                 }) {}

  Reply call(const std::string& command, const Json& args) {
    static vesk::PendingFile pending;
    static vesk::DirtyFlag dirty;
    static const Dispatcher dispatcher = makeDispatcher();
    HostContext host{pending, dirty, nullptr, &watches_};
    return dispatcher.call(command, args, host);
  }

  // Runs the loop for `ms` milliseconds, or until `count` events came.
  const std::vector<std::pair<std::string, Json>>& run(unsigned ms, std::size_t count = SIZE_MAX) {
    const ULONGLONG end = ::GetTickCount64() + ms;
    while (::GetTickCount64() < end && events_.size() < count) {
      MSG msg;
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
      std::deque<std::function<void()>> now;
      {
        std::lock_guard lock(mutex_);
        now.swap(posted_);
      }
      for (auto& f : now) f();
      ::Sleep(5);
    }
    return events_;
  }
  // The events of one burst: waits for the first (a loaded machine may be
  // slow to tell), then a while longer for any more.
  const std::vector<std::pair<std::string, Json>>& burst() {
    run(5000, events_.size() + 1);
    return run(watch::kLongestBurstMs + 500);
  }
  void clear() { events_.clear(); }
  watch::Watches& watches() { return watches_; }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  std::vector<std::pair<std::string, Json>> events_;
  watch::Watches watches_;
};

std::string versionOf(Loop& loop, const TempDir& d, const std::string& path) {
  const Reply r = loop.call("md_file_version", {{"folder", d.str()}, {"path", path}});
  return r.ok ? r.value.get<std::string>() : "error: " + r.error;
}

TEST(WinWatch, ADocumentChangedRenamedOverAndDeletedGivesItsEvents) {
  TempDir d;
  d.write("a.md", "one");
  d.write("other.md", "x");
  Loop loop;
  const Reply started = loop.call("watch_md_file", {{"folder", d.str()}, {"path", "a.md"}});
  ASSERT_TRUE(started.ok) << started.error;
  EXPECT_EQ(started.value, versionOf(loop, d, "a.md"));

  // Vesk's own save is recognised by its version: no event.
  const Reply saved = loop.call("write_md_file", {{"folder", d.str()}, {"path", "a.md"}, {"content", "two"}});
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_TRUE(loop.run(600).empty());

  // Another file of the folder is no news either.
  d.write("other.md", "y");
  EXPECT_TRUE(loop.run(600).empty());

  const auto expectOne = [&](const char* what, const Json& version) {
    SCOPED_TRACE(what);
    const auto& events = loop.burst();
    ASSERT_EQ(events.size(), 1u);  // nothing more for the same change
    EXPECT_EQ(events[0].first, "md-file-changed");
    EXPECT_EQ(events[0].second, Json({{"path", "a.md"}, {"version", version}}));
    loop.clear();
  };
  d.write("a.md", "three");
  expectOne("written", versionOf(loop, d, "a.md"));

  // An editor that saves by renaming its new file over the document.
  d.write("a.md.tmp", "four");
  ASSERT_TRUE(::MoveFileExW((d / "a.md.tmp").c_str(), (d / "a.md").c_str(), MOVEFILE_REPLACE_EXISTING));
  expectOne("renamed over", versionOf(loop, d, "a.md"));

  ASSERT_TRUE(::DeleteFileW((d / "a.md").c_str()));
  expectOne("deleted", nullptr);

  EXPECT_EQ(answer(loop.call("watch_md_file", {{"folder", d.str()}, {"path", nullptr}})), "ok:null");
  d.write("a.md", "back");
  EXPECT_TRUE(loop.run(500).empty());
}

TEST(WinWatch, AFolderGivesOneEventPerBurstForWhatTheListingShows) {
  TempDir d;
  d.mkdir("sub");
  Loop loop;
  EXPECT_EQ(answer(loop.call("watch_folder", {{"folder", d.str()}})), "ok:true");
  const Json changed = {{"folder", d.str()}};
  loop.run(500);  // Wine sets its watches of the subfolders meanwhile

  // Many changes at once: one event.
  for (int i = 0; i < 20; ++i) d.write(std::string("n").append(std::to_string(i)).append(".md"), "x");
  const auto& events = loop.burst();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], std::make_pair(std::string("folder-changed"), changed));
  loop.clear();

  // Hidden names, other files and content changes do not touch the listing.
  d.write(".hidden/x.md", "x");
  d.write("notes.txt", "x");
  d.write("n1.md", "changed");
  EXPECT_TRUE(loop.run(600).empty());

  // A new folder, a document renamed, deleted: each its own burst.
  const std::function<void()> steps[] = {
      [&] { d.mkdir("new folder"); },
      [&] { ::MoveFileW((d / "n1.md").c_str(), (d / "renamed.md").c_str()); },
      [&] { ::DeleteFileW((d / "renamed.md").c_str()); },
  };
  for (const auto& step : steps) {
    step();
    EXPECT_EQ(loop.burst().size(), 1u);
    loop.clear();
  }

  EXPECT_EQ(answer(loop.call("watch_folder", {{"folder", nullptr}})), "ok:null");
  d.write("late.md", "x");
  EXPECT_TRUE(loop.run(500).empty());
}

TEST(WinWatch, AFolderThatCannotBeWatchedIsRefreshedOnFocus) {
  TempDir d;
  d.mkdir("gone");
  Loop loop;
  // Canonical, then removed before the watch is set.
  auto root = platform::canonicalPath(toUtf8((d / "gone").wstring()));
  ASSERT_TRUE(root) << root.detail();
  ::RemoveDirectoryW((d / "gone").c_str());
  EXPECT_FALSE(loop.watches().watchFolder(*root, "gone"));
  EXPECT_TRUE(loop.run(300).empty());
  loop.watches().windowFocused();
  const auto& events = loop.burst();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second, Json({{"folder", "gone"}}));
}

// Where Wine keeps the trash: the XDG data folder of the Unix side.
fs::path trashFiles() {
  std::wstring unix;
  wchar_t buf[4096];
  if (DWORD n = ::GetEnvironmentVariableW(L"XDG_DATA_HOME", buf, 4096); n > 0 && n < 4096) {
    unix = buf;
  } else if (DWORD m = ::GetEnvironmentVariableW(L"HOME", buf, 4096); m > 0 && m < 4096) {
    unix = std::wstring(buf) + L"/.local/share";
  }
  for (auto& c : unix) {
    if (c == L'/') c = L'\\';
  }
  return fs::path(L"Z:" + unix) / L"Trash" / L"files";
}

TEST(WinTrash, ADocumentGoesToTheRecycleBinNotAway) {
  TempDir d;
  // A name of its own: Wine's process ids repeat from run to run.
  const std::string name = "扔掉-" + std::to_string(::GetTickCount64()) + ".md";
  d.write("sub/" + name, "keep me somewhere");
  const Reply r = call("trash_md_file", {{"folder", d.str()}, {"path", "sub/" + name}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_FALSE(fs::exists(d / ("sub/" + name)));
  const fs::path trashed = trashFiles() / toWide(name);
  ASSERT_TRUE(fs::exists(trashed)) << trashed.string();
  EXPECT_EQ(slurp(trashed), "keep me somewhere");
  fs::remove(trashed);
  fs::remove(trashed.parent_path().parent_path() / L"info" / (trashed.filename().wstring() + L".trashinfo"));

  // Not a document of the folder: refused, untouched.
  d.write("x.txt", "x");
  EXPECT_FALSE(call("trash_md_file", {{"folder", d.str()}, {"path", "x.txt"}}).ok);
  EXPECT_TRUE(fs::exists(d / "x.txt"));
}

}  // namespace
}  // namespace vesk::test
