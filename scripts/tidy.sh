#!/usr/bin/env bash
# Runs clang-tidy with the project's checks (.clang-tidy) over every source file of the
# product (not tests, benchmarks or fuzz targets). Needs a configured and built tree for the
# compile commands and the generated form headers: BUILD_DIR (default build).
#   scripts/tidy.sh [FILE...]   only these files
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
if [ ! -f "$build_dir/compile_commands.json" ]; then
  echo "tidy: no $build_dir/compile_commands.json: run scripts/setup.sh first" >&2
  exit 2
fi
if (($#)); then
  files=("$@")
else
  mapfile -t files < <(git ls-files 'link/*.cpp' 'config/*.cpp' 'archive/*.cpp' 'charts/*.cpp' \
    'ui/*.cpp' 'app/*.cpp' 'cli/*.cpp' 'sim/*.cpp')
fi
# One file a process, two at a time; the first failure does not hide the others.
printf '%s\n' "${files[@]}" |
  xargs -P "${JOBS:-2}" -n 1 clang-tidy -p "$build_dir" --quiet 2>/dev/null
