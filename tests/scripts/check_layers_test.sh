#!/usr/bin/env bash
# scripts/check-layers on small trees of its own: an include down the layers
# passes, one up or across them fails and is named, and so does a folder
# with no layer; then on the real tree, which has to pass.
set -uo pipefail
repo=${1:?usage: check_layers_test.sh REPO}
check=$repo/scripts/check-layers
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# shellcheck source=tests/scripts/expect.sh
source "$(dirname "$0")/expect.sh"
run_case() { "$check" "$tmp/$1"; }

# plant CASE FILE LINE...: writes FILE under $tmp/CASE with the given lines.
plant() {
  local name=$1 file=$2
  shift 2
  mkdir -p "$(dirname "$tmp/$name/$file")"
  printf '%s\n' "$@" >"$tmp/$name/$file"
}

plant down core/result.hpp '#pragma once'
plant down cli/list.cpp '#include "cli/list.hpp"' '#include <vector>' '#include "domain/markdown.hpp"' \
  '#include "core/result.hpp"'
plant down tui/views/list.cpp '#include "tui/state.hpp"' '#include "term/buffer.hpp"' '#include "cells.hpp"'
expect down 0 ""

plant up cache/cache.cpp '#include "core/result.hpp"'
plant up cache/cache.hpp '#pragma once' '// one line' '#include "ideas/idea_source.hpp"'
expect up 1 "cache/cache.hpp:3: cache/ (layer 3) includes ideas/idea_source.hpp (layer 5)"

plant across cli/show.cpp '  #  include "tui/app.hpp"'
expect across 1 "cli/show.cpp:1: cli/ (layer 6) includes tui/app.hpp (layer 6)"

plant unplaced gadgets/gadget.cpp '#include "core/result.hpp"'
expect unplaced 1 "gadgets/gadget.cpp: folder gadgets/ has no layer"

plant loose main.cpp '#include "app/program_main.hpp"'
expect loose 1 "main.cpp: a source outside every library folder"

if out=$("$check" "$repo/src" 2>&1); then
  printf 'ok   the real tree\n'
else
  printf 'FAIL the real tree:\n%s\n' "$out"
  failures=$((failures + 1))
fi
exit $((failures > 0))
