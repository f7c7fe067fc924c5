// GTK 3 + WebKitGTK backend of the window shell.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands.hpp"
#include "state.hpp"

namespace vesk::gtk {

struct StartOptions {
  bool automation = false;  // let WebKitWebDriver drive the window (tests only)
};

// Runs the application: single instance, window, web view, event loop.
// Returns the process exit status.
int run(int argc, char** argv, const StartOptions& options, vesk::PendingFile& pending,
        vesk::DirtyFlag& dirty, const Dispatcher& dispatcher);

// The window's icon in several sizes, PNG bytes, smallest first.
struct IconPng {
  int size;
  std::string_view png;
};
std::span<const IconPng> windowIcons();

}  // namespace vesk::gtk
