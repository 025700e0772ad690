#!/usr/bin/env bash
# Builds nvx for release and runs every benchmark of bench/ (each program, then each
# script, which need root and skip themselves without it), then prints each figure
# that has a goal beside that goal and whether it was met. Exits 1 when a figure
# falls short, a benchmark fails, or one prints no figure it could be judged by.
#
#   bash scripts/bench.sh [--judge] [BUILD-DIR]        (default: build-bench/)
#
# Each benchmark's whole output is kept in BUILD-DIR/bench-logs/; --judge judges the
# last run's output again without building or running anything.
#
# Not run by CI: its machines are too noisy to judge speed. Run it before and after
# a change to a measured path, on a quiet machine. NVX_JOBS: parallel build jobs.
#
# A benchmark states its goal on the line of its figure, as "(target <= X)",
# "(target >= X)", "wanted >= X" or "(bound X ms)" after a median; the two scripts
# that print tables have their goals here (the list probe: answering lists at most
# 0.5 x fping's wall time, silent ones by their own line of time past the time-out,
# peak memory of the 65,535-device lists at most fping's; trap receiving: no trap
# lost that the host delivered).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
judge_only=0
[[ ${1:-} == --judge ]] && { judge_only=1; shift; }
build=$(realpath -m "${1:-$root/build-bench}")
jobs=${NVX_JOBS:-$(nproc)}
logs=$build/bench-logs
failed=()

say() { printf '== %s\n' "$*"; }

run_all() {
say "release build in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNVX_WERROR=ON \
    -DNVX_BUILD_TESTS=OFF >/dev/null || { say "configure failed"; exit 1; }
cmake --build "$build" -j "$jobs" >/dev/null || { say "build failed"; exit 1; }
rm -rf "$logs"
mkdir -p "$logs"

for src in "$root"/bench/*.cpp; do
    name=$(basename "$src" .cpp)
    program=$build/bench/$name
    say "$name"
    if [[ ! -x $program ]]; then
        echo "$name: not built (is Google Benchmark installed?)" | tee "$logs/$name"
        failed+=("$name")
        continue
    fi
    "$program" >"$logs/$name" 2>&1 || failed+=("$name")
done
for script in "$root"/bench/*.sh; do
    # A script without its executable bit is a helper the benchmarks source.
    [[ -x $script ]] || continue
    name=$(basename "$script" .sh)
    say "$name"
    bash "$script" "$build/tools/nvx/nvx" >"$logs/$name" 2>&1 || failed+=("$name")
done
}
((judge_only)) || run_all

# judge NAME < LOG: one line per figure with a goal: NAME|FIGURE|VALUE|OP|GOAL.
judge() {
    awk -v bench="$1" '
    function out(figure, value, op, goal) {
        gsub(/\|/, "/", figure)
        sub(/[ :=]+$/, "", figure)
        # The figure without its own value, which has a column.
        if (substr(figure, length(figure) - length(value) + 1) == value)
            figure = substr(figure, 1, length(figure) - length(value))
        sub(/[ :=]+$/, "", figure)
        printf "%s|%s|%s|%s|%s\n", bench, substr(figure, 1, 70), value, op, goal
    }
    function last_number(text,    n, parts) {
        n = split(text, parts, /[^0-9.]+/)
        while (n > 0 && parts[n] == "") n--
        return parts[n]
    }
    { gsub(/\033\[[0-9;]*m/, "") }  # Google Benchmark colours its output on a terminal
    / skipped: / { printf "%s|%s|skipped||\n", bench, $0; next }
    match($0, /\(target (<=|>=) [0-9.]+\)/) {
        split(substr($0, RSTART + 8, RLENGTH - 9), g, " ")
        before = substr($0, 1, RSTART - 1)
        out(before, last_number(before), g[1], g[2]); next
    }
    match($0, /wanted >= [0-9.]+/) {
        goal = substr($0, RSTART + 10, RLENGTH - 10)
        split($0, head, ": ")
        split(head[2], words, " ")
        out(head[1], words[1], ">=", goal); next
    }
    match($0, /\(bound [0-9.]+ ms\)/) {
        goal = substr($0, RSTART + 7, RLENGTH - 10)
        if (match($0, /median [0-9.]+ ms/)) {
            value = substr($0, RSTART + 7, RLENGTH - 10)
            out(substr($0, 1, RSTART - 1), value, "<=", goal)
        }
        next
    }
    # The list probe table: FAMILY COUNT KIND fping_s nvx_s ratio fping_up nvx_up fping_kb
    # nvx_kb mem (FAMILY IPv4 or IPv6); then the list of both families beside its halves.
    # A silent list is judged by its time past the time-out (a line of its own): both
    # tools wait the 500 ms, and fping ends a 10,000-device list within 60 ms of it, so
    # 0.9 of its wall would be less than the time-out itself.
    bench == "list_probe_bench" && $1 ~ /^IPv[46]$/ && $2 ~ /^[0-9]+$/ && NF >= 11 {
        list = $1; for (i = 2; i <= NF - 8; i++) list = list " " $i
        if (list !~ /silent/) out(list ": nvx / fping wall time", $(NF - 5), "<=", "0.50")
        if ($2 >= 65535) out(list ": nvx / fping peak memory", $NF, "<=", "1.00")
        next
    }
    bench == "list_probe_bench" && $1 == "both" && $2 == "families" && NF == 6 {
        out("both families " $3 ": one list / its two halves", $NF, "<=", "1.00")
        next
    }
    bench == "snmp_listen_bench" && /^nvx / && match($0, /missing -?[0-9]+, dropped by the host -?[0-9]+/) {
        split(substr($0, RSTART, RLENGTH), counts, /[^0-9-]+/)
        out("nvx listen --snmp: traps lost that the host delivered", counts[2] - counts[3], "<=", "0")
    }
    ' <"$logs/$1"
}

say "figures and their goals"
short=0
printf '%-22s %-70s %10s  %-10s %s\n' benchmark figure value goal verdict
for log in "$logs"/*; do
    name=$(basename "$log")
    figures=$(judge "$name")
    if [[ -z $figures ]]; then
        printf '%-22s %-70s %10s  %-10s %s\n' "$name" "(no figure with a goal)" - - FAILED
        short=1
        continue
    fi
    while IFS='|' read -r bench figure value op goal; do
        if [[ $value == skipped ]]; then
            printf '%-22s %-70s %10s  %-10s %s\n' "$bench" "${figure:0:70}" - - skipped
            continue
        fi
        verdict=met
        if ! awk -v v="$value" -v g="$goal" -v op="$op" \
            'BEGIN { exit !(op == "<=" ? v + 0 <= g + 0 : v + 0 >= g + 0) }'; then
            verdict=SHORT
            short=1
        fi
        printf '%-22s %-70s %10s  %-10s %s\n' "$bench" "$figure" "$value" "$op $goal" "$verdict"
    done <<<"$figures"
done
for name in "${failed[@]}"; do
    say "$name failed; its output:"
    sed 's/^/    /' "$logs/$name" | tail -20
    short=1
done
((short == 0)) && say "every goal met" || say "some goal not met (above)"
exit $short
