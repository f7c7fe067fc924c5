/*
 * Tests the command that registers this program as a Markdown handler for the user: it writes a
 * desktop entry and an icon under the XDG data home, and GLib must read that entry as a Markdown
 * launcher. Further cases skip the user entry when a packaged entry already starts this program,
 * quote unusual paths in Exec, keep partial writes when a later write fails, fall back to HOME,
 * and handle a running program whose file was replaced or removed. EnvVar scopes environment
 * changes to one test or loop pass. RunningCopy drives a spawned vesk-cmd one JSON line at a time.
 */
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include "platform/posix/xdg.hpp"
#include "support.hpp"

namespace vesk::test {
namespace {

// Sets an environment variable for one scope.
class EnvVar {
 public:
  // The old value is saved before it is overwritten, so the destructor can restore it; a variable
  // that was unset stays nullopt and is unset again.
  EnvVar(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Kept as the caller's pointer, not copied, so it must outlive the object; every caller here
  // passes a string literal.
  const char* name_;
  std::optional<std::string> old_;
};

// The command answers with this resolved executable path, so the tests compare against it.
std::string selfPath() { return fs::read_symlink("/proc/self/exe").string(); }

TEST(Association, WritesDesktopEntryAndIconForTheUser) {
  TempDir d;
  EnvVar xdg("XDG_DATA_HOME", d.str());
  const Reply r = call("register_md_association", Json::object());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, selfPath());

  const std::string entryPath = d / "applications/vesk.desktop";
  const std::string entry = slurp(entryPath);
  // The path is quoted in Exec and followed by %f, so the launcher passes one file.
  EXPECT_EQ(entry, "[Desktop Entry]\nType=Application\nName=Vesk\nComment=Markdown 工作台\nExec=\"" + selfPath() +
                       "\" %f\nIcon=vesk\nMimeType=text/markdown;\n");
  EXPECT_NE(slurp(d / "icons/hicolor/scalable/apps/vesk.svg").find("<svg"), std::string::npos);

  // GLib reads the entry as a launcher for Markdown files.
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entryPath.c_str());
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(g_app_info_supports_files(G_APP_INFO(info)));
  const char* const* types = g_app_info_get_supported_types(G_APP_INFO(info));
  ASSERT_NE(types, nullptr);
  // The supported types are exactly text/markdown: the null at index 1 ends the list.
  EXPECT_STREQ(types[0], "text/markdown");
  EXPECT_EQ(types[1], nullptr);
  g_object_unref(info);

  // A second run leaves the same files and nothing else.
  const auto apps = entries(d / "applications");
  // Registering twice is idempotent: the same answer and entry text, and the folder listing taken
  // before the call is unchanged.
  EXPECT_EQ(answer(call("register_md_association", Json::object())), "ok:" + Json(selfPath()).dump());
  EXPECT_EQ(slurp(entryPath), entry);
  EXPECT_EQ(entries(d / "applications"), apps);
  EXPECT_EQ(entries(d / "icons/hicolor/scalable/apps"), std::set<std::string>{"vesk.svg"});
  // Only a launcher is written; no default-handler choice is made for the user.
  EXPECT_FALSE(fs::exists(d / "applications/mimeapps.list"));
}

// An installed copy: the package's entry already starts this program for
// Markdown, so no second "Vesk" is added for the user.
TEST(Association, SkipsTheUserEntryWhenThePackageStartsThisProgram) {
  TempDir d;
  EnvVar home("XDG_DATA_HOME", d / "home");
  d.mkdir("bin");
  fs::create_symlink(selfPath(), d / "bin/vesk");
  EnvVar path("PATH", d / "bin");
  // When skipped, the command answers an object naming exe and the packaged entry, and it writes
  // no user entry.
  struct Case {
    std::string entry;
    bool skipped;
  };
  const std::string head = "[Desktop Entry]\nType=Application\nName=Vesk\n";
  const Case cases[] = {
      {head + "Exec=vesk %f\nMimeType=text/markdown;\n", true},  // found on PATH, through a link
      {head + "Exec=\"" + selfPath() + "\" %f\nMimeType=text/plain;text/markdown;\n", true},
      {head + "Exec=/bin/true %f\nMimeType=text/markdown;\n", false},  // another program
      {head + "Exec=vesk %f\nMimeType=text/plain;\n", false},          // not for Markdown
      {head + "Exec=vesk %f\nMimeType=text/markdown;\nHidden=true\n", false},
      {head + "Exec=missing-program %f\nMimeType=text/markdown;\n", false},
      {"not a desktop entry", false},
  };
  for (const auto& c : cases) {
    // The user data home is wiped on each pass, so an entry left by the previous case cannot pass
    // this one.
    fs::remove_all(d / "home");
    d.write("share/applications/dev.vesk.Workbench.desktop", c.entry);
    // The packaged entry must still be found in share, past a relative entry and an empty folder
    // listed before it.
    EnvVar dirs("XDG_DATA_DIRS", "relative:" + (d / "empty") + ":" + (d / "share"));
    const std::string packaged = d / "share/applications/dev.vesk.Workbench.desktop";
    const Json expected = c.skipped ? Json{{"exe", selfPath()}, {"packaged", packaged}} : Json(selfPath());
    EXPECT_EQ(answer(call("register_md_association", Json::object())), "ok:" + expected.dump()) << c.entry;
    EXPECT_EQ(fs::exists(d / "home/applications/vesk.desktop"), !c.skipped) << c.entry;
  }
}

TEST(Association, ExecQuotesEveryPathSafely) {
  // The quoted path must come back unchanged through the desktop entry
  // reader and the shell-style argument splitting it applies.
  for (const std::string exe :
       {"/opt/My Apps/vesk", "/opt/笔记 程序/vesk", "/a\"b/$HOME/`x`/back\\slash/vesk", "/tab\there/new\nline/vesk"}) {
    const std::string file = "[Desktop Entry]\nExec=" + platform::desktopExecLine(exe) + "\n";
    GKeyFile* kf = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_data(kf, file.c_str(), file.size(), G_KEY_FILE_NONE, nullptr));
    gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
    gint argc = 0;
    gchar** argv = nullptr;
    // Loading the key file undoes its escapes, and shell-style splitting undoes the quoting. An
    // argc of 2 shows the path stayed one argument.
    ASSERT_TRUE(g_shell_parse_argv(exec, &argc, &argv, nullptr)) << exec;
    ASSERT_EQ(argc, 2);
    EXPECT_EQ(std::string(argv[0]), exe);
    EXPECT_STREQ(argv[1], "%f");
    g_strfreev(argv);
    g_free(exec);
    g_key_file_free(kf);
  }
  // A literal percent sign is doubled, because desktop entries read % as a field code; "/p%d"
  // becomes "/p%%d".
  EXPECT_EQ(platform::desktopExecLine("/p%d/vesk"), "\"/p%%d/vesk\" %f");
}

TEST(Association, WriteFailureKeepsWhatWasWritten) {
  TempDir d;
  // A plain file at the applications path makes creating the entry fail with ENOTDIR (error 20).
  d.write("applications", "a file where the folder should be");
  EnvVar xdg("XDG_DATA_HOME", d.str());
  EXPECT_EQ(answer(call("register_md_association", Json::object())), "写注册表失败：Not a directory (os error 20)");
  // The icon written before the failure is kept, and it is the only file in its folder.
  EXPECT_TRUE(fs::exists(d / "icons/hicolor/scalable/apps/vesk.svg"));
  EXPECT_EQ(entries(d / "icons/hicolor/scalable/apps"), std::set<std::string>{"vesk.svg"});
}

TEST(Association, DataHomeDefaultsUnderHome) {
  TempDir d;
  EnvVar home("HOME", d.str());
  // A relative XDG_DATA_HOME is ignored, so the data home becomes HOME/.local/share.
  EnvVar xdg("XDG_DATA_HOME", "relative/is/ignored");
  ASSERT_TRUE(call("register_md_association", Json::object()).ok);
  EXPECT_TRUE(fs::exists(d / ".local/share/applications/vesk.desktop"));
}

// A copy of vesk-cmd, running, whose program file the test then changes.
class RunningCopy {
 public:
  RunningCopy(const std::string& exe, const std::string& dataHome) {
    // Only stdin and stdout are piped; stderr is inherited from the test.
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE));
    g_subprocess_launcher_setenv(launcher, "XDG_DATA_HOME", dataHome.c_str(), TRUE);
    proc_ = g_subprocess_launcher_spawn(launcher, nullptr, exe.c_str(), nullptr);
    g_object_unref(launcher);
    // The stream exists only when the spawn succeeded, and the destructor returns early otherwise,
    // so it never unrefs null.
    if (proc_) out_ = g_data_input_stream_new(g_subprocess_get_stdout_pipe(proc_));
  }
  RunningCopy(const RunningCopy&) = delete;
  RunningCopy& operator=(const RunningCopy&) = delete;
  ~RunningCopy() {
    if (!proc_) return;
    // Closing stdin ends the copy's input; the wait then blocks until the process exits.
    g_output_stream_close(g_subprocess_get_stdin_pipe(proc_), nullptr, nullptr);
    g_subprocess_wait(proc_, nullptr, nullptr);
    g_object_unref(out_);
    g_object_unref(proc_);
  }
  explicit operator bool() const { return proc_ != nullptr; }

  // One request line in, one answer line out.
  Json ask(const std::string& command) {
    const std::string line = Json{{"cmd", command}, {"args", Json::object()}}.dump() + "\n";
    g_output_stream_write_all(g_subprocess_get_stdin_pipe(proc_), line.data(), line.size(), nullptr, nullptr, nullptr);
    gsize length = 0;
    // Blocks until one full line arrives; on end of input or error it returns null, which becomes
    // a JSON null.
    gchar* answerLine = g_data_input_stream_read_line(out_, &length, nullptr, nullptr);
    if (!answerLine) return nullptr;
    // Parsed without exceptions, so an answer that is not JSON yields a discarded value instead of
    // throwing.
    Json answerJson = Json::parse(answerLine, nullptr, false);
    g_free(answerLine);
    return answerJson;
  }

 private:
  GSubprocess* proc_ = nullptr;
  GDataInputStream* out_ = nullptr;
};

TEST(Association, ProgramFileReplacedWhileRunning) {
  // What stands at the program's path when it registers, after the running
  // file was removed (an upgrade replaces it; an uninstall leaves nothing).
  enum class Then { NewProgram, Nothing, NotAProgram };
  for (const Then then : {Then::NewProgram, Then::Nothing, Then::NotAProgram}) {
    TempDir d;
    const std::string exe = d / "bin dir/vesk-cmd";
    fs::create_directories(d / "bin dir");
    fs::copy_file(VESK_CMD, exe);
    RunningCopy app(exe, d / "data");
    ASSERT_TRUE(app);
    // This first answer proves the process is running before its file is removed.
    ASSERT_EQ(app.ask("take_startup_file"), Json({{"ok", nullptr}}));  // it runs
    // The running program's file is deleted under it; what then stands at the path decides the
    // outcome below.
    fs::remove(exe);
    if (then == Then::NewProgram) fs::copy_file(VESK_CMD, exe);
    if (then == Then::NotAProgram) d.write("bin dir/vesk-cmd", "not a program");

    const Json reply = app.ask("register_md_association");
    const std::string entry = d / "data/applications/vesk.desktop";
    // Only when a new program stands at the same path does the command register that path.
    // Otherwise it fails with the message below and writes no entry.
    if (then == Then::NewProgram) {
      EXPECT_EQ(reply, Json({{"ok", exe}}));
      EXPECT_NE(slurp(entry).find("\nExec=\"" + exe + "\" %f\n"), std::string::npos) << slurp(entry);
    } else {
      EXPECT_EQ(reply, Json({{"err", "拿不到程序自身路径：运行中的程序文件已被删除，" + exe +
                                         " 处也没有可执行的程序了；请重新启动 Vesk 再登记"}}));
      EXPECT_FALSE(fs::exists(entry));
    }
  }
}

}  // namespace
}  // namespace vesk::test
