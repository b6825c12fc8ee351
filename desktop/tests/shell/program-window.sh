# Helpers for the tests that run the real program on an Xvfb display and look
# at it from outside as a user would. Sourced, inside with-xvfb.sh.
#
#   start_program PROGRAM   starts it, logging to $LUMEK_TEST_WORK/out.log; sets $pid
#   find_window             waits for the window "LUMEK Fingerprint"; sets $window, $ox, $oy
#   wait_until_drawn SHOT   waits until the page's text is on screen; 0 if it came
#   screen_is_dark SHOT     whether nothing light is in the window now
#   close_and_wait CLOSER   closes the window by WM_DELETE_WINDOW; sets $rc (or "running")
#   window_icon_sizes       the sizes in the window's _NET_WM_ICON, as "16x16 32x32 ..." in order
#   check NAME RESULT DETAIL  prints ok/FAIL and counts $failures
failures=0
check() {
  if [ "$2" = 0 ]; then echo "ok   $1"; else echo "FAIL $1: $3"; failures=$((failures + 1)); fi
}

start_program() {
  "$1" >"$LUMEK_TEST_WORK/out.log" 2>&1 &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true' EXIT
}

# Waits are generous and bounded by time, not speed: a loaded machine is slow.
find_window() {
  window=
  local deadline=$((SECONDS + 150))
  while [ $SECONDS -lt $deadline ]; do
    window="$(xdotool search --name '^LUMEK Fingerprint$' 2>/dev/null | head -1 || true)"
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    echo "FAIL no window titled \"LUMEK Fingerprint\" appeared"; cat "$LUMEK_TEST_WORK/out.log"; exit 1
  fi
  read -r ox oy <<<"$(xwininfo -id "$window" |
    awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x, y}')"
}

window_size() { xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }

# The page's text makes the window's brightest pixel light; the window's own
# background and a dead page are near black.
lightest_in_window() {
  import -window root "$1"
  convert "$1" -crop "$(window_size)+$ox+$oy" -format "%[fx:maxima.intensity > 0.5]" info:
}
screen_is_dark() { [ "$(lightest_in_window "$1")" = 0 ]; }

window_icon_sizes() {
  # xprop reads only the start of a long property unless told otherwise.
  xprop -id "$window" -len 100000000 _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr -d '() ' | sed 's/^Icon//' | paste -sd' '
}

wait_until_drawn() {
  local deadline=$((SECONDS + ${2:-150}))
  while [ $SECONDS -lt $deadline ]; do
    [ "$(lightest_in_window "$1")" = 1 ] && return 0
    sleep 0.1
  done
  return 1
}

close_and_wait() {
  "$1" "$window"
  rc=running
  local deadline=$((SECONDS + 30))
  while [ $SECONDS -lt $deadline ]; do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if ! kill -0 "$pid" 2>/dev/null; then
    rc=0
    wait "$pid" || rc=$?
    trap - EXIT
  fi
}

finish() {
  if [ "$failures" -ne 0 ]; then echo "--- program output"; cat "$LUMEK_TEST_WORK/out.log"; exit 1; fi
}
