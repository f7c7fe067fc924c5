// Commands that keep the user's words safe: watching the open document and
// folder for other programs' changes, and drafts of unsaved edits.
#include <chrono>

#include "commands.hpp"
#include "documents/confined.hpp"
#include "documents/version.hpp"
#include "drafts.hpp"
#include "platform/platform.hpp"
#include "protocol.hpp"
#include "watch.hpp"

namespace vesk {

namespace {

#ifndef _WIN32
constexpr char kNoWatching[] = "监视不可用：no main loop in this process";
#endif

// {folder, path}; path null stops watching. Answers the document's version
// at the start of the watch, so that the page can tell a change that came
// between its read and this call.
Reply watchMdFile(Args& a, HostContext& host) {
  const auto folder = a.str("folder");
  const Json& p = a.any("path");
  if (!a) return a.failure();
#ifdef _WIN32
  (void)p, (void)host;
  return Reply::fail(std::string(kNotYetOnWindows) + "watch_md_file");
#else
  if (!host.watches) return Reply::fail(kNoWatching);
  if (p.is_null()) {
    host.watches->stopFile();
    return Reply::of(nullptr);
  }
  const auto path = a.str("path");
  if (!a) return a.failure();
  auto target = documents::confine(folder, path, documents::Access::Read);
  if (!target) return Reply::fail(target.error());
  auto version = documents::currentVersion(*target);
  if (!version) return Reply::fail(documents::kCannotRead + version.error());
  host.watches->watchFile(*target, path, *version);
  return Reply::of(std::move(*version));
#endif
}

// {folder}; null stops. Answers true while changes are seen as they happen,
// false when the system's limits leave only the refresh on focus.
Reply watchFolder(Args& a, HostContext& host) {
  const Json& f = a.any("folder");
  if (!a) return a.failure();
#ifdef _WIN32
  (void)f, (void)host;
  return Reply::fail(std::string(kNotYetOnWindows) + "watch_folder");
#else
  if (!host.watches) return Reply::fail(kNoWatching);
  if (f.is_null()) {
    host.watches->stopFolder();
    return Reply::of(nullptr);
  }
  const auto folder = a.str("folder");
  if (!a) return a.failure();
  auto root = platform::canonicalPath(folder);
  if (!root) return Reply::fail("文件夹打不开：" + root.error());
  if (!platform::isDirectory(*root)) return Reply::fail("不是文件夹：" + folder);
  return Reply::of(host.watches->watchFolder(*root, folder));
#endif
}

Reply saveDraft(Args& a, HostContext&) {
  drafts::Draft d;
  d.folder = a.str("folder");
  d.path = a.str("path");
  d.content = a.str("content");
  const Json& v = a.any("version");
  if (!a) return a.failure();
  if (!v.is_null()) {
    d.version = a.str("version");
    if (!a) return a.failure();
  }
  d.savedAt = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  if (auto r = drafts::save(d); !r) return Reply::fail("草稿存不下：" + r.error());
  return Reply::of(nullptr);
}

Reply takeDrafts(Args&, HostContext&) {
  auto all = drafts::all();
  if (!all) return Reply::fail("草稿读不了：" + all.error());
  Json out = Json::array();
  for (auto& d : *all) {
    out.push_back({{"folder", std::move(d.folder)},
                   {"path", std::move(d.path)},
                   {"content", std::move(d.content)},
                   {"version", d.version ? Json(std::move(*d.version)) : Json(nullptr)},
                   {"savedAt", d.savedAt}});
  }
  return Reply::of(std::move(out));
}

Reply dropDraft(Args& a, HostContext&) {
  const auto folder = a.str("folder");
  const auto path = a.str("path");
  if (!a) return a.failure();
  if (auto r = drafts::drop(folder, path); !r) return Reply::fail("草稿删不掉：" + r.error());
  return Reply::of(nullptr);
}

}  // namespace

void addKeepingCommands(Dispatcher& d) {
  d.add(protocol::kWatchMdFile, watchMdFile);
  d.add(protocol::kWatchFolder, watchFolder);
  d.add(protocol::kSaveDraft, saveDraft);
  d.add(protocol::kTakeDrafts, takeDrafts);
  d.add(protocol::kDropDraft, dropDraft);
}

}  // namespace vesk
