#!/usr/bin/env bash
# Builds Vesk (installing what is missing) and runs every test: the C++ suites,
# clang-format and clang-tidy,
# the page in Chromium, the real window under Xvfb with a D-Bus session, and
# the Debian package, and the Windows build cross-compiled and tested under Wine.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test || exit 1

status=0
echo "== C++ (ctest)"
(cd build && ctest --output-on-failure --timeout 300 -j"$(nproc)") || status=1

echo "== C++ under AddressSanitizer + UndefinedBehaviorSanitizer (build-asan)"
# The document service, dispatcher and vesk-cmd; the window needs no second build.
if cmake -S . -B build-asan -DVESK_SANITIZE=ON -DVESK_WITH_GTK=OFF -DVESK_BUILD_BENCH=OFF \
     -DCMAKE_BUILD_TYPE=Debug >/dev/null && cmake --build build-asan -j"$(nproc)"; then
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure --timeout 300 -j"$(nproc)") || status=1
else
  echo "the sanitizer build failed"; status=1
fi

echo "== C++ format and static checks (clang-format, clang-tidy)"
timeout 1800 scripts/lint.sh || status=1

echo "== Page imports (no circles)"
node scripts/check-imports.mjs || status=1

echo "== Page (Chromium)"
timeout 2400 node --test --test-concurrency=1 --test-timeout=300000 tests/page/ || status=1

echo "== End to end (build/vesk under Xvfb)"
timeout 2400 dbus-run-session -- xvfb-run -a -s "-screen 0 1400x1000x24" \
  node --test --test-concurrency=1 --test-timeout=300000 tests/e2e/ || status=1

echo "== Package (build the .deb, check it, start the unpacked program under Xvfb)"
if scripts/package.sh >/dev/null; then
  timeout 900 dbus-run-session -- xvfb-run -a -s "-screen 0 1400x1000x24" tests/package/check.sh || status=1
else
  echo "scripts/package.sh failed"
  status=1
fi

echo "== Windows build under Wine (build-win/)"
timeout 2700 scripts/build-windows.sh --test || status=1

exit $status
