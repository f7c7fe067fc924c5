/*
 * Registers the program as the current user's Markdown handler, unless an installed desktop entry
 * already starts it for Markdown. registerMarkdownAssociation finds the executable and asks
 * packagedEntryFor to search the absolute directories of XDG_DATA_DIRS for appId.desktop. An entry
 * counts only if it is not Hidden, lists text/markdown and its Exec program resolves to the same
 * real file as the executable. Only when no entry matches does it write the user's own
 * registration, with the icon. On Windows the search always answers none, so registration always
 * runs there.
 */
#include "documents/association.hpp"

#ifndef _WIN32
#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#endif

#include "documents/icon_svg.hpp"
#include "documents/text.hpp"
#include "platform/platform.hpp"

namespace vesk::documents {

#ifndef _WIN32
namespace {

// realpath with a null buffer allocates its answer, which std::free releases; a missing or
// unresolvable path gives nullopt.
std::optional<std::string> realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

// The program an entry's Exec line starts, as a real path.
std::optional<std::string> programOf(GKeyFile* entry) {
  std::unique_ptr<gchar, decltype(&g_free)> exec(
      g_key_file_get_string(entry, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr), &g_free);
  if (!exec) return std::nullopt;
  gchar** argv = nullptr;
  // The Exec line is split with shell quoting rules, and only its first word is used; a line that
  // fails to parse gives nullopt.
  if (!g_shell_parse_argv(exec.get(), nullptr, &argv, nullptr)) return std::nullopt;
  std::unique_ptr<gchar*, decltype(&g_strfreev)> args(argv, &g_strfreev);
  if (!argv[0]) return std::nullopt;
  // A bare name is looked up on PATH and then made real, so a symlinked launcher compares equal to
  // the executable's real path.
  std::unique_ptr<gchar, decltype(&g_free)> found(g_find_program_in_path(argv[0]), &g_free);
  return found ? realPath(found.get()) : std::nullopt;
}

bool opensMarkdown(GKeyFile* entry) {
  gsize n = 0;
  std::unique_ptr<gchar*, decltype(&g_strfreev)> types(
      g_key_file_get_string_list(entry, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE, &n, nullptr),
      &g_strfreev);
  // A missing MimeType key leaves types null, and the loop then ends at once with false.
  for (gsize i = 0; types && i < n; ++i) {
    if (std::string_view(types.get()[i]) == "text/markdown") return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> packagedEntryFor(const std::string& exe, std::string_view appId) {
  const auto self = realPath(exe);
  if (!self) return std::nullopt;
  // Read from the environment at each call: GLib keeps its first answer.
  const char* dirsEnv = std::getenv("XDG_DATA_DIRS");
  // With XDG_DATA_DIRS unset or empty, the defaults the XDG rules give are searched.
  const std::string dirs = dirsEnv && *dirsEnv ? dirsEnv : "/usr/local/share/:/usr/share/";
  const std::string name = std::string(appId) + ".desktop";
  std::size_t start = 0;
  // The `<=` visits the segment after the last colon; for "/a:/b", "/a" is read with start 3, then
  // "/b" ends at size 5 and start 6 stops the loop.
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    std::string dir = dirs.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir.front() != '/') continue;  // relative entries are ignored, as the XDG rules say
    if (dir.back() != '/') dir += '/';
    std::string path = std::move(dir);
    path += "applications/";
    path += name;
    std::unique_ptr<GKeyFile, decltype(&g_key_file_unref)> entry(g_key_file_new(), &g_key_file_unref);
    if (!g_key_file_load_from_file(entry.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) continue;
    if (g_key_file_get_boolean(entry.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr)) continue;
    // The first matching directory in order wins; an entry that does not match lets the search go
    // on.
    if (opensMarkdown(entry.get()) && programOf(entry.get()) == self) return path;
  }
  return std::nullopt;
}
#else
std::optional<std::string> packagedEntryFor(const std::string&, std::string_view) { return std::nullopt; }
#endif

Result<Registration> registerMarkdownAssociation(std::string_view appId) {
  using R = Result<Registration>;
  auto exe = platform::executablePath();
  if (!exe) {
    // ProgramGone is passed on as it is; any other failure becomes NoProgramPath, keeping the
    // detail.
    return R::fail(exe.code() == ErrorCode::ProgramGone ? exe.error() : Error{ErrorCode::NoProgramPath, exe.detail()});
  }
  // Only the reported path is made UTF-8, lossily; the search and registration use the raw path.
  Registration out{text::toUtf8Lossy(*exe), packagedEntryFor(*exe, appId)};
  if (out.packagedEntry) return R::ok(std::move(out));
  if (auto r = platform::registerMarkdownHandler(*exe, kIconSvg); !r) {
    return R::fail(ErrorCode::CannotRegister, r.detail());
  }
  return R::ok(std::move(out));
}

}  // namespace vesk::documents
