#!/usr/bin/env bash
# Installs what Vesk needs on Debian 12 (only what is missing), the npm
# packages from the lock file, and builds into build/. Safe to run again.
# Usage: scripts/setup.sh [--test]   (--test adds what the test suites need)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/install-lib.sh

want_tests=0
[[ "${1:-}" == "--test" ]] && want_tests=1

packages=(build-essential cmake pkg-config libwebkit2gtk-4.1-dev libgtk-3-dev libbrotli-dev libicu-dev
  nlohmann-json3-dev libgtest-dev libbenchmark-dev fonts-noto-cjk desktop-file-utils librsvg2-bin
  dpkg-dev file)
if ((want_tests)); then
  packages+=(chromium webkit2gtk-driver xvfb xauth dbus-daemon xdotool x11-utils imagemagick appstream
    ibus ibus-libpinyin ibus-gtk3 python3-gi gir1.2-gtk-3.0
    clang-format clang-tidy lintian poppler-utils fonts-droid-fallback)
fi
install_missing_packages "${packages[@]}"
install_npm_packages

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
