// The page as stored in the executable, and how a request path is served.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vesk {
class OpenFolder;
}

namespace vesk {

struct PackedAsset {
  const char* name;           // served path without the leading "/"
  const unsigned char* data;  // Brotli stream
  std::size_t size;
  std::size_t rawSize;
};

// Generated at build time by pack_assets.
extern const std::span<const PackedAsset> kPackedAssets;

struct ServedAsset {
  std::string_view body;
  std::string contentType;
  bool withCsp = false;  // send the page security policy as a header
};

class AssetStore {
 public:
  // Decompresses every asset once; a corrupt stream is a build fault and throws.
  explicit AssetStore(std::span<const PackedAsset> packed = kPackedAssets);

  const std::string* find(std::string_view name) const;

  // Answers any path; names that match nothing get the page document.
  ServedAsset serve(std::string_view requestPath) const;

 private:
  std::map<std::string, std::string, std::less<>> files_;
};

// Percent-decodes %XX escapes; malformed escapes stay as written.
std::string percentDecode(std::string_view s);

// Type by the name under which the asset was found, else sniffed from the bytes.
std::string contentTypeFor(std::string_view name, std::string_view body);

// Pictures of the open folder, under the page's own origin:
// "/@folder/<token>/<path relative to the folder, percent-encoded>".
inline constexpr std::string_view kFolderImageRoute = "/@folder/";

struct ServedImage {
  int status = 404;  // 200; 404; 500 for a picture that could not be read (text says why)
  std::string body;
  std::string contentType;
};

// Nothing when `requestPath` is not on the picture route; else the picture,
// or 404 for a stale token, a path outside the folder, a missing file or
// anything that is not a picture, or 500 with the error's text when the
// picture cannot be read (too large, no right).
std::optional<ServedImage> serveFolderImage(std::string_view requestPath, const vesk::OpenFolder& open);

// The same in two steps, so that the read can leave the main loop: which
// file of which folder is asked for (a 404 already decided when `folder` is
// empty), then the read itself, on any thread.
struct FolderImageRequest {
  std::string folder;  // canonical; empty: answer 404
  std::string path;    // relative, percent-decoded
};
std::optional<FolderImageRequest> folderImageRequest(std::string_view requestPath, const vesk::OpenFolder& open);
ServedImage readServedImage(const FolderImageRequest& request);

}  // namespace vesk
