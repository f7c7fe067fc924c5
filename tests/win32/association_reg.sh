#!/usr/bin/env bash
# register_md_association from an executable under "C:\Program Files\笔记 工具",
# then the rows as Wine's own registry tool reads them back.
# Usage: association_reg.sh VESK-CMD.EXE   (WINEPREFIX set by the caller)
set -euo pipefail
: "${WINEPREFIX:?}"
dir="$WINEPREFIX/drive_c/Program Files/笔记 工具"
mkdir -p "$dir"
cp "$1" "$dir/vesk-cmd.exe"
win='C:\Program Files\笔记 工具\vesk-cmd.exe'

fail=0
expect() {  # what, expected, actual
  if [[ "$3" != *"$2"* ]]; then
    echo "FAIL $1: expected to contain [$2], got [$3]"
    fail=1
  fi
}
answer=$(echo '{"cmd":"register_md_association"}' | wine "$dir/vesk-cmd.exe" | tr -d '\r')
expect "command answer" "{\"ok\":\"${win//\\/\\\\}\"}" "$answer"

# In a Chinese locale the tool writes GBK rather than "?" for the names.
query() { LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8 wine reg query "$@" 2>&1 | iconv -f GBK -t UTF-8 | tr -d '\r'; }
expect "programmatic id" 'REG_SZ    Vesk Markdown 文档' "$(query 'HKCU\Software\Classes\vesk.md' /ve)"
expect "icon" "REG_SZ    $win,0" "$(query 'HKCU\Software\Classes\vesk.md\DefaultIcon' /ve)"
expect "open command" "REG_SZ    \"$win\" \"%1\"" "$(query 'HKCU\Software\Classes\vesk.md\shell\open\command' /ve)"
progids=$(query 'HKCU\Software\Classes\.md\OpenWithProgids' /v vesk.md)
expect "open-with list" 'vesk.md    REG_SZ' "$progids"
exit $fail
