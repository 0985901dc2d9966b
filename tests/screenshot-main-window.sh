#!/usr/bin/env bash
# Takes pictures of the main window (and the splash, About and password windows) as real windows
# under a virtual X display, among them logged-in.png: the main window showing a programmed HID
# dongle of a bench of its own after its password was given. Usage:
# tests/screenshot-main-window.sh [OUTPUT-FOLDER]
# (default build/screens). Needs xvfb and xauth (scripts/install-deps installs them).
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:-build/screens}
build=${QUIL_SCREENSHOT_BUILD_DIR:-build/screens-build}
mkdir -p "$out"
log="$build/screenshot-build.log"
mkdir -p "$build"
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release &&
       cmake --build "$build" --target quil_screenshot --parallel "$(nproc)"; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi

runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s '-screen 0 1280x800x24' "$build/tests/gui/quil_screenshot" "$out"
