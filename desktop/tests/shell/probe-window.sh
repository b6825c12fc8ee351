# Helpers for the tests that keep the shell probe's window open (--stay) on an
# Xvfb display and act on it from outside. Sourced, inside with-xvfb.sh.
#
#   start_probe PROBE   starts it, its output in $out; sets $probe_pid and
#                       returns once the probe page's checks have passed (the
#                       probe has then also started a call it never answers)
#   check NAME RESULT DETAIL  prints ok/FAIL and counts $failures
out="$LUMEK_TEST_WORK/probe.out"
failures=0
check() { if [ "$2" = 0 ]; then echo "ok   $1"; else echo "FAIL $1: $3"; failures=$((failures + 1)); fi; }

start_probe() {
  "$1" --stay >"$out" 2>&1 &
  probe_pid=$!
  trap 'kill $probe_pid 2>/dev/null || true' EXIT
  local deadline=$((SECONDS + 300))
  while [ $SECONDS -lt $deadline ]; do
    grep -q '^probe \(passed\|failed\)$' "$out" && break
    kill -0 "$probe_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '^probe passed$' "$out" || { echo "FAIL the probe did not pass:"; cat "$out"; exit 1; }
}
