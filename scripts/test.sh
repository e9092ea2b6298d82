#!/usr/bin/env bash
# Sets up, builds and runs every test (GUI tests on the offscreen platform).
set -euo pipefail
cd "$(dirname "$0")/.."
TARS45_WERROR=1 scripts/setup.sh
scripts/check-format.sh
build_dir=${BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build_dir" --output-on-failure -j 2 --timeout 300
