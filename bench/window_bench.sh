#!/usr/bin/env bash
# Figures of the real window, under a private X server:
#   startup_first_frame_ms     from starting the process to its first presented frame (median of runs)
#   idle_cpu_percent           CPU used by the process while the window sits idle for 5 s
#   window_frame_ratio_*       frames of a log tab rendered and presented (window_frames)
#   window_small_tab_rss_mb, window_tabs_closed_rss_growth_mb, window_tab_closed_rss_over_fresh_mb
#                              tab_soak_bench's soak of opened and closed tabs in the real window
#                              (window_soak)
#   window_file_vs_lnav_ratio  from starting the process with a 1 GiB log file on its command line
#                              until every line is in the tab and counted by the default searches
#                              (the processing task's debug line "Idle with N lines stored"),
#                              against `lnav -n -q -c ':goto 100%'` on the same file; both with the
#                              file in the page cache, medians of runs
#   window_file_vs_lnav_ratio_generic  the same on a file of the same kinds of lines written as one
#                              service's records (timestamp and level first, stack traces as
#                              continuation lines), a layout lnav recognises (its generic_log)
#   window_file_vs_lnav_ratio_fragmented  window_file_vs_lnav_ratio on a machine whose free memory
#                              is fragmented, as a busy desktop's is: before each load (ours and
#                              lnav's alike) fragment_memory fills the page cache and leaves the
#                              rest of free memory in small holes, so that a huge page takes
#                              compaction or reclaim
#   window_file_fragmented_compact_stalls  the direct compactions during our fragmented loads
#                              (median of the runs; /proc/vmstat compact_stall before and after the
#                              load: the whole machine's count over the load, which on a quiet
#                              machine is the load's); lnav's count is printed beside it
#
# The log files (made by realistic_log: application, JSON, nginx and klog lines, stack traces,
# colours, long lines, several scripts) are made once in $CORVANE_BENCH_DIR, else
# <temp dir>/corvane-bench, and reused by later runs.
set -euo pipefail

BIN=${CORVANE_BIN:-@CMAKE_BINARY_DIR@/corvane}
GEN=${CORVANE_LOG_GEN:-@CMAKE_BINARY_DIR@/realistic_log}
FRAMES=${CORVANE_WINDOW_FRAMES:-@CMAKE_BINARY_DIR@/window_frames}
SOAK=${CORVANE_WINDOW_SOAK:-@CMAKE_BINARY_DIR@/window_soak}
FRAGMENTER=${CORVANE_FRAGMENTER:-@CMAKE_BINARY_DIR@/fragment_memory}
BENCH_DIR=${CORVANE_BENCH_DIR:-${TMPDIR:-/tmp}/corvane-bench}
FILE_RUNS=${CORVANE_BENCH_FILE_RUNS:-3}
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

median_of() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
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
median=$(median_of "${times[@]}")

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

# ---- frames of a log tab with a search window and with the timeline, rendered and presented

if [ -x "$FRAMES" ]; then
    "$FRAMES" 2>"$work/frames.err" | grep -E '^(figure|#) ' || { echo "window_bench: window_frames failed:" >&2; tail "$work/frames.err" >&2; exit 1; }
else
    echo "# window_frames is not built"
fi

# ---- tabs opened and closed, round after round: what the closed ones leave behind

if [ -x "$SOAK" ]; then
    HOME=$work/home "$SOAK" 2>"$work/soak.err" | grep -E '^(figure|#) ' || { echo "window_bench: window_soak failed:" >&2; tail "$work/soak.err" >&2; exit 1; }
else
    echo "# window_soak is not built"
fi

# ---- 1 GiB files, from start until they are loaded, against lnav

# A counter of /proc/vmstat (0 where the file cannot be read).
vmstat_count() { awk -v k="$1" '$1 == k { print $2; found = 1 } END { if (!found) print 0 }' /proc/vmstat 2>/dev/null || echo 0; }

# Fragments free memory before a load of the fragmented figure (prints its report the first time).
fragment() {
    local out
    out=$("$FRAGMENTER" "$BENCH_DIR/fragment.fill") || return 1
    [ -n "${fragment_reported:-}" ] || { echo "$out"; fragment_reported=1; }
}

# Starts the window on $file and waits for its pipeline to report every line; sets $ms.
load_once() {
    rm -rf "$work/load-home"
    mkdir -p "$work/load-home"
    local out=$work/load.out t0 t1
    t0=$(date +%s%N)
    HOME=$work/load-home CORVANE_LOG="info,corvane::log_processor=debug" "$BIN" "$file" >"$out" 2>&1 &
    pid=$!
    local deadline=$(( $(date +%s) + 600 ))
    until grep -q "Idle with $lines lines stored" "$out"; do
        kill -0 "$pid" 2>/dev/null || { echo "window_bench: corvane exited while loading:" >&2; tail "$out" >&2; exit 1; }
        [ "$(date +%s)" -lt "$deadline" ] || { echo "window_bench: the file did not load within 600 s:" >&2; grep Idle "$out" | tail -3 >&2; exit 1; }
        sleep 0.01
    done
    t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000000 ))
    stop
}

lnav_once() {
    local t0 t1
    t0=$(date +%s%N)
    HOME=$BENCH_DIR/lnav-home XDG_CONFIG_HOME=$BENCH_DIR/lnav-home/.config \
        lnav -n -q -c ':goto 100%' "$file" >"$work/lnav.out" 2>/dev/null </dev/null
    t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000000 ))
}

# file_figure NAME STYLE [fragmented]: the file of that style (made when missing), ours and lnav's
# loads in turns; with "fragmented", each on fragmented free memory, counting compaction stalls.
file_figure() {
    local name=$1 style=$2 fragmented=${3:-}
    file=$BENCH_DIR/window_realistic.log
    [ "$style" = mixed ] || file=$BENCH_DIR/window_realistic_$style.log
    if [ ! -s "$file" ] || [ ! -s "$file.lines" ]; then
        mkdir -p "$BENCH_DIR"
        "$GEN" "$file" $((1 << 30)) "$style" >/dev/null
    fi
    lines=$(cat "$file.lines")
    echo "# $file: $lines lines, $(( $(stat -c %s "$file") / 1048576 )) MiB"
    cat "$file" >/dev/null  # into the page cache
    local ours=() theirs=() have_lnav= our_stalls=() their_stalls=() our_huge=() their_huge=()
    command -v lnav >/dev/null && { have_lnav=1; mkdir -p "$BENCH_DIR/lnav-home"; }
    if [ -n "$fragmented" ] && ! fragment; then
        echo "# $name: free memory could not be fragmented here"
        return 0
    fi
    # One run of `what` (load_once or lnav_once), fragmented first when asked; sets $ms, $stalls
    # and $huge (huge pages the faults of the run got, and fell back from).
    measured() {
        local what=$1 s0 h0 f0
        [ -z "$fragmented" ] || fragment
        s0=$(vmstat_count compact_stall)
        h0=$(vmstat_count thp_fault_alloc)
        f0=$(vmstat_count thp_fault_fallback)
        "$what"
        stalls=$(( $(vmstat_count compact_stall) - s0 ))
        huge="$(( $(vmstat_count thp_fault_alloc) - h0 ))/$(( $(vmstat_count thp_fault_fallback) - f0 ))"
    }
    for _ in $(seq 1 "$FILE_RUNS"); do
        measured load_once
        ours+=("$ms")
        our_stalls+=("$stalls")
        our_huge+=("$huge")
        if [ -n "$have_lnav" ]; then
            measured lnav_once
            theirs+=("$ms")
            their_stalls+=("$stalls")
            their_huge+=("$huge")
        fi
    done
    [ -z "$fragmented" ] || "$FRAGMENTER" "$BENCH_DIR/fragment.fill" --release
    local ours_ms
    ours_ms=$(median_of "${ours[@]}")
    echo "# ours: ${ours[*]} ms; compaction stalls ${our_stalls[*]}; huge pages faulted/fallen back ${our_huge[*]}"
    if [ -n "$have_lnav" ]; then
        echo "# lnav: ${theirs[*]} ms; compaction stalls ${their_stalls[*]}; huge pages faulted/fallen back ${their_huge[*]}"
        awk -v a="$ours_ms" -v b="$(median_of "${theirs[@]}")" -v n="$name" 'BEGIN { printf "figure %s %.2f\n", n, a / b }'
    else
        echo "# lnav did not run (scripts/install-deps.sh installs it)"
    fi
    [ -z "$fragmented" ] || echo "figure window_file_fragmented_compact_stalls $(median_of "${our_stalls[@]}")"
}

file_figure window_file_vs_lnav_ratio mixed
file_figure window_file_vs_lnav_ratio_generic generic
file_figure window_file_vs_lnav_ratio_fragmented mixed fragmented
