#!/usr/bin/env bash
# Starts a program offscreen in a private home and checks that it is still
# running after a few seconds (it did not crash or exit at start).
# The main program checks its peers on the bus as it starts: it runs on a
# bus of its own with stand-ins for the recorder and the import program.
set -u
program=$1
here=$(cd "$(dirname "$0")" && pwd)
if [[ $(basename "$program") == Zelvor && -z ${ZLV_STARTS_OWN_BUS:-} ]]; then
  exec env ZLV_STARTS_OWN_BUS=1 dbus-run-session -- "$0" "$@"
fi
home=$(mktemp -d)
peers_pid=
cleanup() {
  [[ -n $peers_pid ]] && kill "$peers_pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
  XDG_STATE_HOME=$home/.local/state XDG_CACHE_HOME=$home/.cache QT_QPA_PLATFORM=offscreen
if [[ -n ${ZLV_STARTS_OWN_BUS:-} ]]; then
  coproc PEERS { /usr/bin/python3 "$here/fake_peers.py"; }
  peers_pid=$PEERS_PID
  if ! read -t 10 -r ready <&"${PEERS[0]}" || [[ $ready != ready ]]; then
    echo "the stand-ins for the recorder and the import program did not start" >&2
    exit 1
  fi
fi
timeout 4 "$program"
rc=$?
if [[ $rc -eq 124 ]]; then
  echo "$(basename "$program") started and kept running"
  exit 0
fi
echo "$(basename "$program") ended at start with exit code $rc" >&2
exit 1
