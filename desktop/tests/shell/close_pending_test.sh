#!/usr/bin/env bash
# Closing the window while a page call is still unanswered ends the process
# at once with exit code 0: nothing waits for the call.
#   close_pending_test.sh SHELL_PROBE X11_CLOSE_WINDOW   (inside with-xvfb.sh)
set -euo pipefail
probe="$1" close_window="$2"
source "$(dirname "$0")/probe-window.sh"
start_probe "$probe"
pid=$probe_pid
window="$(xdotool search --name '^LUMEK Fingerprint$' | head -1)"
"$close_window" "$window"
deadline=$((SECONDS + 30)); while [ $SECONDS -lt $deadline ]; do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "FAIL still running 30 s after the close"; exit 1; fi
rc=0
wait "$pid" || rc=$?
trap - EXIT
[ "$rc" = 0 ] || { echo "FAIL exit code $rc"; exit 1; }
echo "ok   closed with a call pending: exit code 0"
