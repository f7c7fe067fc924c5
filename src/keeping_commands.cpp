// Commands that keep the user's words safe: watching the open document and
// folder for other programs' changes, and drafts of unsaved edits.
#include <chrono>
#include <cstdint>
#include <string>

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

// {folder, path, content, version}, or a long text in pieces: the same with
// `piece` (0, 1, ...) and `more` while pieces follow. The pieces gather in
// the window's host and the draft is written whole with the last one, so a
// draft on disk is never part of a text. A piece that does not follow the
// one before (another document's, a number skipped) drops what was gathered.
Reply saveDraft(Args& a, HostContext& host) {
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
  if (a.object().contains("piece")) {
    const std::uint32_t piece = a.u32("piece");
    const bool more = a.object().contains("more") && a.boolean("more");
    if (!a) return a.failure();
    auto& gathered = host.draftPieces;
    if (piece == 0) {
      gathered = HostContext::DraftPieces{d.folder, d.path, d.version, std::move(d.content), 0};
    } else if (!gathered || gathered->next != piece || gathered->folder != d.folder || gathered->path != d.path ||
               gathered->version != d.version) {
      gathered.reset();
      return Reply::fail(ErrorCode::DraftPieceMissing, std::to_string(piece));
    } else if (gathered->content.size() + d.content.size() > platform::kDocumentSizeLimit) {
      gathered.reset();
      return Reply::fail(ErrorCode::TooLarge, d.path);
    } else {
      gathered->content += d.content;
    }
    ++gathered->next;
    if (more) return Reply::of(nullptr);
    d.content = std::move(gathered->content);
    gathered.reset();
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

Reply dropDraft(Args& a, HostContext& host) {
  const auto folder = a.str("folder");
  const auto path = a.str("path");
  if (!a) return a.failure();
  // Pieces still gathering for it would write the draft again.
  if (host.draftPieces && host.draftPieces->folder == folder && host.draftPieces->path == path)
    host.draftPieces.reset();
  return reply(drafts::drop(folder, path));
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
