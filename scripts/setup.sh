#!/usr/bin/env bash
# Installs what the build needs (Debian 12 packages only) and builds into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ ninja-build pkg-config clang-format ccache
          qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-qpa-plugins
          libgtest-dev libgmock-dev libbenchmark-dev fonts-dejavu-core
          libqcustomplot-dev clang libclang-rt-14-dev qt6-svg-dev poppler-utils python3
          qt6-translations-l10n xvfb xauth locales
          dpkg-dev file help2man lintian desktop-file-utils appstream bash-completion)
# The collector's databases: SQLite through Qt SQL's driver (its C interface for the samples),
# PostgreSQL through libpq, and a PostgreSQL server for the tests (scripts/pg-test-server.sh).
packages+=(libqt6sql6-sqlite libsqlite3-dev libpq-dev postgresql)
# systemd-analyze, which scripts/check-package.sh verifies the collector's units with (no
# running systemd needed).
packages+=(systemd)
missing=()
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

# The command line's output is tested under a Russian locale, which the C library must know.
if ! locale -a 2>/dev/null | grep -qix 'ru_RU.utf8'; then
  $SUDO localedef -i ru_RU -f UTF-8 ru_RU.UTF-8 || echo "warning: the ru_RU.UTF-8 locale could not be made"
fi

build_dir=${BUILD_DIR:-build}
extra=()
if [ "${TARS45_SANITIZE:-0}" = 1 ]; then extra+=(-DTARS45_SANITIZE=ON); fi
if [ "${TARS45_WERROR:-0}" = 1 ]; then extra+=(-DTARS45_WERROR=ON); fi
# Rebuilds of other trees of the same sources are much faster through a compiler cache; paths
# relative to the checkout let a fresh clone elsewhere reuse what another one compiled.
if command -v ccache >/dev/null 2>&1; then
  extra+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "${extra[@]}" >/dev/null
cmake --build "$build_dir" -j "${JOBS:-2}"
