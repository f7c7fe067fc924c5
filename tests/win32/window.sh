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
# A Wine server still running from an earlier test knows no display: the
# windows must come from a server started here.
timeout 60 wineserver -w || wineserver -k

# The message box: a visible window titled Vesk that is far smaller than the
# main window (1200 x 800), which is hidden once the runtime is found missing.
message_window() {
  local id
  for id in $(xdotool search --onlyvisible --name '^Vesk$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    if ((WIDTH < 900)); then
      echo "$id"
      return
    fi
  done
}

# A Chinese locale, so that Wine draws the message with a CJK font.
zh=(env LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8)
"${zh[@]}" wine "$build/vesk.exe" 'C:\notes\a.md' &
first=$!
for _ in $(seq 1 120); do
  [[ -n $(message_window) ]] && break
  sleep 0.5
done
# The message box paints itself a moment after it is mapped.
painted=0
for _ in $(seq 1 60); do
  sleep 1
  box=$(message_window)
  [[ -n $box ]] || continue
  eval "$(xdotool getwindowgeometry --shell "$box")"
  import -window root "$shots/missing-runtime.png"
  if [[ $(convert "$shots/missing-runtime.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -format '%[fx:mean>0.2]' info:) == 1 ]]; then
    painted=1
    break
  fi
done
if [[ $painted -eq 0 ]]; then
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
