#!/usr/bin/env bash
# The real program on an Xvfb display, checked from outside as a user sees it:
# its one window with its title, size and icons, the page's background colour on
# screen, the minimum size, and the exit code 0 when the window is closed.
#   window_test.sh PROGRAM X11_CLOSE_WINDOW SCREENSHOT_DIR
# (run inside with-xvfb.sh)
set -uo pipefail
program="$1" close_window="$2" shots="$3"
mkdir -p "$shots"
source "$(dirname "$0")/program-window.sh"

start_program "$program"
find_window
echo "ok   window \"LUMEK Fingerprint\" ($window)"
opened="$(window_size)"
[ "$opened" = 520x760 ]; check "opens at 520x760" $? "$opened"
# The default (32 pixels here: GTK's large-icon size) first, then every other
# embedded size.
icons="$(window_icon_sizes)"
[ "$icons" = "32x32 16x16 64x64 256x256" ]; check "the window's icons are every embedded size" $? "$icons"

# The page is drawn over the window's own background; wait until it is there
# before looking.
wait_until_drawn "$shots/window.png"; check "the page is drawn" $? "nothing light in the window after 150 s"
# pixel X Y: the colour on screen at a point of the window, as ImageMagick names it.
pixel() { convert "$shots/window.png" -format "%[pixel:p{$1,$2}]" info:; }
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
    read -r w h <<<"$(window_size | tr x ' ')"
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

close_and_wait "$close_window"
[ "$rc" = 0 ]; check "exit code 0 after closing the window" $? "$rc"
finish
