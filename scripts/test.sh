#!/usr/bin/env bash
# Sets up, builds and runs every test (GUI tests on the offscreen platform); then builds the
# libraries without windows and their tests (link, config, archive, simulator, command line)
# with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan-core/ and runs them, and
# runs every fuzz target for a few seconds. It makes the Debian package and checks it (installed
# and removed again when run as root or with sudo).
#   TARS45_SANITIZER_STAGE=0   skips the sanitizer stage
#   TARS45_FUZZ_SECONDS=N      seconds per fuzz target (default 5; 0 skips fuzzing)
#   TARS45_PACKAGE_STAGE=0     skips making and checking the Debian package
# With TARS45_SANITIZE=1 the main build itself carries the sanitizers and the separate
# sanitizer stage is left out.
set -euo pipefail
cd "$(dirname "$0")/.."
TARS45_WERROR=1 scripts/setup.sh
scripts/check-format.sh
scripts/check-layers.sh
build_dir=${BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
# A failing stage does not stop the later ones: one run reports everything, and the status
# is a failure if any stage failed.
status=0
# A throwaway PostgreSQL server for the collector's tests (TARS45_TEST_PG), stopped at the end.
if pg_env=$(scripts/pg-test-server.sh start); then
  eval "$pg_env"
  trap 'scripts/pg-test-server.sh stop "$TARS45_PG_DIR"' EXIT
else
  echo "the PostgreSQL test server did not start"; status=1
fi
ctest --test-dir "$build_dir" --output-on-failure -j 2 --timeout 300 || status=1

if [ "${TARS45_SANITIZE:-0}" != 1 ] && [ "${TARS45_SANITIZER_STAGE:-1}" = 1 ]; then
  echo "== Sanitizer build of the libraries without windows"
  asan_dir=${SANITIZE_BUILD_DIR:-build-asan-core}
  extra=()
  if command -v ccache >/dev/null 2>&1; then
    extra+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
  fi
  cmake -S . -B "$asan_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARS45_SANITIZE=ON \
    -DTARS45_WERROR=ON -DTARS45_BENCH=OFF "${extra[@]}" >/dev/null
  # A new test program of these libraries belongs in this list.
  cmake --build "$asan_dir" -j "${JOBS:-2}" --target test_link test_sim test_config test_archive test_cli \
    test_collect test_charts
  # The window tests are not built in this folder; their placeholders are left out.
  ctest --test-dir "$asan_dir" --output-on-failure -j 2 --timeout 300 -E '_NOT_BUILT$' || status=1
fi

# The package is made from the main build; a sanitizer build is no release.
if [ "${TARS45_SANITIZE:-0}" != 1 ] && [ "${TARS45_PACKAGE_STAGE:-1}" = 1 ]; then
  echo "== Debian package"
  { TARS45_WERROR=1 scripts/package.sh && scripts/check-package.sh; } || status=1
fi

fuzz_seconds=${TARS45_FUZZ_SECONDS:-5}
if [ "$fuzz_seconds" != 0 ]; then
  echo "== Fuzz targets, $fuzz_seconds s each"
  scripts/fuzz.sh "$fuzz_seconds" || status=1
fi
exit $status
