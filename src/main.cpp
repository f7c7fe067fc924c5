// Vesk: process entry. Answers --help and --version on the terminal, takes the
// startup file, sets up the host state and the dispatcher, then hands over to
// the window shell the build provides.
#include <csignal>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "commands.hpp"
#include "shell/shell.hpp"
#include "startup.hpp"
#include "state.hpp"

int main(int argc, char** argv) {
#ifdef SIGXFSZ
  // A save beyond the file size limit then fails with EFBIG and is answered,
  // instead of ending the program with the unsaved text.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  const std::vector<std::string> all = vesk::shell::commandLine(argc, argv);
  const vesk::CommandLine line = vesk::parseCommandLine(std::span(all).subspan(all.empty() ? 0 : 1));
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
  vesk::shell::StartOptions options;
  options.automation = line.automation;
  vesk::PendingFile pending(vesk::startupFile(line.operands));
  vesk::DirtyFlag dirty;
  const vesk::Dispatcher dispatcher = vesk::makeDispatcher();
  return vesk::shell::run(all, options, pending, dirty, dispatcher);
}
