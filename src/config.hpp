// Everything the host knows before it opens its window, fixed at build time.
#pragma once

#include <string_view>

namespace vesk::config {

inline constexpr std::string_view kProductName = "Vesk";
// The project's version, handed in by the build (CMake's project version).
inline constexpr std::string_view kVersion = VESK_VERSION;
// Part `index` (0 major, 1 minor, 2 patch) of kVersion, for APIs that take numbers.
constexpr unsigned versionPart(int index) {
  unsigned value = 0;
  for (char c : kVersion) {
    if (c == '.') {
      if (index-- == 0) return value;
      value = 0;
    } else {
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
  }
  return index == 0 ? value : 0;
}
inline constexpr std::string_view kDescription = "Vesk · Markdown 工作台";
inline constexpr std::string_view kAppId = "dev.vesk.Workbench";

// The page's own origin: a custom scheme served from the executable.
inline constexpr std::string_view kScheme = "vesk";
inline constexpr std::string_view kOriginHost = "app";
inline constexpr std::string_view kStartUrl = "vesk://app/index.html";

// The window "main". Sizes are the page area's, in logical pixels.
struct WindowSettings {
  std::string_view title = "Vesk";
  std::string_view content = "index.html";
  int width = 1200;
  int height = 800;
  int minWidth = 940;
  int minHeight = 620;
  bool resizable = true;
};
inline constexpr WindowSettings kMainWindow{};

// The bridge travels over a script message handler, not a URL, so connect-src
// needs nothing beyond the page's own origin.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: http: https:; connect-src 'self'; font-src 'self'";

}  // namespace vesk::config
