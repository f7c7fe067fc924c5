// Glue between the dispatcher and the document service: JSON in, plain C++
// calls, JSON or one coded error out.
#include <cerrno>

#include "commands.hpp"
#include "documents/association.hpp"
#include "documents/confined.hpp"
#include "documents/manage.hpp"
#include "documents/search.hpp"
#include "documents/version.hpp"
#include "documents/walk.hpp"
#include "platform/platform.hpp"
#include "protocol.hpp"
#include "watch.hpp"

namespace vesk {

namespace {

#ifdef _WIN32
constexpr int kNotAFolder = 267;  // ERROR_DIRECTORY
#else
constexpr int kNotAFolder = ENOTDIR;
#endif

Reply listMdFiles(Args& a, const std::stop_token&) {
  const auto folder = a.str("folder");
  return a ? reply(documents::listMarkdownFiles(folder)) : a.failure();
}

Reply searchMdFiles(Args& a, const std::stop_token& stop) {
  const auto folder = a.str("folder");
  const auto query = a.str("query");
  if (!a) return a.failure();
  return reply(documents::searchMarkdownFiles(folder, query, stop), [](std::vector<documents::SearchHit> hits) {
    Json out = Json::array();
    for (auto& h : hits)
      out.push_back({{"path", std::move(h.path)}, {"line", h.line}, {"snippet", std::move(h.snippet)}});
    return out;
  });
}

Reply readMdFile(Args& a, HostContext&) {
  const auto folder = a.str("folder");
  const auto path = a.str("path");
  return a ? reply(documents::readMarkdownFile(folder, path)) : a.failure();
}

// With "expect" (a version string) the save is refused when the file changed
// since; "expect": null saves without the check. Either way the answer is
// then the new version. Without the key: exactly the plain save, answering null.
Reply writeMdFile(Args& a, HostContext& host) {
  const auto folder = a.str("folder");
  const auto path = a.str("path");
  const auto content = a.str("content");
  if (!a) return a.failure();
  const Json& args = a.object();
  const auto e = args.find("expect");
  const bool versioned = e != args.end();
  std::optional<std::string> expect;
  if (versioned && !e->is_null()) {
    expect = a.str("expect");
    if (!a) return a.failure();
  }
  return reply(documents::writeMarkdownFileExpecting(folder, path, content, expect), [&](documents::Written written) {
    if (host.watches) host.watches->ownWrite(written.target, written.version);
    return versioned ? Json(std::move(written.version)) : Json(nullptr);
  });
}

Reply mdFileVersion(Args& a, HostContext&) {
  const auto folder = a.str("folder");
  const auto path = a.str("path");
  return a ? reply(documents::markdownFileVersion(folder, path)) : a.failure();
}

Reply registerMdAssociation(Args&, HostContext&) { return reply(documents::registerMarkdownAssociation()); }

Reply createMdFile(Args& a, HostContext&) {
  const auto folder = a.str("folder");
  const auto path = a.str("path");
  return a ? reply(documents::createMarkdownFile(folder, path)) : a.failure();
}

Reply renameMdFile(Args& a, HostContext&) {
  const auto folder = a.str("folder");
  const auto from = a.str("from");
  const auto to = a.str("to");
  return a ? reply(documents::renameMarkdownFile(folder, from, to)) : a.failure();
}

Reply trashMdFile(Args& a, HostContext&) {
  const auto folder = a.str("folder");
  const auto path = a.str("path");
  return a ? reply(documents::trashMarkdownFile(folder, path)) : a.failure();
}

// The page announces the folder it opened; pictures are served from there
// only. Answers the token that the picture addresses carry.
Reply setOpenFolder(Args& a, HostContext& host) {
  const auto folder = a.str("folder");
  if (!a) return a.failure();
  auto canon = platform::canonicalPath(folder);
  if (!canon || !platform::isDirectory(*canon)) {
    host.openFolder.clear();
    return Reply::fail(ErrorCode::FolderUnopenable, canon ? platform::errorText(kNotAFolder) : canon.detail());
  }
  return Reply::of(host.openFolder.set(std::move(*canon)));
}

}  // namespace

void addDocumentCommands(Dispatcher& d) {
  d.addWorker(protocol::kListMdFiles, listMdFiles);
  // The page drops the answer of a search once it sent a newer one.
  d.addWorker(protocol::kSearchMdFiles, searchMdFiles, ErrorCode::Superseded);
  d.add(protocol::kReadMdFile, readMdFile);
  d.add(protocol::kWriteMdFile, writeMdFile);
  d.add(protocol::kMdFileVersion, mdFileVersion);
  d.add(protocol::kRegisterMdAssociation, registerMdAssociation);
  d.add(protocol::kCreateMdFile, createMdFile);
  d.add(protocol::kRenameMdFile, renameMdFile);
  d.add(protocol::kTrashMdFile, trashMdFile);
  d.add(protocol::kSetOpenFolder, setOpenFolder);
}

}  // namespace vesk
