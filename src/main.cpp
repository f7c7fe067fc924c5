// Vesk: process entry. Takes the startup file, sets up the host state and the
// dispatcher, then hands over to the window shell.
#include <span>
#include <string>
#include <vector>

#include "commands.hpp"
#ifdef _WIN32
#include "shell/win32/win32_shell.hpp"
#else
#include "shell/gtk/gtk_shell.hpp"
#endif
#include "startup.hpp"
#include "state.hpp"

int main(int argc, char** argv) {
#ifdef _WIN32
  // The wide command line, so that names outside the ANSI code page survive.
  (void)argc, (void)argv;
  const std::vector<std::string> all = vesk::win32::commandLine();
  vesk_lib::PendingFile pending(vesk::startupFile(std::span(all).subspan(all.empty() ? 0 : 1)));
  vesk_lib::DirtyFlag dirty;
  const vesk::Dispatcher dispatcher = vesk::makeDispatcher();
  return vesk::win32::run(all, pending, dirty, dispatcher);
#else
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  vesk::gtk::StartOptions options;
  // Test-only switch; the startup-file rule then looks at the argument after it.
  if (!args.empty() && args.front() == "--automation") {
    options.automation = true;
    args.erase(args.begin());
  }
  vesk_lib::PendingFile pending(vesk::startupFile(args));
  vesk_lib::DirtyFlag dirty;
  const vesk::Dispatcher dispatcher = vesk::makeDispatcher();
  return vesk::gtk::run(argc, argv, options, pending, dirty, dispatcher);
#endif
}
