#!/usr/bin/env bash
# Cross-builds the Windows program with mingw-w64 into build-win/ (vesk.exe,
# vesk-cmd.exe, WebView2Loader.dll, vesk-windows.zip), installing what is
# missing first. Safe to run again.
# Usage: scripts/build-windows.sh [--test]   (--test runs the Windows tests under Wine)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/install-lib.sh
root=$PWD
out=$root/build-win
deps=$out/deps

want_tests=0
[[ "${1:-}" == "--test" ]] && want_tests=1

# --- Tools from Debian ------------------------------------------------------
packages=(cmake pkg-config g++ g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev libbrotli-dev libicu-dev nlohmann-json3-dev googletest dpkg-dev zip)
if ((want_tests)); then
  packages+=(wine wine64 xvfb xauth xdotool imagemagick fonts-noto-cjk)
fi
install_missing_packages "${packages[@]}"
if ! command -v dotnet >/dev/null; then
  echo "build-windows: the .NET SDK (dotnet) is needed to restore the WebView2 SDK from NuGet" >&2
  exit 1
fi

install_npm_packages
mkdir -p "$deps"

# --- WebView2 SDK from NuGet (pinned in windows/webview2.csproj) -------------
webview2_version=$(sed -n 's/.*Microsoft.Web.WebView2" Version="\([^"]*\)".*/\1/p' windows/webview2.csproj)
webview2_sdk=$deps/nuget/microsoft.web.webview2/$webview2_version
if [[ ! -f $webview2_sdk/build/native/include/WebView2.h ]]; then
  mkdir -p "$deps/webview2-restore"
  cp windows/webview2.csproj "$deps/webview2-restore/"
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$deps/webview2-restore/webview2.csproj" --packages "$deps/nuget"
fi

# --- Brotli from Debian's source package --------------------------------------
brotli_src=$(ls -d "$deps"/brotli-src/brotli-*/ 2>/dev/null | head -n1 || true)
if [[ -z $brotli_src ]]; then
  # A private apt set-up that knows only bookworm's source index, so the
  # machine's own apt configuration stays untouched.
  apt_dir=$deps/apt
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$deps/brotli-src"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    >"$apt_dir/sources.list"
  apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o APT::Sandbox::User=root -qq)
  apt-get "${apt_opts[@]}" update
  (cd "$deps/brotli-src" && apt-get "${apt_opts[@]}" source brotli)
  brotli_src=$(ls -d "$deps"/brotli-src/brotli-*/ | head -n1)
fi

# --- nlohmann-json: expose only its own headers -------------------------------
mkdir -p "$deps/json-include"
ln -sfn /usr/include/nlohmann "$deps/json-include/nlohmann"

# --- Tools that run on this machine during the build ---------------------------
host=$out/host
mkdir -p "$host"
build_host_tool() {  # name source libs...
  local name=$1 src=$2
  shift 2
  if [[ ! -x $host/$name || $src -nt $host/$name ]]; then
    g++ -std=c++20 -O2 -Wall -Wextra -o "$host/$name" "$src" "$@"
  fi
}
build_host_tool pack_assets tools/pack_assets.cpp $(pkg-config --cflags --libs libbrotlienc)
build_host_tool gen_unicode_tables tools/gen_unicode_tables.cpp $(pkg-config --cflags --libs icu-uc)
build_host_tool make_icon tools/make_icon.cpp

# --- The cross build ----------------------------------------------------------
cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DVESK_HOST_TOOLS="$host" -DVESK_BROTLI_SOURCE="${brotli_src%/}" -DVESK_WEBVIEW2_SDK="$webview2_sdk" \
  -DVESK_JSON_INCLUDE="$deps/json-include" >/dev/null
cmake --build "$out" -j2

if ((want_tests)); then
  export WINEPREFIX=$out/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    echo "Preparing the Wine prefix"
    wineboot --init >/dev/null 2>&1 || true
    # Wine's own dialog font has no Chinese; draw the messages with Noto CJK.
    for font in Tahoma "MS Shell Dlg" "MS Shell Dlg 2"; do
      wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /t REG_SZ /d 'Noto Sans CJK SC' /f >/dev/null 2>&1
    done
    wineserver -w
  fi
  status=0
  (cd "$out" && ctest --output-on-failure --timeout 300) || status=1
  wineserver -k 2>/dev/null || true
  exit $status
fi
