#!/usr/bin/env bash
# trash_md_file on a drive that keeps no Recycle Bin (one Wine is told is a
# network drive): refused with the clear error, the document stays.
# Usage: no_recycle_bin.sh VESK-CMD.EXE   (WINEPREFIX set by the caller)
set -euo pipefail
: "${WINEPREFIX:?}"
share=$(mktemp -d)
trap 'rm -rf "$share"; rm -f "$WINEPREFIX/dosdevices/y:"' EXIT
printf 'keep' >"$share/a.md"
ln -sfn "$share" "$WINEPREFIX/dosdevices/y:"
wine reg add 'HKLM\Software\Wine\Drives' /v 'y:' /t REG_SZ /d network /f >/dev/null 2>&1
# Wine reads the drive types when it starts.
wineserver -k || true
wineserver -w || true

answer=$(echo '{"cmd":"trash_md_file","args":{"folder":"Y:\\","path":"a.md"}}' | wine "$1" | tr -d '\r')
want='{"err":"放不进回收站（没有可用的回收站，文件原样保留）：'
fail=0
if [[ "$answer" != "$want"*"(os error 50)\"}" ]]; then
  echo "FAIL answer: expected [$want… (os error 50)], got [$answer]"
  fail=1
fi
if [[ "$(cat "$share/a.md" 2>/dev/null)" != keep ]]; then
  echo "FAIL the document is no longer there"
  fail=1
fi
exit $fail
