// Pictures pasted or dropped into a document: written into `assets/` beside
// it, confined like saves, never over an existing file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace vesk::documents {

// Larger pictures are refused.
inline constexpr std::size_t kMaxPictureBytes = std::size_t{50} * 1024 * 1024;

// The picture type that `bytes` begin like: "png", "jpeg", "gif", "webp",
// "avif", "bmp" or "svg"; empty for anything else.
std::string_view pictureKind(std::string_view bytes);

// The same for a file name's ending ("jpg" counts as "jpeg"); empty for
// anything else.
std::string_view pictureKindOfName(std::string_view name);

// Standard base64 (padding optional); nothing when `text` is not base64.
std::optional<std::string> decodeBase64(std::string_view text);

// save_picture with the picture's bytes: `bytes` become the new file `name`
// in `assets/` beside the document `doc` (made when missing); a taken name
// gets "-1", "-2" … before its ending. The picture's path relative to the
// document's folder, with "/".
Result<std::string> savePicture(const std::string& folder, const std::string& doc, const std::string& name,
                                std::string_view bytes);

// save_picture with a dropped file: a picture already inside the folder is
// not copied, its path relative to the document's folder is the answer;
// any other is copied like savePicture does, under `name`.
Result<std::string> placeDroppedPicture(const std::string& folder, const std::string& doc, const std::string& name,
                                        const std::string& source);

// A file dropped on the page from another program, as the web view names
// it: its canonical path when `path` is an absolute local path (on Windows
// a drive's, not a share's or a device's, and the file itself lies on a
// drive) of an existing regular file, links followed; nothing otherwise.
std::optional<std::string> droppedFilePath(const std::string& path);

}  // namespace vesk::documents
