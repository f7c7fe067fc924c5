#!/usr/bin/env bash
# vesk.exe under Wine and Xvfb. There is no WebView2 runtime here, so the
# first start shows the missing-runtime message; while it is up, a second
# launch hands its .md path to that instance and exits 0; dismissing the
# message ends the first with a failure status.
# Usage: window.sh BUILD-DIR   (WINEPREFIX set by the caller; runs under xvfb-run)
set -uo pipefail
: "${WINEPREFIX:?}"
build=$1
shots=$build/test-output
mkdir -p "$shots"
fail=0

# The message box: the visible window titled Vesk (the main one is hidden).
message_window() { xdotool search --onlyvisible --name '^Vesk$' 2>/dev/null | tail -n1; }

# A Chinese locale, so that Wine draws the message with a CJK font.
zh=(env LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8)
"${zh[@]}" wine "$build/vesk.exe" 'C:\notes\a.md' &
first=$!
for _ in $(seq 1 120); do
  [[ -n $(message_window) ]] && break
  sleep 0.5
done
# The screen is black until the message box has painted itself.
painted=0
for _ in $(seq 1 60); do
  sleep 1
  import -window root "$shots/missing-runtime.png"
  if [[ $(convert "$shots/missing-runtime.png" -format '%[fx:mean>0.01]' info:) == 1 ]]; then
    painted=1
    break
  fi
done
if [[ -z $(message_window) || $painted -eq 0 ]]; then
  echo "FAIL: no message appeared"
  fail=1
fi

timeout 60 wine "$build/vesk.exe" 'C:\notes\b.md'
second=$?
if [[ $second -ne 0 ]]; then
  echo "FAIL: the second launch ended with $second, expected 0 after handing over"
  fail=1
fi

# Dismiss the message by clicking its button (bottom centre), as a user would.
win=$(message_window)
if [[ -n $win ]]; then
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 20)) click 1
fi
for _ in $(seq 1 60); do
  kill -0 "$first" 2>/dev/null || break
  sleep 0.5
done
if kill -0 "$first" 2>/dev/null; then
  echo "FAIL: the first instance is still running"
  kill "$first"
  fail=1
else
  wait "$first"
  status=$?
  if [[ $status -eq 0 ]]; then
    echo "FAIL: a start without the runtime ended with status 0"
    fail=1
  fi
fi
exit $fail
