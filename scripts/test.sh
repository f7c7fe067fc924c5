#!/usr/bin/env bash
# Builds Vesk (installing what is missing) and runs every test: the C++ suites,
# the page in Chromium, and the real window under Xvfb with a D-Bus session.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test || exit 1

status=0
echo "== C++ (ctest)"
(cd build && ctest --output-on-failure -j"$(nproc)") || status=1

echo "== Page (Chromium)"
node --test --test-concurrency=1 tests/page/ || status=1

echo "== End to end (build/vesk under Xvfb)"
dbus-run-session -- xvfb-run -a -s "-screen 0 1400x1000x24" \
  node --test --test-concurrency=1 tests/e2e/ || status=1

exit $status
