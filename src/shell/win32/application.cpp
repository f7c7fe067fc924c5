// The Win32 shell's entry: one instance per user session, a second launch
// handed over to it, and the message loop.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "config.hpp"
#include "platform/win32/win32.hpp"
#include "shell/shell.hpp"
#include "shell/win32/main_window.hpp"

namespace vesk::win32 {

namespace {

using platform::win32::toUtf8;

// Hands this launch over to a running instance. False when none answers.
bool handToRunningInstance(const std::vector<std::string>& argv) {
  wchar_t cwd[MAX_PATH * 4] = L"";
  ::GetCurrentDirectoryW(MAX_PATH * 4, cwd);
  const std::string message =
      Json{{"args", argv}, {"cwd", toUtf8(cwd)}}.dump(-1, ' ', false, Json::error_handler_t::replace);
  // The first instance may still be creating its window.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (HWND running = ::FindWindowW(kWindowClass, nullptr)) {
      DWORD pid = 0;
      ::GetWindowThreadProcessId(running, &pid);
      ::AllowSetForegroundWindow(pid);
      COPYDATASTRUCT data{kHandOffTag, static_cast<DWORD>(message.size()), const_cast<char*>(message.data())};
      DWORD_PTR result = 0;
      return ::SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000,
                                   &result) &&
             result == TRUE;
    }
    ::Sleep(100);
  }
  return false;
}

// Releases the single-instance lock at exit.
struct InstanceLock {
  HANDLE mutex = nullptr;
  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock() {
    if (mutex) ::CloseHandle(mutex);
  }
};

}  // namespace

}  // namespace vesk::win32

namespace vesk::shell {

using platform::win32::toUtf8;
using platform::win32::toWide;

// The wide command line, so that names outside the ANSI code page survive.
std::vector<std::string> commandLine(int, char**) {
  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::vector<std::string> out;
  for (int i = 0; argv && i < argc; ++i) out.push_back(toUtf8(argv[i]));
  if (argv) ::LocalFree(argv);
  return out;
}

int run(const std::vector<std::string>& argv, const StartOptions&, PendingFile& pending, DirtyFlag& dirty,
        const Dispatcher& dispatcher) {
  // Single instance, keyed by the application identifier, per user session.
  win32::InstanceLock lock;
  const std::wstring lockName = L"Local\\" + toWide(config::kAppId) + L".instance";
  lock.mutex = ::CreateMutexW(nullptr, FALSE, lockName.c_str());
  if (lock.mutex && ::GetLastError() == ERROR_ALREADY_EXISTS && win32::handToRunningInstance(argv)) return 0;

  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);

  int status = 0;
  {
    win32::MainWindow window(pending, dirty, dispatcher);
    if (!window.create()) {
      status = 1;
    } else {
      window.startWebView();
    }
    if (status == 0) {
      MSG msg;
      while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
      if (window.startFailed()) status = 1;
    }
  }
  ::CoUninitialize();
  return status;
}

}  // namespace vesk::shell
