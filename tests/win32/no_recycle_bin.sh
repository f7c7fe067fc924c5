#!/usr/bin/env bash
# trash_md_file on a drive that keeps no Recycle Bin (one Wine is told is a
# network drive): refused with the clear error, the document stays.
# Usage: no_recycle_bin.sh VESK-CMD.EXE   (WINEPREFIX set by the caller)
set -uo pipefail
: "${WINEPREFIX:?}"
share=$(mktemp -d)
# Wine is left as it was found: no drive Y:, no server running (a later test
# that opens a window must start its own, on its display).
trap 'rm -rf "$share"; rm -f "$WINEPREFIX/dosdevices/y:"; timeout 60 wineserver -w || wineserver -k' EXIT
printf 'keep' >"$share/a.md"
ln -sfn "$share" "$WINEPREFIX/dosdevices/y:"
if ! out=$(wine reg add 'HKLM\Software\Wine\Drives' /v 'y:' /t REG_SZ /d network /f 2>&1); then
  echo "FAIL reg add: $out"
  exit 1
fi
# Wine reads the drive types when it starts. Let the server leave on its own:
# "wineserver -k" sends SIGKILL soon after SIGINT, and on a busy machine that
# can come before the registry is written, so the drive would stay local.
# Only a process left running by an earlier test is killed, after a minute.
if ! timeout 60 wineserver -w; then
  wineserver -k || true
  wineserver -w || true
fi
if ! grep -q '^"y:"="network"' "$WINEPREFIX/system.reg"; then
  echo "FAIL the drive type did not reach the registry"
  exit 1
fi

errors=$(mktemp)
answer=$(echo '{"cmd":"trash_md_file","args":{"folder":"Y:\\","path":"a.md"}}' | wine "$1" 2>"$errors" | tr -d '\r')
status=$?
want='{"err":"放不进回收站（没有可用的回收站，文件原样保留）：'
fail=0
if ((status != 0)); then
  echo "FAIL vesk-cmd ended with status $status; it printed: $(cat "$errors")"
  fail=1
fi
rm -f "$errors"
if [[ "$answer" != "$want"*"(os error 50)\"}" ]]; then
  echo "FAIL answer: expected [$want… (os error 50)], got [$answer]"
  fail=1
fi
if [[ "$(cat "$share/a.md" 2>/dev/null)" != keep ]]; then
  echo "FAIL the document is no longer there"
  fail=1
fi
exit $fail
