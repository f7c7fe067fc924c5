#!/usr/bin/env bash
# Builds the Debian package build/vesk_<version>_amd64.deb from the install
# rules (installing what the build needs first). Usage: scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
(cd build && cpack -G DEB -C RelWithDebInfo)
version=$(sed -n 's/^project(vesk VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb="build/vesk_${version}_amd64.deb"
test -f "$deb"
echo "$deb"
