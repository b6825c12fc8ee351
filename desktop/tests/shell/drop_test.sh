#!/usr/bin/env bash
# Files dragged onto the window from another program (over the X drag-and-
# drop protocol, with real pointer input) reach the page as its window
# events, and a drop loads nothing in the web view.
#   drop_test.sh SHELL_PROBE DRAG_SOURCE   (inside with-xvfb.sh)
set -uo pipefail
probe="$1" drag_source="$2"
work="$LUMEK_TEST_WORK"
source "$(dirname "$0")/probe-window.sh"
start_probe "$probe"
source_pid=
trap 'kill $probe_pid $source_pid 2>/dev/null || true' EXIT

first="$work/a song (1).wav" second="$work/ü.flac"
touch "$first" "$second"
"$drag_source" "$first" "$second" >"$work/source.out" 2>&1 &
source_pid=$!
for _ in $(seq 300); do
  xdotool search --name '^drag source$' >/dev/null 2>&1 && break
  sleep 0.1
done
sleep 0.3

# drag FROM_X FROM_Y TO_X TO_Y: press, move in small steps, release.
drag() {
  xdotool mousemove "$1" "$2" mousedown 1
  local steps=12 i
  for i in $(seq $steps); do
    xdotool mousemove $(( $1 + ($3 - $1) * i / steps )) $(( $2 + ($4 - $2) * i / steps ))
    sleep 0.05
  done
  sleep 0.3
  xdotool mouseup 1
}
wait_for() {  # wait_for PATTERN FILE: up to 60 s
  local deadline=$((SECONDS + 60))
  while [ $SECONDS -lt $deadline ]; do grep -q "$1" "$2" && return 0; sleep 0.1; done
  return 1
}

# Into the window and back out, released over the source: enter, then leave.
xdotool mousemove 700 200 mousedown 1
for x in 690 650 600 550 500 450 400 450 500 550 600 650 700; do xdotool mousemove "$x" 220; sleep 0.05; done
sleep 0.3
xdotool mouseup 1
wait_for '^drag ended' "$work/source.out"; check "the passing drag ended" $? "$(cat "$work/source.out")"
wait_for '^event drag-leave' "$out"; check "drag-enter then drag-leave when the drag only passes" $? "$(grep '^event' "$out")"
grep -q '^event drag-enter \[\] lumek://localhost/index.html$' "$out"; check "drag-enter with an empty list" $? "$(grep '^event' "$out")"
! grep -q '^event drop' "$out"; check "no drop without a release over the window" $? "$(grep '^event' "$out")"

: >"$work/source.out"
# A press soon after the last release would make a double click, which starts
# no drag.
sleep 1
before="$(grep -c '^event' "$out")"
drag 700 200 200 300
wait_for '^event drop' "$out"; check "drop event" $? "$(grep '^event' "$out")"
expected="event drop [\"$first\",\"$second\"] lumek://localhost/index.html"
grep -qxF "$expected" "$out"; check "drop carries the paths as text and the page stays" $? "$(grep '^event drop' "$out")"
after="$(tail -n +1 "$out" | grep '^event' | tail -n +$((before + 1)))"
! grep -q '^event drag-leave' <<<"$after"; check "no drag-leave told for a drop" $? "$after"
sleep 0.5
kill -0 "$probe_pid"; check "still running after the drop" $? ""

[ "$failures" -eq 0 ] || { echo "--- probe output"; cat "$out"; echo "--- drag source output"; cat "$work/source.out"; exit 1; }
