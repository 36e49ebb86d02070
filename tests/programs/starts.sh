#!/usr/bin/env bash
# Starts a program offscreen in a private home and checks that it is still
# running after a few seconds (it did not crash or exit at start).
set -u
program=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
  XDG_STATE_HOME=$home/.local/state XDG_CACHE_HOME=$home/.cache QT_QPA_PLATFORM=offscreen
timeout 4 "$program"
rc=$?
if [[ $rc -eq 124 ]]; then
  echo "$(basename "$program") started and kept running"
  exit 0
fi
echo "$(basename "$program") ended at start with exit code $rc" >&2
exit 1
