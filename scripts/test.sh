#!/usr/bin/env bash
# Builds Vesk (installing what is missing) and runs every test: the C++ suites,
# the page in Chromium, the real window under Xvfb with a D-Bus session, and
# the Windows build cross-compiled and tested under Wine.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test || exit 1

status=0
echo "== C++ (ctest)"
(cd build && ctest --output-on-failure --timeout 300 -j"$(nproc)") || status=1

echo "== Page (Chromium)"
timeout 1800 node --test --test-concurrency=1 --test-timeout=120000 tests/page/ || status=1

echo "== End to end (build/vesk under Xvfb)"
timeout 1200 dbus-run-session -- xvfb-run -a -s "-screen 0 1400x1000x24" \
  node --test --test-concurrency=1 --test-timeout=120000 tests/e2e/ || status=1

echo "== Windows build under Wine (build-win/)"
timeout 2700 scripts/build-windows.sh --test || status=1

exit $status
