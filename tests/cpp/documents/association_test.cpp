#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include "platform/posix/xdg.hpp"
#include "support.hpp"

namespace vesk::test {
namespace {

// Sets an environment variable for one scope.
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string selfPath() { return fs::read_symlink("/proc/self/exe").string(); }

TEST(Association, WritesDesktopEntryAndIconForTheUser) {
  TempDir d;
  EnvVar xdg("XDG_DATA_HOME", d.str());
  const Reply r = call("register_md_association", Json::object());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, selfPath());

  const std::string entryPath = d / "applications/vesk.desktop";
  const std::string entry = slurp(entryPath);
  EXPECT_EQ(entry,
            "[Desktop Entry]\nType=Application\nName=Vesk\nComment=Markdown 工作台\nExec=\"" + selfPath() +
                "\" %f\nIcon=vesk\nMimeType=text/markdown;\n");
  EXPECT_NE(slurp(d / "icons/hicolor/scalable/apps/vesk.svg").find("<svg"), std::string::npos);

  // GLib reads the entry as a launcher for Markdown files.
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entryPath.c_str());
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(g_app_info_supports_files(G_APP_INFO(info)));
  const char* const* types = g_app_info_get_supported_types(G_APP_INFO(info));
  ASSERT_NE(types, nullptr);
  EXPECT_STREQ(types[0], "text/markdown");
  EXPECT_EQ(types[1], nullptr);
  g_object_unref(info);

  // A second run leaves the same files and nothing else.
  const auto apps = entries(d / "applications");
  EXPECT_EQ(answer(call("register_md_association", Json::object())), "ok:" + Json(selfPath()).dump());
  EXPECT_EQ(slurp(entryPath), entry);
  EXPECT_EQ(entries(d / "applications"), apps);
  EXPECT_EQ(entries(d / "icons/hicolor/scalable/apps"), std::set<std::string>{"vesk.svg"});
  EXPECT_FALSE(fs::exists(d / "applications/mimeapps.list"));
}

TEST(Association, ExecQuotesEveryPathSafely) {
  // The quoted path must come back unchanged through the desktop entry
  // reader and the shell-style argument splitting it applies.
  for (const std::string exe : {"/opt/My Apps/vesk", "/opt/笔记 程序/vesk", "/a\"b/$HOME/`x`/back\\slash/vesk",
                                "/tab\there/new\nline/vesk"}) {
    const std::string file = "[Desktop Entry]\nExec=" + platform::desktopExecLine(exe) + "\n";
    GKeyFile* kf = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_data(kf, file.c_str(), file.size(), G_KEY_FILE_NONE, nullptr));
    gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
    gint argc = 0;
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(exec, &argc, &argv, nullptr)) << exec;
    ASSERT_EQ(argc, 2);
    EXPECT_EQ(std::string(argv[0]), exe);
    EXPECT_STREQ(argv[1], "%f");
    g_strfreev(argv);
    g_free(exec);
    g_key_file_free(kf);
  }
  EXPECT_EQ(platform::desktopExecLine("/p%d/vesk"), "\"/p%%d/vesk\" %f");
}

TEST(Association, WriteFailureKeepsWhatWasWritten) {
  TempDir d;
  d.write("applications", "a file where the folder should be");
  EnvVar xdg("XDG_DATA_HOME", d.str());
  EXPECT_EQ(answer(call("register_md_association", Json::object())), "写注册表失败：Not a directory (os error 20)");
  EXPECT_TRUE(fs::exists(d / "icons/hicolor/scalable/apps/vesk.svg"));
  EXPECT_EQ(entries(d / "icons/hicolor/scalable/apps"), std::set<std::string>{"vesk.svg"});
}

TEST(Association, DataHomeDefaultsUnderHome) {
  TempDir d;
  EnvVar home("HOME", d.str());
  EnvVar xdg("XDG_DATA_HOME", "relative/is/ignored");
  ASSERT_TRUE(call("register_md_association", Json::object()).ok);
  EXPECT_TRUE(fs::exists(d / ".local/share/applications/vesk.desktop"));
}

}  // namespace
}  // namespace vesk::test
