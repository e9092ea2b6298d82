#!/usr/bin/env bash
# Checks the package scripts/package.sh made: its files, lintian (no error), the menu entry
# and the AppStream data; then, as root or with sudo, installs it, runs the installed
# simulator and command line against each other, checks the collector's service and units,
# and removes it again.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
fail() { echo "check-package: $*" >&2; exit 1; }

# The package carries the programs' version.
read -r _ version _ < <("$build_dir/tars45-cli" --version)
deb=$PWD/$build_dir/tars45-config_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no package $deb for version $version (scripts/package.sh makes it)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version differs from $version"
echo "== $deb"

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|')
expected=(
  /usr/bin/tars45-config /usr/bin/tars45-cli /usr/bin/tars45-sim
  /usr/share/applications/tars45-config.desktop
  /usr/share/icons/hicolor/scalable/apps/tars45-config.svg
  /usr/share/icons/hicolor/48x48/apps/tars45-config.png
  /usr/share/icons/hicolor/256x256/apps/tars45-config.png
  /usr/share/metainfo/ru.tars45.configurator.metainfo.xml
  /usr/share/man/man1/tars45-config.1.gz /usr/share/man/man1/tars45-cli.1.gz
  /usr/share/man/man1/tars45-sim.1.gz
  /usr/share/bash-completion/completions/tars45-cli
  /usr/share/doc/tars45-config/copyright /usr/share/doc/tars45-config/changelog.gz
  /etc/tars45/collect.conf
  /lib/systemd/system/tars45-collect.service /lib/systemd/system/tars45-collect.timer
)
for f in "${expected[@]}"; do
  grep -qxF "$f" <<<"$contents" || fail "the package lacks $f"
done
echo "files: ${#expected[@]} expected, all present"
# The collector's settings survive upgrades and keep the administrator's changes.
[ "$(dpkg-deb --info "$deb" conffiles)" = /etc/tars45/collect.conf ] ||
  fail "/etc/tars45/collect.conf is not the package's one conffile"

# Lintian runs as root here too (CI is root); its note about that is not a finding.
lintian --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2) ||
  fail "lintian found errors"
echo "lintian: no error"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
desktop-file-validate "$unpacked/usr/share/applications/tars45-config.desktop"
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml
for page in "$unpacked"/usr/share/man/man1/*.1.gz; do
  problems=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$problems" ] || fail "man -l $(basename "$page"): $problems"
done
echo "desktop entry, AppStream data and manual pages: valid"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if sudo -n true 2>/dev/null; then
    SUDO="sudo"
  else
    echo "check-package: not root and no sudo without a password: the install test is skipped"
    exit 0
  fi
fi

sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  # Nothing is left installed, whatever failed.
  # Purged, so that the settings file goes too; the service's user stays, as users do.
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y -qq tars45-config >/dev/null || true
  rm -rf "$unpacked"
}
trap cleanup EXIT
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$deb" \
  >/dev/null
installed=$(/usr/bin/tars45-cli --version)
[ "$installed" = "tars45-cli $("$build_dir/tars45-cli" --version | cut -d' ' -f2-)" ] ||
  fail "installed tars45-cli says: $installed"
echo "installed: $installed"

sim_out=$unpacked/sim.out
/usr/bin/tars45-sim >"$sim_out" &
sim_pid=$!
for _ in $(seq 50); do
  grep -q '^PTY ' "$sim_out" && break
  sleep 0.1
done
pty=$(sed -n 's/^PTY //p' "$sim_out")
[ -n "$pty" ] || fail "the installed tars45-sim named no terminal"
/usr/bin/tars45-cli --port "$pty" --timeout 3000 identify || fail "identify through $pty failed"

# bash-completion finds the completion by the command's name.
bash -c 'source /usr/share/bash-completion/bash_completion &&
         __load_completion tars45-cli && complete -p tars45-cli' >/dev/null ||
  fail "bash-completion does not load the completion of tars45-cli"

# The collector's service: its user may use the ports, its units are sound (systemd-analyze
# reads the files offline, so no running systemd is needed, but it looks for the programs
# they start: hence after the install), and as shipped it fails naming what to set.
id -nG tars45 | tr ' ' '\n' | grep -qx dialout || fail "the user tars45 is not in dialout"
if command -v systemd-analyze >/dev/null; then
  $SUDO systemd-analyze verify /lib/systemd/system/tars45-collect.service \
    /lib/systemd/system/tars45-collect.timer || fail "systemd-analyze verify found problems"
  echo "systemd-analyze verify: the units are sound"
else
  echo "check-package: no systemd-analyze here (package systemd): the units are not verified"
fi
set +e
unconfigured=$($SUDO runuser -u tars45 -- /usr/bin/tars45-cli collect \
  --config /etc/tars45/collect.conf 2>&1)
status=$?
set -e
[ "$status" -eq 2 ] && grep -qF '/etc/tars45/collect.conf names no instrument' <<<"$unconfigured" ||
  fail "the shipped settings run with status $status: $unconfigured"
echo "collector's service: user tars45 in dialout, unconfigured run says: ${unconfigured%%$'\n'*}"
# Its command as its user, with settings naming the simulator's terminal, given to dialout
# as a serial port is: the group alone opens the port, and the archive is collected.
service=$unpacked/service
chmod 755 "$unpacked"
mkdir "$service"
$SUDO chown tars45: "$service"
printf 'port=%s\ntimeout=3000\ndir=archive\n' "$pty" >"$service/collect.conf"
$SUDO chgrp dialout "$(readlink -f "$pty")"
$SUDO chmod g+rw "$(readlink -f "$pty")"
collected=$($SUDO runuser -u tars45 -- /usr/bin/tars45-cli collect --config "$service/collect.conf") ||
  fail "the service's user could not collect from $pty: $collected"
[ "$(cut -f4 <<<"$collected")" = ok ] || fail "the service's user collected: $collected"
echo "collector as tars45 through dialout: $collected"
echo "installed programs work together; the package is removed again"
