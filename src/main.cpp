// Vesk: process entry. Answers --help and --version on the terminal, takes the
// startup file, sets up the host state and the dispatcher, then hands over to
// the window shell.
#include <cstdio>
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
  vesk::PendingFile pending(vesk::startupFile(std::span(all).subspan(all.empty() ? 0 : 1)));
  vesk::DirtyFlag dirty;
  const vesk::Dispatcher dispatcher = vesk::makeDispatcher();
  return vesk::win32::run(all, pending, dirty, dispatcher);
#else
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
  vesk::PendingFile pending(vesk::startupFile(line.operands));
  vesk::DirtyFlag dirty;
  const vesk::Dispatcher dispatcher = vesk::makeDispatcher();
  return vesk::gtk::run(argc, argv, options, pending, dirty, dispatcher);
#endif
}
