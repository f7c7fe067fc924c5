// Glue between the dispatcher and the document service: JSON in, plain C++
// calls, JSON or one error string out.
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
  if (!a) return a.failure();
  auto paths = documents::listMarkdownFiles(folder);
  if (!paths) return Reply::fail(paths.error());
  return Reply::of(Json(std::move(*paths)));
}

Reply searchMdFiles(Args& a, const std::stop_token& stop) {
  const auto folder = a.str("folder");
  const auto query = a.str("query");
  if (!a) return a.failure();
  auto hits = documents::searchMarkdownFiles(folder, query, stop);
  if (!hits) return Reply::fail(hits.error());
  Json out = Json::array();
  for (auto& h : *hits) {
    Json hit = Json::object();
    hit["path"] = std::move(h.path);
    hit["line"] = h.line;
    hit["snippet"] = std::move(h.snippet);
    out.push_back(std::move(hit));
  }
  return Reply::of(std::move(out));
}

Reply readMdFile(Args& a, HostContext&) {
  const auto folder = a.str("folder");
  const auto path = a.str("path");
  if (!a) return a.failure();
  auto text = documents::readMarkdownFile(folder, path);
  if (!text) return Reply::fail(text.error());
  return Reply::of(std::move(*text));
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
  auto written = documents::writeMarkdownFileExpecting(folder, path, content, expect);
  if (!written) return Reply::fail(written.error());
#ifdef _WIN32
  (void)host;  // nothing is watched there yet
#else
  if (host.watches) host.watches->ownWrite(written->target, written->version);
#endif
  return Reply::of(versioned ? Json(written->version) : Json(nullptr));
}

Reply mdFileVersion(Args& a, HostContext&) {
  const auto folder = a.str("folder");
  const auto path = a.str("path");
  if (!a) return a.failure();
  auto version = documents::markdownFileVersion(folder, path);
  if (!version) return Reply::fail(version.error());
  return Reply::of(std::move(*version));
}

Reply registerMdAssociation(Args&, HostContext&) {
  auto exe = documents::registerMarkdownAssociation();
  if (!exe) return Reply::fail(exe.error());
  return Reply::of(std::move(*exe));
}

Reply createMdFile(Args& a, HostContext&) {
  const auto folder = a.str("folder");
  const auto path = a.str("path");
  if (!a) return a.failure();
  auto made = documents::createMarkdownFile(folder, path);
  if (!made) return Reply::fail(made.error());
  return Reply::of(std::move(*made));
}

Reply renameMdFile(Args& a, HostContext&) {
  const auto folder = a.str("folder");
  const auto from = a.str("from");
  const auto to = a.str("to");
  if (!a) return a.failure();
  auto moved = documents::renameMarkdownFile(folder, from, to);
  if (!moved) return Reply::fail(moved.error());
  return Reply::of(std::move(*moved));
}

Reply trashMdFile(Args& a, HostContext&) {
  const auto folder = a.str("folder");
  const auto path = a.str("path");
  if (!a) return a.failure();
#ifdef _WIN32
  return Reply::fail(std::string(kNotYetOnWindows) + "trash_md_file");
#else
  if (auto r = documents::trashMarkdownFile(folder, path); !r) return Reply::fail(r.error());
  return Reply::of(nullptr);
#endif
}

// The page announces the folder it opened; pictures are served from there
// only. Answers the token that the picture addresses carry.
Reply setOpenFolder(Args& a, HostContext& host) {
  const auto folder = a.str("folder");
  if (!a) return a.failure();
  auto canon = platform::canonicalPath(folder);
  if (!canon || !platform::isDirectory(*canon)) {
    host.openFolder.clear();
    return Reply::fail("文件夹打不开：" + (canon ? platform::errorText(kNotAFolder) : canon.error()));
  }
  return Reply::of(host.openFolder.set(std::move(*canon)));
}

}  // namespace

void addDocumentCommands(Dispatcher& d) {
  d.addWorker(protocol::kListMdFiles, listMdFiles);
  // The page drops the answer of a search once it sent a newer one.
  d.addWorker(protocol::kSearchMdFiles, searchMdFiles, protocol::kSearchReplaced);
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
