#!/usr/bin/env bash
# Installs what Vesk needs on Debian 12 (only what is missing), the npm
# packages from the lock file, and builds into build/. Safe to run again.
# Usage: scripts/setup.sh [--test]   (--test adds what the test suites need)
set -euo pipefail
cd "$(dirname "$0")/.."

want_tests=0
[[ "${1:-}" == "--test" ]] && want_tests=1

packages=(build-essential cmake pkg-config libwebkit2gtk-4.1-dev libgtk-3-dev libbrotli-dev libicu-dev
  nlohmann-json3-dev libgtest-dev libbenchmark-dev fonts-noto-cjk desktop-file-utils librsvg2-bin
  dpkg-dev file)
if ((want_tests)); then
  packages+=(chromium webkit2gtk-driver xvfb xauth dbus-daemon xdotool x11-utils imagemagick appstream)
fi
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

# npm packages exactly as locked; skipped when node_modules already matches the lock.
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
