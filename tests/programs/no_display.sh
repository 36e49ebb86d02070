#!/usr/bin/env bash
# Starts a program where no graphical session exists (no DISPLAY, no
# WAYLAND_DISPLAY, no display-less platform) and checks that it ends at once,
# non-zero, with its own message on stderr naming what is missing and how to
# run it - not with Qt's abort.
set -u
program=$1
name=$(basename "$program")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
err=$home/stderr
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$home" XDG_CONFIG_HOME="$home/.config" \
  XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$home" timeout 20 "$program" 2>"$err"
rc=$?
fail() {
  echo "$name: $1 (exit code $rc)" >&2
  sed 's/^/  stderr: /' "$err" >&2
  exit 1
}
[[ $rc -eq 0 ]] && fail "ended with 0"
[[ $rc -eq 124 ]] && fail "kept running"
[[ $rc -ge 128 ]] && fail "was killed by a signal"
grep -q "^$name: no graphical display found" "$err" || fail "no message of its own"
grep -q "DISPLAY" "$err" || fail "the message does not name DISPLAY"
grep -q "QT_QPA_PLATFORM=offscreen" "$err" || fail "the message does not say how to run it"
grep -qi "reinstalling" "$err" && fail "Qt's abort message came through"
# Nothing was started: no log, no settings.
[[ -e $home/.config/Varnholt ]] && fail "wrote settings before giving up"
echo "$name ended with exit code $rc and its message"
exit 0
