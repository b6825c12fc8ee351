#!/usr/bin/env bash
# Without a display the program cannot build its application: it says so on
# standard error in one line, opens no window and ends with exit code 101.
#   start_failure_test.sh PROGRAM
set -uo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME="$work" XDG_CACHE_HOME="$work" \
  timeout 30 "$1" >"$work/out" 2>"$work/err"
rc=$?
err="$(cat "$work/err")"
if [ "$rc" != 101 ]; then echo "FAIL exit code $rc, expected 101"; cat "$work/err"; exit 1; fi
if ! grep -qx 'error while running LUMEK Fingerprint: .*' <<<"$err" || [ "$(wc -l <<<"$err")" != 1 ]; then
  echo "FAIL standard error was: $err"; exit 1
fi
echo "ok   exit code 101 with: $err"
