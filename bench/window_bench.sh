#!/usr/bin/env bash
# Figures of the real window, under a private X server:
#   startup_first_frame_ms  from starting the process to its first presented frame (median of runs)
#   idle_cpu_percent        CPU used by the process while the window sits idle for 5 s
set -euo pipefail

BIN=${CORVANE_BIN:-@CMAKE_BINARY_DIR@/corvane}
# Never reach the real update service from a measurement run.
export CORVANE_UPDATE_URL=${CORVANE_UPDATE_URL:-http://127.0.0.1:9}
RUNS=${CORVANE_BENCH_RUNS:-5}
IDLE_SECONDS=5

[ -x "$BIN" ] || { echo "window_bench: $BIN is not built" >&2; exit 1; }
if [ -z "${CORVANE_BENCH_IN_XVFB:-}" ]; then
    command -v xvfb-run >/dev/null || { echo "window_bench: xvfb-run is missing (Debian package xvfb)" >&2; exit 1; }
    exec env CORVANE_BENCH_IN_XVFB=1 xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

work=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -TERM "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }

# Starts the window and waits for its first frame; sets $pid and $ms (start to first frame).
start_once() {
    local ff=$work/first-frame
    rm -f "$ff"
    mkdir -p "$work/home"
    local t0
    t0=$(date +%s%N)
    HOME=$work/home CORVANE_FIRST_FRAME_FILE=$ff "$BIN" >"$work/out.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 600); do
        [ -s "$ff" ] && break
        kill -0 "$pid" 2>/dev/null || { echo "window_bench: corvane exited early:" >&2; cat "$work/out.log" >&2; exit 1; }
        sleep 0.05
    done
    [ -s "$ff" ] || { echo "window_bench: no frame within 30 s" >&2; exit 1; }
    local t1
    t1=$(cat "$ff")
    ms=$(( (t1 - t0) / 1000000 ))
}

stop() {
    kill -TERM "$pid"
    wait "$pid" || { echo "window_bench: corvane did not exit cleanly" >&2; exit 1; }
    pid=
}

times=()
for _ in $(seq 1 "$RUNS"); do
    start_once
    times+=("$ms")
    stop
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')

start_once
sleep 1  # let the first frames settle
hz=$(getconf CLK_TCK)
c0=$(cpu_ticks "$pid")
sleep "$IDLE_SECONDS"
c1=$(cpu_ticks "$pid")
stop
idle=$(awk -v d=$((c1 - c0)) -v hz="$hz" -v s="$IDLE_SECONDS" 'BEGIN { printf "%.2f", 100 * d / (hz * s) }')

echo "figure startup_first_frame_ms $median"
echo "figure idle_cpu_percent $idle"
