#!/usr/bin/env bash
# Sets up, builds, starts the instrument simulator on a pseudo-terminal and opens the
# configurator with that terminal in its port list.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are empty): the configurator needs a desktop session." >&2
  echo "Everything is built in build/; run this command again from a desktop terminal." >&2
  exit 1
fi

out=$(mktemp)
build/tars45-sim --link "${TMPDIR:-/tmp}/tars45-sim" "$@" >"$out" &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null; wait $sim_pid 2>/dev/null; rm -f "$out"' EXIT
for _ in $(seq 50); do grep -q '^PTY ' "$out" && break; sleep 0.1; done
pty=$(sed -n 's/^PTY //p' "$out" | head -n1)
if [ -z "$pty" ]; then echo "The simulator did not start." >&2; exit 1; fi
echo "Simulated instrument on $pty (also ${TMPDIR:-/tmp}/tars45-sim)"
TARS45_PORTS="$pty${TARS45_PORTS:+:$TARS45_PORTS}" build/tars45-config
