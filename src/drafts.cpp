/*
 * Keeps each document's unsaved text as one small JSON file in the user's private drafts folder.
 * The file is named by a hash of the folder and path, so saving again replaces that document's
 * earlier draft and dropping finds it by the same name. The write and read paths first make sure
 * the folder exists. The public save, all and drop calls forward to private helpers and swap their
 * errors for one draft-specific code each. Reading parses every file with the draft suffix, skips
 * any that fail, and orders the rest by savedAt.
 */
#include "drafts.hpp"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <glib.h>
#endif

#include <algorithm>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "platform/platform.hpp"

namespace vesk::drafts {

namespace {

constexpr std::string_view kSuffix = ".draft.json";

Result<std::string> preparedFolder() {
  auto dir = draftsFolder();
  if (!dir) return dir;
  if (auto r = platform::ensurePrivateFolder(*dir); !r) return Result<std::string>::fail(r.error());
  return dir;
}

// Parsing without exceptions turns broken JSON into a discarded value, which is not an object and
// so gives nullopt. A missing version stays empty, and a savedAt that is not an integer stays 0,
// which sorts such a draft first.
std::optional<Draft> parse(const std::string& text) {
  const auto j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return std::nullopt;
  auto str = [&](const char* key) -> const nlohmann::json* {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? &*it : nullptr;
  };
  const auto* folder = str("folder");
  const auto* path = str("path");
  const auto* content = str("content");
  if (!folder || !path || !content) return std::nullopt;
  Draft d;
  d.folder = folder->get<std::string>();
  d.path = path->get<std::string>();
  d.content = content->get<std::string>();
  if (const auto* v = str("version")) d.version = v->get<std::string>();
  if (auto it = j.find("savedAt"); it != j.end() && it->is_number_integer()) d.savedAt = it->get<std::int64_t>();
  return d;
}

// The first 32 hex digits of the SHA-256 of `key`.
std::string shortSha256(const std::string& key) {
#ifdef _WIN32
  unsigned char digest[32] = {};
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  const bool done = BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
                    BCRYPT_SUCCESS(::BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0)) &&
                    BCRYPT_SUCCESS(::BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(key.data())),
                                                    static_cast<ULONG>(key.size()), 0)) &&
                    BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest, sizeof digest, 0));
  if (hash) ::BCryptDestroyHash(hash);
  if (alg) ::BCryptCloseAlgorithmProvider(alg, 0);
  // The system's own provider does not fail on SHA-256; should it, the
  // name is still stable (all zeros would merge drafts, so say so loudly).
  if (!done) throw std::runtime_error("SHA-256 is not available");
  // Each of the first 16 digest bytes gives two digits, high nibble first: byte 0xa7 becomes "a7",
  // so the name is 32 hex characters long.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < 16; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
#else
  // GLib answers all 64 hex digits; keeping the first 32 matches the Windows branch.
  gchar* sum = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(key.data()), key.size());
  std::string name(sum, 32);
  g_free(sum);
  return name;
#endif
}

}  // namespace

Result<std::string> draftsFolder() {
  auto home = platform::stateHome();
  if (!home) return home;
#ifdef _WIN32
  return Result<std::string>::ok(*home + "\\Vesk\\drafts");
#else
  return Result<std::string>::ok(*home + "/vesk/drafts");
#endif
}

std::string fileNameFor(const std::string& folder, const std::string& path) {
  // The NUL keeps ("a", "b/c") and ("a/b", "c") apart.
  std::string key = folder;
  key.push_back('\0');
  key += path;
  return shortSha256(key) + std::string(kSuffix);
}

namespace {

Result<void> write(const Draft& draft) {
  auto dir = preparedFolder();
  if (!dir) return Result<void>::fail(dir.error());
  // An absent version is written as JSON null, which parse reads back as no version.
  nlohmann::ordered_json j = {{"folder", draft.folder},
                              {"path", draft.path},
                              {"content", draft.content},
                              {"version", draft.version ? nlohmann::ordered_json(*draft.version) : nullptr},
                              {"savedAt", draft.savedAt}};
  // The replace handler turns invalid UTF-8 in the content into U+FFFD instead of throwing, so odd
  // bytes still leave a draft on disk.
  const std::string text = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  // Mode 0600 leaves the file readable and writable by its owner only.
  return platform::writeFileAtomically(*dir + "/" + fileNameFor(draft.folder, draft.path), text, 0600);
}

Result<std::vector<Draft>> readAll() {
  using R = Result<std::vector<Draft>>;
  // The prepared folder is created when missing, so the first read on a new account lists nothing
  // instead of failing.
  auto dir = preparedFolder();
  if (!dir) return R::fail(dir.error());
  auto names = platform::folderEntries(*dir);
  if (!names) return R::fail(names.error());
  std::vector<Draft> out;
  for (const auto& name : *names) {
    // Temporary files of an interrupted write start with a dot.
    if (name.front() == '.' || !name.ends_with(kSuffix)) continue;
    std::string text;
    // An unreadable file is skipped rather than failing the whole list.
    if (!platform::readFile(*dir + "/" + name, text)) continue;
    if (auto d = parse(text)) out.push_back(std::move(*d));
  }
  // The stable sort keeps folder-listing order among drafts with the same savedAt.
  std::stable_sort(out.begin(), out.end(), [](const Draft& a, const Draft& b) { return a.savedAt < b.savedAt; });
  return R::ok(std::move(out));
}

Result<void> remove(const std::string& folder, const std::string& path) {
  // Only the folder's path is needed here, so nothing is created just to remove a file.
  auto dir = draftsFolder();
  if (!dir) return Result<void>::fail(dir.error());
  return platform::removeFile(*dir + "/" + fileNameFor(folder, path));
}

}  // namespace

// Each public call keeps the helper's result and replaces a failure's code with its own, for
// example DraftNotSaved for a write that failed.
Result<void> save(const Draft& draft) { return recoded(write(draft), ErrorCode::DraftNotSaved); }

Result<std::vector<Draft>> all() { return recoded(readAll(), ErrorCode::DraftsUnreadable); }

Result<void> drop(const std::string& folder, const std::string& path) {
  return recoded(remove(folder, path), ErrorCode::DraftNotDropped);
}

Result<void> dropDiscarded(const DirtyFlag& dirty) {
  const auto doc = dirty.document();
  // Nothing is dropped unless the page marked edits unsaved and a document is known; both cases
  // answer success.
  if (!dirty.load() || !doc) return Result<void>::ok();
  return drop(doc->folder, doc->path);
}

}  // namespace vesk::drafts
