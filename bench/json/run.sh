#!/bin/sh
# Decode rate of the /ideas answer for 10,000 generated ideas: the reader
# `list` streams through, side by side with `jq -c .data` on the same body.
#   bench/json/run.sh BUILD_DIR [IDEAS]
set -eu
build=${1:?usage: bench/json/run.sh BUILD_DIR [IDEAS]}
count=${2:-10000}
work=$(mktemp -d)
service_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$build/tarrydex-service" --generate "$count" --email bench@tarrydex.test --password bench-password > "$work/seed.json"
"$build/tarrydex-service" --port 0 --seed "$work/seed.json" > "$work/out" &
service_pid=$!
while ! grep -q listening "$work/out" 2>/dev/null; do sleep 0.05; done
port=$(sed 's/.*://' "$work/out")
base="http://127.0.0.1:$port/api"
token=$(curl -s -X POST "$base/login" -H 'content-type: application/json' \
  -d '{"client_type":"cli","email":"bench@tarrydex.test","password":"bench-password"}' | jq -r .token)
curl -s "$base/ideas" -H "Authorization: Bearer $token" > "$work/ideas.json"
bytes=$(wc -c < "$work/ideas.json")

"$build/json_decode_bench" "$work/ideas.json" 2 | tee "$work/bench.txt"

# jq: best of five runs of the whole process, like a shell pipeline would use it.
best=
for _ in 1 2 3 4 5; do
  start=$(date +%s.%N)
  jq -c .data "$work/ideas.json" > /dev/null
  end=$(date +%s.%N)
  best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; if (b == "" || t < b) print t; else print b }')
done
jq_rate=$(awk -v n="$bytes" -v t="$best" 'BEGIN { printf "%.1f", n / t / 1e6 }')
printf '%-44s %10.1f MB/s\n' "jq -c .data (best of 5)" "$jq_rate"
ours=$(awk '/each_idea_in_response \(as list\)/ {print $(NF-1)}' "$work/bench.txt")
awk -v a="$ours" -v b="$jq_rate" 'BEGIN { printf "ratio to jq: %.1f\n", a / b }'
