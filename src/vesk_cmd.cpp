// vesk-cmd: the real dispatcher without a window. One JSON request per line on
// stdin ({"cmd": NAME, "args": {...}}), one answer per line on stdout
// ({"ok": VALUE} or {"err": STRING}). Arguments after the program path are
// taken like the window's command line, so take_startup_file can be driven too.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "commands.hpp"
#include "startup.hpp"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  vesk_lib::PendingFile pending(vesk::startupFile(args));
  vesk_lib::DirtyFlag dirty;
  vesk::HostContext host{pending, dirty, nullptr};
  const vesk::Dispatcher dispatcher = vesk::makeDispatcher();

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty() || line == "\r") continue;
    vesk::Json answer;
    const vesk::Json request = vesk::Json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (request.is_discarded() || !request.is_object()) {
      answer = {{"err", "request is not a JSON object"}};
    } else if (auto cmd = request.find("cmd"); cmd == request.end() || !cmd->is_string()) {
      answer = {{"err", "request has no \"cmd\" string"}};
    } else {
      auto a = request.find("args");
      const vesk::Json noArgs = vesk::Json::object();
      const vesk::Reply reply = dispatcher.call(cmd->get<std::string>(), a == request.end() ? noArgs : *a, host);
      answer = reply.ok ? vesk::Json{{"ok", reply.value}} : vesk::Json{{"err", reply.error}};
    }
    // Replace invalid UTF-8 rather than fail: every request gets its line.
    std::cout << answer.dump(-1, ' ', false, vesk::Json::error_handler_t::replace) << '\n' << std::flush;
  }
  return 0;
}
