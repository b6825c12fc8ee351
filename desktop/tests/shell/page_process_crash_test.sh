#!/usr/bin/env bash
# The web view's page process dies (killed here, as a crash or the system's
# memory limit would end it): the window does not stay black, the start page
# comes back in a new page process, and the window still closes with exit 0.
#   page_process_crash_test.sh PROGRAM X11_CLOSE_WINDOW SCREENSHOT_DIR
# (run inside with-xvfb.sh)
set -uo pipefail
program="$1" close_window="$2" shots="$3"
mkdir -p "$shots"
source "$(dirname "$0")/program-window.sh"

# The program's page process: its child WebKitWebProcess (the name is cut to
# 15 characters by the kernel).
page_process() { ps -o pid=,comm= --ppid "$pid" | awk '$2 == "WebKitWebProces" {print $1}' | head -1; }

start_program "$program"
find_window
wait_until_drawn "$shots/before-crash.png"; check "the page is drawn" $? "nothing light in the window after 150 s"
first="$(page_process)"
[ -n "$first" ]; check "the page runs in a process of its own" $? "no WebKitWebProcess child"
[ -n "$first" ] || finish

for round in 1 2; do
  dying="$(page_process)"
  kill -KILL "$dying"
  deadline=$((SECONDS + 30))
  while [ $SECONDS -lt $deadline ] && [ "$(page_process)" = "$dying" ]; do sleep 0.1; done
  # A new page process draws the start page again.
  came_back=1
  deadline=$((SECONDS + 120))
  while [ $SECONDS -lt $deadline ]; do
    now="$(page_process)"
    if [ -n "$now" ] && [ "$now" != "$dying" ] && wait_until_drawn "$shots/after-crash-$round.png" 1; then
      came_back=0; break
    fi
    sleep 0.2
  done
  check "round $round: the page comes back after its process was killed" $came_back \
    "page process $(page_process || true), the window $(screen_is_dark "$shots/after-crash-$round.png" && echo black || echo drawn)"
  kill -0 "$pid" 2>/dev/null; check "round $round: the program itself lives on" $? "it ended"
done

close_and_wait "$close_window"
[ "$rc" = 0 ]; check "exit code 0 after closing the window" $? "$rc"
finish
