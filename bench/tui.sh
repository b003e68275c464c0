#!/usr/bin/env bash
# Builds and runs the terminal application's benchmark: key press to the end
# of its frame, and bytes written per idle second, over 10,000 cached ideas;
# idle CPU and j to the end of its frame over 20 cached ideas of 1,000,000
# characters each (title and content).
# Usage: bench/tui.sh [KEYS] [IDLE_SECONDS]   (build directory: $BUILD_DIR or build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DTARRYDEX_BENCH=ON >/dev/null
cmake --build "$build" --target tui_bench >/dev/null
"$build/tui_bench" "${1:-200}" "${2:-5}"
