// GTK 3 + WebKitGTK backend of the window shell.
#pragma once

#include <optional>
#include <string>

#include "commands.hpp"
#include "state.hpp"

namespace vesk::gtk {

struct StartOptions {
  bool automation = false;  // let WebKitWebDriver drive the window (tests only)
};

// Runs the application: single instance, window, web view, event loop.
// Returns the process exit status.
int run(int argc, char** argv, const StartOptions& options, vesk_lib::PendingFile& pending,
        vesk_lib::DirtyFlag& dirty, const Dispatcher& dispatcher);

// The built-in 16 x 16 RGBA window icon.
struct IconImage {
  int size;
  const unsigned char* rgba;
};
IconImage windowIcon();

}  // namespace vesk::gtk
