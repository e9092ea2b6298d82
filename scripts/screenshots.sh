#!/usr/bin/env bash
# Pictures of every window in every state on a virtual X screen, at a laptop's size and at a
# desktop's, for looking at them. Usage: scripts/screenshots.sh [folder]; prints the folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
out=${1:-$(mktemp -d /tmp/tars45-screens.XXXXXX)}
mkdir -p "$out"
cmake --build "$build_dir" --target test_app_gui >/dev/null
for size in 1366x768 1920x1080; do
  # The C locale: Qt's own texts must come out Russian all the same.
  LANG=C LC_ALL=C TARS45_SCREENSHOTS="$out" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 ${size}x24" "$build_dir/test_app_gui" \
    --gtest_filter='Screenshots.*' >/dev/null
done
echo "$out"
