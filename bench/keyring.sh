#!/usr/bin/env bash
# Times auth::get_token against a real keyring beside `secret-tool lookup` of
# the same item. Starts its own session bus and gnome-keyring-daemon under a
# temporary directory and stops both by pid on exit.
#
#   bench/keyring.sh [build-dir]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
reader="$build/keyring_get_token"
[[ -x $reader ]] || { echo "build $reader first (ninja -C $build keyring_get_token)" >&2; exit 1; }

tmp=$(mktemp -d)
bus_pid=""
keyring_pid=""
cleanup() {
  [[ -n $keyring_pid ]] && kill "$keyring_pid" 2>/dev/null && wait "$keyring_pid" 2>/dev/null || true
  [[ -n $bus_pid ]] && kill "$bus_pid" 2>/dev/null && wait "$bus_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/home" "$tmp/run" "$tmp/bus" "$tmp/config"
chmod 700 "$tmp/run"
cat > "$tmp/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$tmp/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_CONFIG_HOME="$tmp/config"
export XDG_DATA_HOME="$tmp/home/.local/share"
dbus-daemon --config-file="$tmp/bus.conf" --nofork --print-address=1 > "$tmp/address" 2>"$tmp/bus.log" &
bus_pid=$!
for _ in $(seq 100); do [[ -s $tmp/address ]] && break; sleep 0.05; done
DBUS_SESSION_BUS_ADDRESS=$(head -1 "$tmp/address")
export DBUS_SESSION_BUS_ADDRESS
printf '%s' "throwaway-bench-password" |
  gnome-keyring-daemon --foreground --unlock --components=secrets > "$tmp/keyring.log" 2>&1 &
keyring_pid=$!
for _ in $(seq 100); do
  printf '%s' "bench-token-0123456789abcdef" |
    secret-tool store --label="tarrydex bench" service tarrydex-cli username api-token target default \
      2>/dev/null && break
  sleep 0.05
done
[[ $(secret-tool lookup service tarrydex-cli username api-token) == bench-token-0123456789abcdef ]]
[[ $("$reader") == 28 ]]

runs=${RUNS:-100}
hyperfine --warmup 5 --runs "$runs" -N \
  --command-name "get_token" "$reader" \
  --command-name "secret-tool lookup" "secret-tool lookup service tarrydex-cli username api-token"

# The machine's load drifts between hyperfine's two blocks of runs, so the
# same pair is also timed alternately, run by run, and compared by median.
python3 - "$reader" "$runs" <<'PY'
import statistics, subprocess, sys, time
reader, runs = sys.argv[1], int(sys.argv[2])
cmds = {"get_token": [reader],
        "secret-tool lookup": ["secret-tool", "lookup", "service", "tarrydex-cli", "username", "api-token"]}
times = {name: [] for name in cmds}
for i in range(runs):
    order = list(cmds) if i % 2 == 0 else list(reversed(cmds))
    for name in order:
        t0 = time.perf_counter()
        subprocess.run(cmds[name], stdout=subprocess.DEVNULL, check=True)
        times[name].append((time.perf_counter() - t0) * 1000)
print(f"alternating, {runs} runs each:")
for name, t in times.items():
    print(f"  {name:<20} median {statistics.median(t):6.2f} ms   mean {statistics.mean(t):6.2f} ms   min {min(t):6.2f} ms")
ratio = statistics.median(times["get_token"]) / statistics.median(times["secret-tool lookup"])
print(f"  get_token / secret-tool (medians): {ratio:.2f}")
PY
