#!/usr/bin/env bash
# Builds and runs the cache benchmark: upsert_ideas and get_all_ideas of
# 10,000 generated ideas beside the sqlite3 shell inserting the same rows.
# Usage: bench/cache.sh [N] [ROUNDS]   (build directory: $BUILD_DIR or build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DTARRYDEX_BENCH=ON >/dev/null
cmake --build "$build" --target cache_bench >/dev/null
"$build/cache_bench" "${1:-10000}" "${2:-5}"
