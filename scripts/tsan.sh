#!/usr/bin/env bash
# ThreadSanitizer run of the code that shares the serial line between the window's thread and
# the download's worker: the link, command and archive download tests, the sample buffer's
# owner, and the window's concurrency tests (download running while the user clicks, uses the
# hot keys and closes; the chart while a download or flash dump fills the buffer; the visit
# report written off the window's thread).
# Builds in its own folder (build-tsan); reports found in our code fail the run.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${TSAN_BUILD_DIR:-build-tsan}
extra=()
# Paths relative to the checkout let a fresh clone reuse what another tree compiled.
if command -v ccache >/dev/null 2>&1; then
  extra+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARS45_TSAN=ON \
  -DTARS45_BENCH=OFF "${extra[@]}" >/dev/null
cmake --build "$build_dir" -j "${JOBS:-2}" --target test_link test_archive test_app_gui

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# die_after_fork=0: tests run helper programs (pdftotext) through QProcess, whose child shares
# the parent's memory until it executes; a thread the parent starts meanwhile must not be taken
# for one started in the child.
export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp die_after_fork=0 halt_on_error=0 second_deadlock_stack=1 history_size=4 print_suppressions=1 log_path=$logs/tsan"
export QT_QPA_PLATFORM=offscreen

status=0
run() {
  echo "== $*"
  if ! "$@"; then
    echo "FAILED: $*"
    status=1
  fi
}
run "$build_dir/test_link"
run "$build_dir/test_archive" --gtest_filter='Download*:FlashDumpRun*:BufferOwner*'
run "$build_dir/test_app_gui" --gtest_filter='LineOwnerWindow*:ArchiveTab*:FlashPanel*:StatusAndLog*:ChartBufferHold*:VisitReportWindow*'

reports=$(cat "$logs"/tsan* 2>/dev/null | grep -c '^WARNING: ThreadSanitizer' || true)
if [ "$reports" -gt 0 ]; then
  cat "$logs"/tsan*
  echo "ThreadSanitizer: $reports report(s)"
  status=1
else
  echo "ThreadSanitizer: no reports"
fi
exit $status
