// Vesk: process entry. Answers --help and --version on the terminal, takes the
// startup file, sets up the host state and the dispatcher, then hands over to
// the window shell.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "startup.hpp"
#include "state.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const vesk::CommandLine line = vesk::parseCommandLine(args);
  switch (line.action) {
    case vesk::CommandLine::Action::Help:
      std::fputs(vesk::usageText().c_str(), stdout);
      return 0;
    case vesk::CommandLine::Action::Version:
      std::fputs(vesk::versionText().c_str(), stdout);
      return 0;
    case vesk::CommandLine::Action::Error:
      std::fputs(line.error.c_str(), stderr);
      return 2;
    case vesk::CommandLine::Action::Run:
      break;
  }
  vesk::gtk::StartOptions options;
  options.automation = line.automation;
  vesk_lib::PendingFile pending(vesk::startupFile(line.operands));
  vesk_lib::DirtyFlag dirty;
  const vesk::Dispatcher dispatcher = vesk::makeDispatcher();
  return vesk::gtk::run(argc, argv, options, pending, dirty, dispatcher);
}
