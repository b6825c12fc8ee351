#!/usr/bin/env bash
# Runs a command on a fresh Xvfb display of its own (no window manager), with
# fresh XDG data, cache, config and runtime folders, and removes them after.
#   with-xvfb.sh COMMAND [ARGS...]
set -euo pipefail
work="$(mktemp -d)"
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  # The web view's helper processes may still be writing their caches for a
  # moment after the program ended.
  for _ in 1 2 3 4 5 6 7 8 9 10; do rm -rf "$work" 2>/dev/null && return 0; sleep 0.5; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 300); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' < "$work/display")"
unset WAYLAND_DISPLAY
for dir in data cache config runtime; do mkdir -p "$work/$dir"; done
chmod 700 "$work/runtime"
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
export LUMEK_TEST_WORK="$work"
"$@"
