// Export and print: the save dialog that picks where a file goes, the
// standalone HTML the page builds, the engine's PDF of the page, and its
// print dialog. Files land where documents/export.hpp allows.
#include <algorithm>
#include <utility>

#include "commands.hpp"
#include "documents/export.hpp"
#include "platform/platform.hpp"
#include "protocol.hpp"

namespace vesk {

namespace {

constexpr char kNoWindow[] = "no window in this process";
// The dialog's choices the host keeps; older ones are forgotten.
constexpr std::size_t kPickedKept = 8;

using documents::ExportKind;

// {"title", "folder", "name", "filters"}, every member optional.
Result<shell::SaveDialogOptions> parseSaveOptions(const Json& j) {
  using R = Result<shell::SaveDialogOptions>;
  const auto bad = [](std::string why) { return R::fail(ErrorCode::InvalidArguments, std::move(why)); };
  shell::SaveDialogOptions out;
  if (j.is_null()) return R::ok(std::move(out));
  if (!j.is_object()) return bad("options must be an object");
  for (const auto& [key, dst] :
       {std::pair{"title", &out.title}, std::pair{"folder", &out.folder}, std::pair{"name", &out.name}}) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string()) return bad(std::string(key) + " must be a string");
    *dst = it->get<std::string>();
  }
  if (auto why = parseFileFilters(j, out.filters)) return bad(std::move(*why));
  return R::ok(std::move(out));
}

void saveDialog(Args& a, HostContext& host, const Responder& answer) {
  auto parsed = parseSaveOptions(a.any("options"));
  if (a && !parsed) a.invalid("options", parsed.detail());
  if (!a) return answer(a.failure());
  if (!host.window) return answer(Reply::fail(ErrorCode::NoDialog, kNoWindow));
  // The host context outlives the window's dialogs (they close with it).
  host.window->saveDialog(*parsed, [answer, &host](std::optional<std::string> chosen) {
    if (!chosen) return answer(Reply::of(nullptr));
    auto& picked = host.pickedTargets;
    std::erase(picked, *chosen);
    picked.push_back(*chosen);
    if (picked.size() > kPickedKept) picked.erase(picked.begin());
    answer(Reply::of(std::move(*chosen)));
  });
}

// {folder (string or null), target, replace?}: the place as the page names it.
Result<documents::ExportPlace> placeOf(Args& a, const HostContext& host) {
  using R = Result<documents::ExportPlace>;
  documents::ExportPlace place;
  const Json& args = a.object();
  if (auto f = args.find("folder"); f != args.end() && !f->is_null()) place.folder = a.str("folder");
  place.target = a.str("target");
  if (auto r = args.find("replace"); r != args.end() && !r->is_null()) place.replace = a.boolean("replace");
  if (!a) return R::fail(ErrorCode::InvalidArguments);
  const auto& picked = host.pickedTargets;
  place.picked = std::find(picked.begin(), picked.end(), place.target) != picked.end();
  return R::ok(std::move(place));
}

// {folder, target, content, replace?}: answers the path written.
Reply exportHtml(Args& a, HostContext& host) {
  auto place = placeOf(a, host);
  const auto content = a.str("content");
  if (!a) return a.failure();
  auto target = documents::exportTarget(*place, ExportKind::Html);
  if (!target) return Reply::fail(target.error());
  if (auto r = documents::writeExport(*target, content); !r) return Reply::fail(r.error());
  return Reply::of(*target);
}

// {folder, target, replace?}: the page as it stands, printed to PDF by the
// engine into a scratch file beside the target, then renamed over it.
void exportPdf(Args& a, HostContext& host, const Responder& answer) {
  auto place = placeOf(a, host);
  if (!a) return answer(a.failure());
  auto target = documents::exportTarget(*place, ExportKind::Pdf);
  if (!target) return answer(Reply::fail(target.error()));
  if (!host.window) return answer(Reply::fail(ErrorCode::NoPrinting, kNoWindow));
  std::string scratch = documents::exportScratchBeside(*target);
  host.window->printToPdf(scratch, [answer, scratch, target = *target](std::optional<std::string> error) {
    if (error) {
      (void)platform::removeFile(scratch);  // whatever the engine left of it
      return answer(Reply::fail(ErrorCode::PrintFailed, std::move(*error)));
    }
    if (auto r = documents::placeExport(scratch, target, ExportKind::Pdf); !r) return answer(Reply::fail(r.error()));
    answer(Reply::of(target));
  });
}

void printDocument(Args&, HostContext& host, const Responder& answer) {
  if (!host.window) return answer(Reply::fail(ErrorCode::NoPrinting, kNoWindow));
  host.window->print([answer](bool printed, std::optional<std::string> error) {
    if (error) return answer(Reply::fail(ErrorCode::PrintFailed, std::move(*error)));
    answer(Reply::of(printed));
  });
}

}  // namespace

void addExportCommands(Dispatcher& d) {
  d.addAsync(protocol::kSaveDialog, saveDialog);
  d.add(protocol::kExportHtml, exportHtml);
  d.addAsync(protocol::kExportPdf, exportPdf);
  d.addAsync(protocol::kPrintDocument, printDocument);
}

}  // namespace vesk
