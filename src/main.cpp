// Vesk: process entry. Takes the startup file, sets up the host state and the
// dispatcher, then hands over to the window shell.
#include <string>
#include <vector>

#include "commands.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "startup.hpp"
#include "state.hpp"

int main(int argc, char** argv) {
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
}
