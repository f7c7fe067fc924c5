// The window's icons: the PNGs rendered from the program's SVG at build time.
#include <string_view>

#include "shell/gtk/icons.hpp"

namespace vesk::gtk {

namespace {
constexpr IconPng kIcons[] = {
#include "window_icons.inc"
};
}  // namespace

std::span<const IconPng> windowIcons() { return kIcons; }

}  // namespace vesk::gtk
