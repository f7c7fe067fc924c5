// vesk-cmd: the real dispatcher without a window. One JSON request per line on
// stdin ({"cmd": NAME, "args": {...}}), one answer per line on stdout
// ({"ok": VALUE} or {"err": STRING}). Arguments after the program path are
// taken like the window's command line, so take_startup_file can be driven too.
// A GLib main loop runs meanwhile, so the watch commands work: their host
// events come out as lines {"event": NAME, "payload": VALUE} between answers.
// (On Windows nothing is watched yet, and lines are simply read in turn.)
#ifndef _WIN32
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "commands.hpp"
#include "startup.hpp"
#include "watch.hpp"

namespace {

struct Session {
  const vesk::Dispatcher& dispatcher;
  vesk::HostContext& host;
#ifndef _WIN32
  GMainLoop* loop;
  std::string pending;  // bytes of a line not yet complete
#endif
};

void answer(Session& s, const std::string& line) {
  if (line.empty() || line == "\r") return;
  // No workers here: every command answers before the next line is read, in order.
  std::cout << s.dispatcher.handle(line, s.host) << '\n' << std::flush;
}

#ifndef _WIN32
gboolean onStdin(gint fd, GIOCondition, gpointer data) {
  auto& s = *static_cast<Session*>(data);
  char buf[65536];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
  if (n > 0) s.pending.append(buf, static_cast<std::size_t>(n));
  std::size_t start = 0;
  for (std::size_t nl; (nl = s.pending.find('\n', start)) != std::string::npos; start = nl + 1) {
    answer(s, s.pending.substr(start, nl - start));
  }
  s.pending.erase(0, start);
  if (n > 0) return G_SOURCE_CONTINUE;
  answer(s, s.pending);  // a last line without its line feed
  g_main_loop_quit(s.loop);
  return G_SOURCE_REMOVE;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGXFSZ
  // A save beyond the file size limit then fails with EFBIG and is answered.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  vesk::PendingFile pending(vesk::startupFile(args));
  vesk::DirtyFlag dirty;
#ifdef _WIN32
  vesk::HostContext host{pending, dirty, nullptr};
  const vesk::Dispatcher dispatcher = vesk::makeDispatcher();
  Session session{dispatcher, host};
  std::string line;
  while (std::getline(std::cin, line)) answer(session, line);
#else
  vesk::watch::Watches watches([](const std::string& event, const std::string& payloadJson) {
    std::cout << R"({"event":)" << vesk::Json(event).dump() << R"(,"payload":)" << payloadJson << "}\n" << std::flush;
  });
  vesk::HostContext host{pending, dirty, nullptr, &watches};
  const vesk::Dispatcher dispatcher = vesk::makeDispatcher();

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  Session session{dispatcher, host, loop, {}};
  g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onStdin, &session);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
#endif
  return 0;
}
