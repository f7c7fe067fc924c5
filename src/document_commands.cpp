// Glue between the dispatcher and the document service: JSON in, plain C++
// calls, JSON or one coded error out.
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <optional>

#include "commands.hpp"
#include "config.hpp"
#include "documents/association.hpp"
#include "documents/confined.hpp"
#include "documents/links.hpp"
#include "documents/manage.hpp"
#include "documents/pictures.hpp"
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

// With "withSkipped": true the answer is an object that also names the
// folders left out (unreadable); without it, the plain array as before.
bool withSkipped(Args& a) {
  const Json& args = a.object();
  const auto v = args.find("withSkipped");
  return v != args.end() && !v->is_null() && a.boolean("withSkipped");
}

Reply listMdFiles(Args& a, const std::stop_token& stop) {
  const auto folder = a.str("folder");
  const bool report = withSkipped(a);
  if (!a) return a.failure();
  return reply(documents::listMarkdownFolder(folder, stop), [&](documents::Listing listing) {
    if (!report) return Json(std::move(listing.paths));
    return Json{{"paths", std::move(listing.paths)}, {"skipped", std::move(listing.skipped)}};
  });
}

Json hitJson(documents::SearchHit& h) {
  return {{"path", std::move(h.path)}, {"line", h.line}, {"snippet", std::move(h.snippet)}};
}

Json hitsJson(std::vector<documents::SearchHit>& hits) {
  Json out = Json::array();
  for (auto& h : hits) out.push_back(hitJson(h));
  return out;
}

// Hits are told at most this often after the first batch: each event costs
// the page a redraw of its list.
constexpr auto kHitsEventPause = std::chrono::milliseconds(50);

// The same option: {hits, skipped, tooLarge}, the last the documents not
// searched for their size. With "stream": N the hits also go to the page as
// they become certain, in search-hits events {stream: N, names, contents},
// before the answer (which still holds every hit).
Reply searchMdFiles(Args& a, const std::stop_token& stop, const Dispatcher::Emit& emit) {
  const auto folder = a.str("folder");
  const auto query = a.str("query");
  const bool report = withSkipped(a);
  const Json& args = a.object();
  const auto s = args.find("stream");
  const bool streamed = s != args.end() && !s->is_null();
  const std::uint32_t stream = streamed ? a.u32("stream") : 0;
  if (!a) return a.failure();
  std::vector<documents::SearchHit> names, contents;  // not told yet
  std::optional<std::chrono::steady_clock::time_point> told;
  documents::OnHits onHits;
  if (streamed) {
    onHits = [&](std::vector<documents::SearchHit> moreNames, std::vector<documents::SearchHit> moreContents) {
      std::move(moreNames.begin(), moreNames.end(), std::back_inserter(names));
      std::move(moreContents.begin(), moreContents.end(), std::back_inserter(contents));
      const auto now = std::chrono::steady_clock::now();
      if (told && now - *told < kHitsEventPause) return;
      told = now;
      emit(protocol::kSearchHitsEvent,
           Json{{"stream", stream}, {"names", hitsJson(names)}, {"contents", hitsJson(contents)}});
      names.clear();
      contents.clear();
    };
  }
  return reply(documents::searchMarkdownFolder(folder, query, stop, onHits), [&](documents::Search found) {
    Json hits = hitsJson(found.hits);
    if (!report) return hits;
    return Json{
        {"hits", std::move(hits)}, {"skipped", std::move(found.skipped)}, {"tooLarge", std::move(found.tooLarge)}};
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

// Answers the executable's path; when the installed package's entry already
// starts this program, {exe, packaged: that entry} and nothing is written.
Reply registerMdAssociation(Args&, HostContext&) {
  return reply(documents::registerMarkdownAssociation(config::kAppId), [](documents::Registration r) {
    if (!r.packagedEntry) return Json(std::move(r.exe));
    return Json{{"exe", std::move(r.exe)}, {"packaged", std::move(*r.packagedEntry)}};
  });
}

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

// A pasted picture comes as base64 "data"; a dropped file as its "source"
// path. Runs on the workers: a large picture is decoded and flushed to the
// disk away from the window's loop.
Reply savePicture(Args& a, const std::stop_token&) {
  const auto folder = a.str("folder");
  const auto doc = a.str("doc");
  const auto name = a.str("name");
  if (!a) return a.failure();
  if (a.object().contains("source")) {
    const auto source = a.str("source");
    return a ? reply(documents::placeDroppedPicture(folder, doc, name, source)) : a.failure();
  }
  const auto data = a.str("data");
  if (!a) return a.failure();
  // Refused before decoding: base64 takes four characters for three bytes.
  if (data.size() / 4 * 3 > documents::kMaxPictureBytes + 3) return Reply::fail(ErrorCode::PictureTooLarge, name);
  auto bytes = documents::decodeBase64(data);
  if (!bytes) return Reply::fail(ErrorCode::PictureDataBad);
  return reply(documents::savePicture(folder, doc, name, *bytes));
}

// The paths of the files the page posted with this call (dropped File
// objects, named by WebView2), in their order: each a local file's path or
// null. Nothing the page writes in the arguments counts.
Reply droppedFilePaths(Args&, HostContext& host) {
  Json out = Json::array();
  for (const auto& file : host.postedFiles) {
    auto path = file ? documents::droppedFilePath(*file) : std::nullopt;
    out.push_back(path ? Json(std::move(*path)) : Json(nullptr));
  }
  return Reply::of(std::move(out));
}

// The rename or move that happened, from "from" to "to" in "folder".
Result<documents::Move> movedArgs(Args& a, std::string& folder) {
  folder = a.str("folder");
  const auto from = a.str("from");
  const auto to = a.str("to");
  if (!a) return Result<documents::Move>::fail(ErrorCode::InvalidArguments);
  return documents::movedInFolder(folder, from, to);
}

Json linkedJson(std::vector<documents::LinkedDocument> docs) {
  Json out = Json::array();
  for (auto& d : docs)
    out.push_back({{"path", std::move(d.path)}, {"version", std::move(d.version)}, {"links", d.links}});
  return out;
}

// After a rename or move: the documents whose links it broke, with their
// versions and how many links each. Reads the whole folder, on the workers.
Reply findMdLinks(Args& a, const std::stop_token& stop) {
  std::string folder;
  auto move = movedArgs(a, folder);
  if (!a) return a.failure();
  if (!move) return Reply::fail(move.error());
  return reply(documents::findMovedLinks(folder, *move, stop), linkedJson);
}

// Rewrites the links of "documents" ([{path, version}], as find_md_links
// answered), each through the safe save and only while its version holds.
Reply updateMdLinks(Args& a, const std::stop_token& stop) {
  std::string folder;
  auto move = movedArgs(a, folder);
  const Json& list = a.any("documents");
  std::vector<documents::LinkedDocument> docs;
  if (a && !list.is_array()) a.invalid("documents", "expected an array of {path, version}");
  for (const Json& d : list.is_array() ? list : Json::array()) {
    const auto p = d.is_object() ? d.find("path") : d.end();
    const auto v = d.is_object() ? d.find("version") : d.end();
    if (!d.is_object() || p == d.end() || v == d.end() || !p->is_string() || !v->is_string()) {
      a.invalid("documents", "expected an array of {path, version}");
      break;
    }
    docs.push_back({p->get<std::string>(), v->get<std::string>(), 0});
  }
  if (!a) return a.failure();
  if (!move) return Reply::fail(move.error());
  documents::Relinked done = documents::updateMovedLinks(folder, *move, docs, stop);
  Json failed = Json::array();
  for (auto& f : done.failed) failed.push_back({{"path", std::move(f.path)}, {"error", errors::message(f.error)}});
  return Reply::of(
      {{"updated", linkedJson(std::move(done.updated))}, {"changed", std::move(done.changed)}, {"failed", failed}});
}

// The edits that mend the links of "text", the document at "path" as the
// editor holds it, after the move: [{from, to, insert}] in the editor's
// UTF-16 positions. Reads no document.
Reply relinkMdText(Args& a, HostContext&) {
  std::string folder;
  auto move = movedArgs(a, folder);
  const auto path = a.str("path");
  const auto text = a.str("text");
  if (!a) return a.failure();
  if (!move) return Reply::fail(move.error());
  Json out = Json::array();
  for (auto& e : documents::inUtf16(text, documents::relinkEdits(text, path, *move)))
    out.push_back({{"from", e.begin}, {"to", e.end}, {"insert", std::move(e.text)}});
  return Reply::of(std::move(out));
}

}  // namespace

std::optional<Error> beyondOpenFolder(std::string_view command, const Json& args, const HostContext& host) {
  using namespace protocol;
  static constexpr std::array kFolderCommands = {kListMdFiles,   kSearchMdFiles, kReadMdFile,   kWriteMdFile,
                                                 kMdFileVersion, kCreateMdFile,  kRenameMdFile, kTrashMdFile,
                                                 kWatchMdFile,   kWatchFolder,   kSavePicture,  kFindMdLinks,
                                                 kUpdateMdLinks, kRelinkMdText,  kExportHtml,   kExportPdf};
  if (std::find(kFolderCommands.begin(), kFolderCommands.end(), command) == kFolderCommands.end()) return std::nullopt;
  if (!args.is_object()) return std::nullopt;
  const auto f = args.find("folder");
  // No folder, or not a string: the command's own argument check answers
  // (a null folder stops a watch).
  if (f == args.end() || !f->is_string()) return std::nullopt;
  const std::string& folder = f->get_ref<const std::string&>();
  const auto open = host.openFolder.folder();
  const auto canon = platform::canonicalPath(folder);
  if (!open || !canon || !platform::isWithin(*canon, *open)) return Error{ErrorCode::NotTheOpenFolder, folder};
  if (command != kWriteMdFile) return std::nullopt;
  // Only Markdown is written: the name asked for and the file it reaches.
  const auto p = args.find("path");
  if (p == args.end() || !p->is_string()) return std::nullopt;
  const std::string& path = p->get_ref<const std::string&>();
  if (!documents::isMarkdownName(path)) return Error{ErrorCode::NotMarkdown, path};
  auto target = documents::confine(folder, path, documents::Access::Write);
  if (target && !documents::isMarkdownName(*target)) return Error{ErrorCode::NotMarkdown, path};
  return std::nullopt;
}

void addDocumentCommands(Dispatcher& d) {
  d.addWorker(protocol::kListMdFiles, listMdFiles);
  // The page drops the answer of a search once it sent a newer one.
  d.addEmittingWorker(protocol::kSearchMdFiles, searchMdFiles, ErrorCode::Superseded);
  d.add(protocol::kReadMdFile, readMdFile);
  d.add(protocol::kWriteMdFile, writeMdFile);
  d.add(protocol::kMdFileVersion, mdFileVersion);
  d.add(protocol::kRegisterMdAssociation, registerMdAssociation);
  d.add(protocol::kCreateMdFile, createMdFile);
  d.add(protocol::kRenameMdFile, renameMdFile);
  d.add(protocol::kTrashMdFile, trashMdFile);
  d.add(protocol::kSetOpenFolder, setOpenFolder);
  d.addWorker(protocol::kSavePicture, savePicture);
  d.add(protocol::kDroppedFilePaths, droppedFilePaths);
  d.addWorker(protocol::kFindMdLinks, findMdLinks);
  d.addWorker(protocol::kUpdateMdLinks, updateMdLinks);
  d.add(protocol::kRelinkMdText, relinkMdText);
}

}  // namespace vesk
