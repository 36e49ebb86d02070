#!/usr/bin/env bash
# A first start in a home whose settings folder takes no file ends with the
# settings-not-loaded code (5) after the librarian was told why, and the log
# says so, naming the place; never with the code of an unhandled exception
# (217).
#
# Two homes: one where the settings folder cannot be made at all (a file
# stands where a folder of its path must be; this holds for root too), and
# one whose settings folder is read-only (root writes there anyway, so that
# case is skipped for root with a message).
#
# The program shows the reason in a message box; it runs on a private X
# server, where the box is answered with Return.
set -u
program=$1
name=$(basename "$program")
if [[ -z ${ZLV_UNWRITABLE_OWN_BUS:-} ]]; then
  exec env ZLV_UNWRITABLE_OWN_BUS=1 dbus-run-session -- "$0" "$@"
fi
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing (scripts/install-deps installs it)" >&2
    exit 1
  fi
done

homes=()
xvfb_pid=
program_pid=
cleanup() {
  [[ -n $program_pid ]] && kill -9 "$program_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  for h in "${homes[@]}"; do
    chmod -R u+w "$h" 2>/dev/null
    rm -rf "$h"
  done
}
trap cleanup EXIT

coproc XVFB { exec Xvfb -displayfd 1 -nolisten tcp -screen 0 1024x768x24 2>/dev/null; }
xvfb_pid=$XVFB_PID
if ! read -t 20 -r display <&"${XVFB[0]}" || [[ -z $display ]]; then
  echo "the private X server did not start" >&2
  exit 1
fi
export DISPLAY=:$display
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

failed=0
# Starts the program in Home, answers its box and checks how it ended.
check() {
  local case=$1 home=$2
  local log=$home/.local/state/Varnholt/Zelvor/$name.log
  env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" \
    "$program" &
  program_pid=$!
  local told=
  for _ in $(seq 300); do
    if grep -q -e "LoadSettings failed: " -e "Exception: " "$log" 2>/dev/null; then
      told=1
      break
    fi
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -n $told ]]; then
    # Once the reason (or an exception) is logged the box is up (a splash window may be too);
    # a window takes the key once it has the focus.
    for _ in $(seq 100); do
      kill -0 "$program_pid" 2>/dev/null || break
      for window in $(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null); do
        xdotool windowfocus --sync "$window" key Return 2>/dev/null
      done
      sleep 0.1
    done
  fi
  if kill -0 "$program_pid" 2>/dev/null; then
    kill -9 "$program_pid" 2>/dev/null
    wait "$program_pid" 2>/dev/null
    program_pid=
    echo "$case: $name did not end" >&2
    cat "$log" >&2 2>/dev/null
    failed=1
    return
  fi
  wait "$program_pid"
  local rc=$?
  program_pid=
  if [[ $rc -ne 5 ]]; then
    echo "$case: $name ended with $rc, not 5" >&2
    cat "$log" >&2 2>/dev/null
    failed=1
    return
  fi
  if ! grep -q "LoadSettings failed: ..*$home" "$log"; then
    echo "$case: $name's log does not tell why" >&2
    cat "$log" >&2 2>/dev/null
    failed=1
    return
  fi
  if grep -q "Exception: " "$log"; then
    echo "$case: $name logged an unhandled exception" >&2
    cat "$log" >&2
    failed=1
    return
  fi
  echo "$case: $name ended with 5 and logged why:"
  sed "s/^/  /" "$log"
}

new_home() {
  local h
  h=$(mktemp -d)
  homes+=("$h")
  mkdir -p "$h/run" "$h/.local/state"
  chmod 700 "$h/run"
  echo "$h"
}

home=$(new_home)
mkdir -p "$home/.config"
echo "not a folder" >"$home/.config/Varnholt"
check "settings folder that cannot be made" "$home"

if [[ $(id -u) -eq 0 ]]; then
  echo "read-only settings folder: skipped, root writes into a read-only folder"
else
  home=$(new_home)
  mkdir -p "$home/.config/Varnholt/Zelvor"
  chmod 555 "$home/.config/Varnholt/Zelvor"
  check "read-only settings folder" "$home"
fi
exit $failed
