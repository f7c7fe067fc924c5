// The window's icon in several sizes, PNG bytes, smallest first.
#pragma once

#include <span>
#include <string_view>

namespace vesk::gtk {

struct IconPng {
  int size;
  std::string_view png;
};
std::span<const IconPng> windowIcons();

}  // namespace vesk::gtk
