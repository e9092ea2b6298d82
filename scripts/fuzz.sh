#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz/ and runs each one for
# SECONDS seconds (default 60), starting from its seed corpus in fuzz/corpus/<target>; what the
# fuzzer finds worth keeping goes to build-fuzz/corpus/<target>. Prints the executions of each
# target. A finding stops the script with a non-zero status; its input is kept as
# build-fuzz/<target>-crash-* (or -timeout-*, -leak-*, -oom-*).
#   scripts/fuzz.sh [SECONDS]      FUZZ_TARGETS="fuzz_reply ..." picks targets.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
case $seconds in '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;; esac

packages=(clang libclang-rt-14-dev cmake ninja-build qt6-base-dev qt6-serialport-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
extra=()
# Paths relative to the checkout let a fresh clone reuse what another tree compiled.
if command -v ccache >/dev/null 2>&1; then
  extra+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi
cmake -S fuzz -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ "${extra[@]}" >/dev/null
cmake --build "$build_dir" -j "${JOBS:-2}"

if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
else
  targets=()
  for source in fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

status=0
for target in "${targets[@]}"; do
  corpus="$build_dir/corpus/$target"
  mkdir -p "$corpus"
  log="$build_dir/$target.log"
  # A run over the whole 4 MiB area takes well under a second; a minute is a hang.
  if "$build_dir/$target" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
      -artifact_prefix="$build_dir/$target-" "$corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$target: ${runs:-?} runs in ${seconds} s, no finding"
  else
    echo "$target: FINDING (see $log)" >&2
    grep -E "ERROR|runtime error|SUMMARY|Test unit written" "$log" >&2 || tail -20 "$log" >&2
    status=1
  fi
done
exit $status
