#!/usr/bin/env bash
# Builds the Debian package from the main build (build/, built first when needed):
# build/tars45-config_<version>_amd64.deb. Its Depends come from dpkg-shlibdeps.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
scripts/setup.sh
# CPack installs the build tree into a staging folder and packs it; nothing is compiled again.
(cd "$build_dir" && cpack -G DEB --config CPackConfig.cmake)
ls -1 "$build_dir"/tars45-config_*.deb
