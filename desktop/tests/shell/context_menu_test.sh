#!/usr/bin/env bash
# Right-clicks in the window (real pointer input on Xvfb): the bare page shows
# no menu, a field shows only its editing items, selected text only "Copy";
# back, forward, stop and reload are never offered.
#   context_menu_test.sh SHELL_PROBE SCREENSHOT_DIR   (inside with-xvfb.sh)
set -uo pipefail
probe="$1" shots="$2"
mkdir -p "$shots"
source "$(dirname "$0")/probe-window.sh"
start_probe "$probe"
window="$(xdotool search --name '^LUMEK Fingerprint$' | head -1)"
read -r ox oy <<<"$(xwininfo -id "$window" |
  awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x, y}')"

menus() { grep '^menu' "$out"; }
# next_menu N: the Nth menu shown, once it is there (up to 60 s).
next_menu() {
  local deadline=$((SECONDS + 60))
  while [ $SECONDS -lt $deadline ]; do
    [ "$(menus | wc -l)" -ge "$1" ] && { menus | sed -n "$1p"; return 0; }
    sleep 0.1
  done
  echo "(no menu)"
}
right_click() { xdotool mousemove $((ox + $1)) $((oy + $2)) click 3; }
close_menu() { xdotool key Escape; sleep 0.3; }

# The field of the probe page is at 20,100 (200 by 24), the word at 20,160,
# and nothing else is below it.
right_click 60 112
field="$(next_menu 1)"
sleep 0.5
import -window root "$shots/context-menu-field.png"
[ "$field" = "menu | Cut | Copy | Paste | Delete | - | Select All" ]
check "a field offers its editing items only" $? "$field"
close_menu

# Nothing is shown on the bare page. The word's menu comes next: had the bare
# page shown one, it would stand before it.
right_click 300 500
sleep 1
import -window root "$shots/context-menu-page.png"
close_menu
xdotool mousemove $((ox + 60)) $((oy + 174)) click --repeat 2 --delay 80 1
sleep 0.5
right_click 60 174
word="$(next_menu 2)"
[ "$word" = "menu | Copy" ]; check "the bare page shows no menu; selected text offers Copy only" $? "$word"
close_menu

! menus | grep -qiE 'back|forward|stop|reload'; check "no navigation item in any menu" $? "$(menus)"
kill -0 "$probe_pid"; check "still running" $? ""
[ "$failures" -eq 0 ] || { echo "--- probe output"; cat "$out"; exit 1; }
