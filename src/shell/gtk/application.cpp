// The GTK shell's entry: one instance per user session, a second launch
// handed over to it, and a hand-off even without a display.
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>

#include "config.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/shell.hpp"

namespace vesk::gtk {

namespace {

class Application {
 public:
  Application(const shell::StartOptions& options, PendingFile& pending, DirtyFlag& dirty, const Dispatcher& dispatcher)
      : options_(options), pending_(pending), dirty_(dirty), dispatcher_(dispatcher) {}

  int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size());
    // The window's class (WM_CLASS "vesk") must match StartupWMClass in the
    // desktop entry, whatever name the program was started under.
    g_set_prgname("vesk");
    // Without a display we can still hand a file to a running instance.
    if (!gtk_init_check(nullptr, nullptr)) return runWithoutDisplay(argc, argv.data());

    app_.reset(gtk_application_new(config::kAppId.data(), G_APPLICATION_HANDLES_COMMAND_LINE));
    g_signal_connect(app_.get(), "command-line", G_CALLBACK(onCommandLine), this);
    const int status = g_application_run(G_APPLICATION(app_.get()), argc, argv.data());
    window_.reset();  // before the application it belongs to
    return status;
  }

 private:
  static int runWithoutDisplay(int argc, char** argv) {
    GObjectPtr<GApplication> probe(g_application_new(config::kAppId.data(), G_APPLICATION_HANDLES_COMMAND_LINE));
    GError* raw = nullptr;
    if (g_application_register(probe.get(), nullptr, &raw) && g_application_get_is_remote(probe.get())) {
      return g_application_run(probe.get(), argc, argv);
    }
    GErrorPtr err(raw);
    std::fprintf(stderr, "Vesk 无法启动：打不开图形显示（请在桌面会话中运行）。\n");
    return 1;
  }

  static int onCommandLine(GApplication*, GApplicationCommandLine* cl, gpointer data) {
    auto* self = static_cast<Application*>(data);
    if (!g_application_command_line_get_is_remote(cl)) {
      if (!self->window_) {
        self->window_ = std::make_unique<MainWindow>(self->app_.get(), self->options_, self->pending_, self->dirty_,
                                                     self->dispatcher_);
      }
      return 0;
    }
    gint argc = 0;
    GStrvPtr argv(g_application_command_line_get_arguments(cl, &argc));
    if (self->window_) self->window_->handOff(std::vector<std::string>(argv.get(), argv.get() + argc));
    return 0;
  }

  shell::StartOptions options_;
  PendingFile& pending_;
  DirtyFlag& dirty_;
  const Dispatcher& dispatcher_;
  GObjectPtr<GtkApplication> app_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace

}  // namespace vesk::gtk

namespace vesk::shell {

std::vector<std::string> commandLine(int argc, char** argv) { return {argv, argv + argc}; }

int run(const std::vector<std::string>& argv, const StartOptions& options, PendingFile& pending, DirtyFlag& dirty,
        const Dispatcher& dispatcher) {
  gtk::Application app(options, pending, dirty, dispatcher);
  return app.run(argv);
}

}  // namespace vesk::shell
