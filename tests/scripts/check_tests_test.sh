#!/usr/bin/env bash
# scripts/check-tests on small planted trees: a source tree with tests/ and a
# build folder holding only what the check reads (compile_commands.json and
# the CTest file that `ctest --show-only` lists). Every test file built and
# run passes; one built by no target, one in a target no test runs, and a
# shell test no test names each fail and are named.
set -uo pipefail
repo=${1:?usage: check_tests_test.sh REPO}
check=$repo/scripts/check-tests
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# shellcheck source=tests/scripts/expect.sh
source "$(dirname "$0")/expect.sh"
run_case() { "$check" "$tmp/$1/build" "$tmp/$1/src"; }

# tree CASE FILE...: makes each FILE under $tmp/CASE/src.
tree() {
  local name=$1
  shift
  for f in "$@"; do
    mkdir -p "$(dirname "$tmp/$name/src/$f")"
    : >"$tmp/$name/src/$f"
  done
  mkdir -p "$tmp/$name/build"
  echo '[]' >"$tmp/$name/build/compile_commands.json"
}

# compiled CASE TARGET FILE...: the compile commands of FILEs into TARGET.
compiled() {
  local name=$1 target=$2 src=$tmp/$1/src out=$tmp/$1/build/compile_commands.json
  shift 2
  for f in "$@"; do
    python3 - "$out" "$tmp/$name/build" "$src/$f" "$target" "$f" <<'EOF'
import json, sys
out, directory, path, target, rel = sys.argv[1:]
entries = json.load(open(out))
entries.append({"directory": directory, "file": path,
                "command": f"g++ -o CMakeFiles/{target}.dir/{rel}.o -c {path}"})
json.dump(entries, open(out, "w"))
EOF
  done
}

# runs CASE NAME COMMAND...: a CTest test NAME running COMMAND (CTest lists
# a command only when its program exists).
runs() {
  local name=$1 test=$2
  shift 2
  if [[ $1 == "$tmp"/* ]]; then
    : >"$1"
    chmod +x "$1"
  fi
  printf 'add_test(%s' "$test" >>"$tmp/$name/build/CTestTestfile.cmake"
  printf ' "%s"' "$@" >>"$tmp/$name/build/CTestTestfile.cmake"
  printf ')\n' >>"$tmp/$name/build/CTestTestfile.cmake"
}

tree sound tests/unit/tui/a_test.cpp tests/unit/tui/fixtures.cpp tests/support/pty.cpp tests/scripts/b_test.sh
compiled sound tui_unit_tests tests/unit/tui/a_test.cpp tests/unit/tui/fixtures.cpp
compiled sound tarrydex_screen_support tests/support/pty.cpp
runs sound tui_unit_tests "$tmp/sound/build/tui_unit_tests"
runs sound b_tests bash "$tmp/sound/src/tests/scripts/b_test.sh" "$tmp/sound/src"
expect sound 0 ""

tree unlisted tests/unit/tui/a_test.cpp tests/unit/tui/x_test.cpp
compiled unlisted tui_unit_tests tests/unit/tui/a_test.cpp
runs unlisted tui_unit_tests "$tmp/unlisted/build/tui_unit_tests"
expect unlisted 1 "tests/unit/tui/x_test.cpp: compiled into no target"

tree unrun tests/unit/tui/a_test.cpp
compiled unrun tui_extra_tests tests/unit/tui/a_test.cpp
runs unrun other_tests "$tmp/unrun/build/other_tests"
expect unrun 1 "tests/unit/tui/a_test.cpp: compiled into tui_extra_tests, which no CTest test runs"

tree script tests/unit/tui/a_test.cpp tests/scripts/b_test.sh
compiled script tui_unit_tests tests/unit/tui/a_test.cpp
runs script tui_unit_tests "$tmp/script/build/tui_unit_tests"
expect script 1 "tests/scripts/b_test.sh: no CTest test runs it"

# A helper that is no test needs a target, but no test of its own.
tree helper tests/support/orphan.cpp
expect helper 1 "tests/support/orphan.cpp: compiled into no target"

if ((failures)); then
  echo "$failures failed"
  exit 1
fi
echo "check-tests: every planted case as expected"
