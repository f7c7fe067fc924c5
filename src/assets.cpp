/*
 * Serves the page's assets, which are stored in the executable as Brotli streams, and pictures
 * from the open folder. AssetStore decompresses every packed asset once when it is built, into a
 * map keyed by name. serve then decodes the request path, tries a short list of candidate names
 * and types the match with contentTypeFor, which goes by the name or else sniffs the bytes. A
 * picture request is split into folderImageRequest, which resolves the token to a folder through
 * OpenFolder, and readServedImage, which reads the file and turns failures into 404 or 500;
 * serveFolderImage chains the two.
 */
#include "assets.hpp"

#include "documents/manage.hpp"
#include "errors.hpp"
#include "state.hpp"

#include <brotli/decode.h>
#ifdef _WIN32
#include <windows.h>
#include <urlmon.h>
#else
#include <gio/gio.h>
#endif

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace vesk {

namespace {

std::string decompress(const PackedAsset& a) {
  // The buffer is sized to the recorded raw size. The decoder writes the produced length back into
  // outSize, and anything short of success with exactly rawSize bytes counts as corrupt.
  std::string out(a.rawSize, '\0');
  std::size_t outSize = out.size();
  const auto rc = BrotliDecoderDecompress(a.size, a.data, &outSize, reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || outSize != a.rawSize) {
    throw std::runtime_error(std::string("corrupt embedded asset ") + a.name);
  }
  return out;
}

// Returns false when the suffix is longer than the string, so no out-of-range substr happens.
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Returns -1 for any non-hex character, which percentDecode treats as a malformed escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

AssetStore::AssetStore(std::span<const PackedAsset> packed) {
  // emplace keeps the first asset if two share a name; a corrupt stream throws out of the
  // constructor.
  for (const auto& a : packed) files_.emplace(a.name, decompress(a));
}

const std::string* AssetStore::find(std::string_view name) const {
  auto it = files_.find(name);
  // The pointer aims into files_ and stays valid as long as the store does; serve hands out views
  // of these strings.
  return it == files_.end() ? nullptr : &it->second;
}

std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape needs two more characters after the '%', and both must be hex. So "%41" becomes
    // "A", while "%4" at the end or "%zz" is copied as written. Decoded bytes are not checked as
    // UTF-8.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hexValue(s[i + 1]);
      const int lo = hexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::string contentTypeFor(std::string_view name, std::string_view body) {
  // Name-based types come first, and the suffix match is case-sensitive.
  if (endsWith(name, ".html")) return "text/html";
  if (endsWith(name, ".css")) return "text/css";
  if (endsWith(name, ".js")) return "text/javascript";
  if (endsWith(name, ".svg")) return "image/svg+xml";
  if (endsWith(name, ".woff2")) return "font/woff2";
#ifdef _WIN32
  // The system's own content sniffer.
  wchar_t* found = nullptr;
  std::string mime = "application/octet-stream";
  // Only the first 4096 bytes are given to the sniffer.
  if (SUCCEEDED(::FindMimeFromData(nullptr, nullptr, const_cast<char*>(body.data()),
                                   static_cast<DWORD>(std::min<std::size_t>(body.size(), 4096)), nullptr, FMFD_DEFAULT,
                                   &found, 0)) &&
      found) {
    mime.clear();
    // Each wide character is narrowed one by one.
    for (const wchar_t* c = found; *c; ++c) mime += static_cast<char>(*c);  // MIME types are ASCII
    ::CoTaskMemFree(found);
  }
  // The sniffer still answers with the old Internet Explorer names.
  if (mime == "image/x-png") return "image/png";
  if (mime == "image/pjpeg") return "image/jpeg";
  return mime;
#else
  gboolean uncertain = FALSE;
  std::unique_ptr<gchar, decltype(&g_free)> type(
      g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(body.data()), body.size(), &uncertain), g_free);
  // With no file name, the guess comes from the bytes alone. The guessed content type is then
  // turned into a MIME type, and octet-stream is the answer when either step yields null.
  std::unique_ptr<gchar, decltype(&g_free)> mime(type ? g_content_type_get_mime_type(type.get()) : nullptr, g_free);
  return mime ? std::string(mime.get()) : "application/octet-stream";
#endif
}

ServedAsset AssetStore::serve(std::string_view requestPath) const {
  std::string_view p = requestPath;
  // One trailing slash is dropped before decoding. For example, "/docs/" becomes "/docs" and then
  // "docs", so the candidates are "docs", "docs.html", "docs/index.html" and "index.html".
  if (!p.empty() && p.back() == '/') p.remove_suffix(1);
  std::string path = percentDecode(p);
  // A bare "/" is empty after the trailing slash is removed and maps to index.html; only one
  // leading slash is erased.
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  // The final "index.html" makes any unknown name answer with the page document, and withCsp is
  // set whenever the matched name ends in ".html".
  const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
  for (const auto& name : candidates) {
    if (const std::string* body = find(name)) {
      // The body is a view into files_, not a copy.
      return {*body, contentTypeFor(name, *body), endsWith(name, ".html")};
    }
  }
  // Only reachable with an empty table (a broken build): serve nothing, typed.
  return {{}, "text/html", true};
}

std::optional<FolderImageRequest> folderImageRequest(std::string_view requestPath, const vesk::OpenFolder& open) {
  // Off the route the answer is nullopt; from here on a request is always returned, and an empty
  // folder in it means 404.
  if (!requestPath.starts_with(kFolderImageRoute)) return std::nullopt;
  FolderImageRequest out;
  std::string_view rest = requestPath.substr(kFolderImageRoute.size());
  const auto slash = rest.find('/');
  // Without a slash after the token there is no path, so the folder stays empty and the answer is
  // 404.
  if (slash == std::string_view::npos) return out;
  // The token is the text before the first slash and is not decoded. Only the path after it is
  // percent-decoded, so "%2F" inside the path becomes a separator.
  const auto folder = open.folderFor(rest.substr(0, slash));
  if (!folder) return out;
  out.folder = *folder;
  out.path = percentDecode(rest.substr(slash + 1));
  return out;
}

ServedImage readServedImage(const FolderImageRequest& request) {
  ServedImage out;
  if (request.folder.empty()) return out;
  auto image = documents::readFolderImage(request.folder, request.path);
  if (!image) {
    // These codes keep the default status of 404 with an empty body; every other error is turned
    // into a 500.
    switch (image.code()) {
      case ErrorCode::NotAPicture:
      case ErrorCode::NotFound:
      case ErrorCode::Gone:
      case ErrorCode::ReadOutsideFolder:
      case ErrorCode::NotAFile:
        return out;
      default:
        // Said, not hidden behind a 404: the page shows why a picture stays away.
        out.status = 500;
        out.body = errors::message(image.error());
        out.contentType = "text/plain; charset=utf-8";
        return out;
    }
  }
  // On success the picture's bytes are moved into the response rather than copied.
  out.status = 200;
  out.body = std::move(image->bytes);
  out.contentType = std::string(image->type);
  return out;
}

std::optional<ServedImage> serveFolderImage(std::string_view requestPath, const vesk::OpenFolder& open) {
  auto request = folderImageRequest(requestPath, open);
  if (!request) return std::nullopt;
  return readServedImage(*request);
}

}  // namespace vesk
