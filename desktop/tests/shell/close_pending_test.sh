#!/usr/bin/env bash
# Closing the window while a page call is still unanswered ends the process
# at once with exit code 0: nothing waits for the call.
#   close_pending_test.sh SHELL_PROBE X11_CLOSE_WINDOW   (inside with-xvfb.sh)
set -euo pipefail
probe="$1" close_window="$2"
out="$LUMEK_TEST_WORK/probe.out"
"$probe" --stay >"$out" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
# The probe reports after it has started the call that is never answered.
deadline=$((SECONDS + 300))
while [ $SECONDS -lt $deadline ]; do
  grep -q '^probe \(passed\|failed\)$' "$out" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -q '^probe passed$' "$out" || { echo "FAIL the probe did not pass:"; cat "$out"; exit 1; }
window="$(xdotool search --name '^LUMEK Fingerprint$' | head -1)"
"$close_window" "$window"
deadline=$((SECONDS + 30)); while [ $SECONDS -lt $deadline ]; do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "FAIL still running 30 s after the close"; exit 1; fi
rc=0
wait "$pid" || rc=$?
trap - EXIT
[ "$rc" = 0 ] || { echo "FAIL exit code $rc"; exit 1; }
echo "ok   closed with a call pending: exit code 0"
