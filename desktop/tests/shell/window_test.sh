#!/usr/bin/env bash
# The real program on an Xvfb display, checked from outside as a user sees it:
# its one window with its title and size, the page's background colour on
# screen, the minimum size, and the exit code 0 when the window is closed.
#   window_test.sh PROGRAM X11_CLOSE_WINDOW SCREENSHOT_DIR
# (run inside with-xvfb.sh)
set -euo pipefail
program="$1" close_window="$2" shots="$3"
mkdir -p "$shots"
failures=0
check() {  # check NAME CONDITION-RESULT DETAIL
  if [ "$2" = 0 ]; then echo "ok   $1"; else echo "FAIL $1: $3"; failures=$((failures + 1)); fi
}

"$program" >"$LUMEK_TEST_WORK/out.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

# Waits are generous and bounded by time, not speed: a loaded machine is slow.
window=
deadline=$((SECONDS + 150))
while [ $SECONDS -lt $deadline ]; do
  window="$(xdotool search --name '^LUMEK Fingerprint$' 2>/dev/null | head -1 || true)"
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "FAIL no window titled \"LUMEK Fingerprint\" appeared"; cat "$LUMEK_TEST_WORK/out.log"; exit 1
fi
echo "ok   window \"LUMEK Fingerprint\" ($window)"

size() { xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }
opened="$(size)"
[ "$opened" = 520x760 ]; check "opens at 520x760" $? "$opened"

# The page is drawn over the window's own background; wait until it is there
# (its text makes the window's brightest pixel light) before looking.
# pixel X Y: the colour on screen at a point of the window, as ImageMagick names it.
pixel() { convert "$shots/window.png" -format "%[pixel:p{$1,$2}]" info:; }
brightest() { convert "$shots/window.png" -crop "520x760+$ox+$oy" -format "%[fx:maxima.intensity > 0.5]" info:; }
origin="$(xwininfo -id "$window" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x, y}')"
read -r ox oy <<<"$origin"
drawn=0
deadline=$((SECONDS + 150))
while [ $SECONDS -lt $deadline ]; do
  import -window root "$shots/window.png"
  drawn="$(brightest)"
  [ "$drawn" = 1 ] && break
  sleep 0.1
done
[ "$drawn" = 1 ]; check "the page is drawn" $? "nothing light in the window after 150 s"
for point in "4 4" "515 755" "260 700"; do
  read -r x y <<<"$point"
  colour="$(pixel $((ox + x)) $((oy + y)))"
  [ "$colour" = "srgb(8,8,10)" ]; check "background rgb(8,8,10) at $x,$y" $? "$colour"
done

# Xvfb has no window manager, so nothing else keeps the window from being
# made smaller: the minimum holds only if the program itself enforces it.
# settle TEST: the window's size, once TEST (given W and H) holds, or after 30 s.
settle() {
  local deadline=$((SECONDS + 30)) w h
  while :; do
    read -r w h <<<"$(size | tr x ' ')"
    if eval "$1" || [ $SECONDS -ge $deadline ]; then echo "${w}x${h}"; return; fi
    sleep 0.1
  done
}
# Asked for 300x300 (from 520x760), the window ends at its minimum.
xdotool windowsize "$window" 300 300
shrunk="$(settle '[ "$w" = 420 ] && [ "$h" = 560 ]')"
[ "$shrunk" = 420x560 ]; check "never smaller than 420x560" $? "$shrunk"
xdotool windowsize "$window" 700 800
grown="$(settle '[ "$w" = 700 ] && [ "$h" = 800 ]')"
[ "$grown" = 700x800 ]; check "resizable" $? "$grown"

"$close_window" "$window"
rc=0
deadline=$((SECONDS + 30))
while [ $SECONDS -lt $deadline ]; do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  check "ends when the window is closed" 1 "still running 30 s after the close"
else
  wait "$pid" || rc=$?
  [ "$rc" = 0 ]; check "exit code 0 after closing the window" $? "$rc"
fi
trap - EXIT

if [ "$failures" -ne 0 ]; then echo "--- program output"; cat "$LUMEK_TEST_WORK/out.log"; exit 1; fi
