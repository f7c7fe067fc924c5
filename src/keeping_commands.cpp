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

// {folder, path}; path null stops watching. Answers the document's version
// at the start of the watch, so that the page can tell a change that came
// between its read and this call.
Reply watchMdFile(Args& a, HostContext& host) {
  const auto folder = a.str("folder");
  const Json& p = a.any("path");
  if (!a) return a.failure();
  if (!host.watches) return Reply::fail(ErrorCode::NoMainLoop);
  if (p.is_null()) {
    host.watches->stopFile();
    return Reply::of(nullptr);
  }
  const auto path = a.str("path");
  if (!a) return a.failure();
  auto target = documents::confine(folder, path, documents::Access::Read);
  if (!target) return Reply::fail(target.error());
  auto version = documents::currentVersion(*target);
  if (!version) return Reply::fail(documents::fileError(version.error(), path, ErrorCode::CannotRead));
  host.watches->watchFile(*target, path, *version);
  return Reply::of(std::move(*version));
}

// {folder}; null stops. Answers true while changes are seen as they happen,
// false when the system's limits leave only the refresh on focus.
Reply watchFolder(Args& a, HostContext& host) {
  const Json& f = a.any("folder");
  if (!a) return a.failure();
  if (!host.watches) return Reply::fail(ErrorCode::NoMainLoop);
  if (f.is_null()) {
    host.watches->stopFolder();
    return Reply::of(nullptr);
  }
  const auto folder = a.str("folder");
  if (!a) return a.failure();
  auto root = platform::canonicalPath(folder);
  if (!root) return Reply::fail(ErrorCode::FolderUnopenable, root.detail());
  if (!platform::isDirectory(*root)) return Reply::fail(ErrorCode::NotAFolder, folder);
  return Reply::of(host.watches->watchFolder(*root, folder, host.workers));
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
  d.savedAt = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
  return reply(drafts::save(d));
}

Reply takeDrafts(Args&, HostContext&) {
  return reply(drafts::all(), [](std::vector<drafts::Draft> all) {
    Json out = Json::array();
    for (auto& d : all) {
      out.push_back({{"folder", std::move(d.folder)},
                     {"path", std::move(d.path)},
                     {"content", std::move(d.content)},
                     {"version", d.version ? Json(std::move(*d.version)) : Json(nullptr)},
                     {"savedAt", d.savedAt}});
      // The document's version now (null: gone), told here because a
      // window's host answers file commands for the open folder only.
      auto now = documents::markdownFileVersion(out.back()["folder"].get<std::string>(),
                                                out.back()["path"].get<std::string>());
      out.back()["current"] = now ? Json(std::move(*now)) : Json(nullptr);
    }
    return out;
  });
}

Reply dropDraft(Args& a, HostContext&) {
  const auto folder = a.str("folder");
  const auto path = a.str("path");
  return a ? reply(drafts::drop(folder, path)) : a.failure();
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
