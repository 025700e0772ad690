#!/usr/bin/env bash
# The list probe (`nvx probe`, one try, 500 ms, no pause between sends) beside fping
# (-i 0 -r 0 -t 500, -6 for IPv6) on the same lists, in one run: 10,000 and 65,535
# devices that answer and that stay silent, over IPv4 and over IPv6, in network
# namespaces made here and removed at the end. Prints each wall time, the ratio nvx /
# fping, the devices found up and the peak memory (maximum resident set) of both;
# then a list of both families beside its two halves probed one after the other, and
# a repeated run (10 probes per device, 100 ms apart) beside fping -c 10 -p 100 -i 0.
#
#   bash bench/list_probe_bench.sh [PATH-TO-nvx]     (default: build/tools/nvx/nvx)
#
# Needs root (namespaces, raw sockets) and fping, which it installs when it can
# (scripts/packages.sh); skips with a message otherwise.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
nvx=$(realpath -m "${1:-$root/build/tools/nvx/nvx}")

skip() {
    echo "list_probe_bench: skipped: $*"
    exit 0
}
[[ $(id -u) -eq 0 ]] || skip "needs root (network namespaces and raw sockets)"
source "$root/scripts/packages.sh"
nvx_install_packages fping iproute2 time >/dev/null 2>&1 || true
command -v fping >/dev/null || skip "fping is not installed (Debian package fping)"
[[ -x /usr/bin/time ]] || skip "GNU time is not installed (Debian package time)"
[[ -x $nvx ]] || skip "no nvx program at $nvx (build it first)"

source "$root/bench/fleet_netns.sh"
fleet_ipv6

# list FAMILY NET COUNT: COUNT addresses of 10.NET/16 (FAMILY 4) or of
# 2001:db8:NET::/112 (FAMILY 6), from the first on.
list() {
    if [[ $1 == 4 ]]; then fleet_list "$2" "$3"; else fleet_list6 "$2" "$3"; fi
}

# measure OUT COMMAND...: runs the command in the prober's namespace; prints
# "SECONDS PEAK-KB" and leaves its standard output in OUT. The clock is the shell's
# own, so that no program started for the timing is timed.
measure() {
    local out=$1
    shift
    local start end
    start=$EPOCHREALTIME
    ip netns exec "$p" /usr/bin/time -f "%M" -o "$work/mem" "$@" >"$out" 2>"$out.err"
    end=$EPOCHREALTIME
    echo "$(echo "$end - $start" | bc -l) $(tail -n 1 "$work/mem")"
}

# median VALUES...: the middle one (of an odd count).
median() {
    printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"
}

# Each list is probed this many times by each tool, in turns, and the medians shown:
# one run of either swings by a few per cent on a shared machine.
rounds=${NVX_BENCH_ROUNDS:-3}
echo "each figure: the median of $rounds runs, the two tools in turns; up: the fewest found"
past=()
printf '%-26s %9s %9s %7s %9s %9s %10s %10s %7s\n' list fping_s nvx_s ratio fping_up \
    nvx_up fping_kb nvx_kb mem
# The long lists hold 65,535 devices: fping 5.1 refuses 65,536 in one run (its
# sequence numbers run out), and one device fewer keeps the two runs comparable.
for spec in "4 201 10000 answering" "4 202 10000 silent" "4 201 65535 answering" \
    "4 202 65535 silent" "6 201 10000 answering" "6 202 10000 silent" \
    "6 201 65535 answering" "6 202 65535 silent"; do
    set -- $spec
    family=$1
    shift
    file=$(list "$family" "$1" "$2")
    f_times=() n_times=() f_kbs=() n_kbs=() f_up=$2 n_up=$2
    for ((round = 0; round < rounds; ++round)); do
        read -r secs kb < <(measure "$work/fping.out" fping "-$family" -i 0 -r 0 -t 500 -a \
            -f "$file")
        f_times+=("$secs") f_kbs+=("$kb")
        up=$(wc -l <"$work/fping.out")
        ((up < f_up)) && f_up=$up
        read -r secs kb < <(measure "$work/nvx.out" "$nvx" probe --interval 0 --tries 1 \
            --timeout 500 -f "$file")
        n_times+=("$secs") n_kbs+=("$kb")
        up=$(grep -c ' up ' "$work/nvx.out")
        ((up < n_up)) && n_up=$up
        # A run of fping that failed is shown, so that its figures are not taken for
        # a whole run.
        grep -m1 -i 'error' "$work/fping.out.err" | sed 's/^/    fping said: /'
    done
    [[ -n ${NVX_BENCH_KEEP:-} ]] && cp "$work"/*.out* "$NVX_BENCH_KEEP"/
    f_s=$(median "${f_times[@]}") n_s=$(median "${n_times[@]}")
    f_kb=$(median "${f_kbs[@]}") n_kb=$(median "${n_kbs[@]}")
    printf '%-26s %9.3f %9.3f %7.2f %9d %9d %10d %10d %7.2f\n' "IPv$family $2 $3" "$f_s" "$n_s" \
        "$(echo "$n_s / $f_s" | bc -l)" "$f_up" "$n_up" "$f_kb" "$n_kb" \
        "$(echo "$n_kb / $f_kb" | bc -l)"
    # Of a silent list only the time past the 500 ms time-out is the tools' own work.
    [[ $3 == silent ]] && past+=("$(printf 'IPv%s %s silent: time past the 500 ms time-out, nvx %.3f s / fping %.3f s = %.2f (target <= 0.50)' \
        "$family" "$2" "$(echo "$n_s - 0.5" | bc -l)" "$(echo "$f_s - 0.5" | bc -l)" \
        "$(echo "($n_s - 0.5) / ($f_s - 0.5)" | bc -l)")")
done
printf '%s\n' "${past[@]}"

# A list of both families, half answering and half silent in each, beside its IPv4
# and its IPv6 half probed one after the other: the one list should take no longer.
half=${NVX_BENCH_MIXED_HALF:-5000}
v4=$(list 4 201 $((half / 2))) v4s=$(list 4 202 $((half / 2)))
v6=$(list 6 201 $((half / 2))) v6s=$(list 6 202 $((half / 2)))
cat "$v4" "$v4s" >"$work/half4"
cat "$v6" "$v6s" >"$work/half6"
paste -d '\n' "$work/half4" "$work/half6" >"$work/mixed"
m_times=() s_times=()
for ((round = 0; round < rounds; ++round)); do
    read -r mixed _ < <(measure "$work/nvx.out" "$nvx" probe --interval 0 --tries 1 \
        --timeout 500 -f "$work/mixed")
    read -r first _ < <(measure "$work/nvx.out" "$nvx" probe --interval 0 --tries 1 \
        --timeout 500 -f "$work/half4")
    read -r second _ < <(measure "$work/nvx.out" "$nvx" probe --interval 0 --tries 1 \
        --timeout 500 -f "$work/half6")
    m_times+=("$mixed") s_times+=("$(echo "$first + $second" | bc -l)")
done
m_s=$(median "${m_times[@]}") s_s=$(median "${s_times[@]}")
printf '%-26s %9s %9s %7s\n' list halves_s mixed_s ratio
printf '%-26s %9.3f %9.3f %7.2f\n' "both families $((half * 2))" "$s_s" "$m_s" \
    "$(echo "$m_s / $s_s" | bc -l)"

# Repeated probing: answering devices, 10 probes each, 100 ms apart, beside fping -c 10
# -p 100 -i 0 on the same list: the wall time and peak memory of both, and how many
# devices either found short of its 10 answers (the goal: none). fping 5.1 keeps one
# sequence number per request for 10 s out of 65,536, so it refuses 10 x 6,554 devices
# or more ("not enough sequence numbers"): the comparison takes 6,000, and 10,000 run
# with nvx alone, against the 0.9 s its ten periods take at the least.
count=10 period=100 shared=${NVX_BENCH_REPEATED_BOTH:-6000} many=${NVX_BENCH_REPEATED:-10000}

# short_nvx FILE: devices of the CSV rows with fewer than count requests or answers,
# and those missing.
short_nvx() {
    local short seen
    short=$(awk -v n="$count" -F, '$6 != n || $7 != n { s++ } END { print s + 0 }' "$1")
    seen=$(grep -c . "$1")
    echo $((short + $2 - seen))
}

file=$(list 4 201 "$shared")
f_times=() n_times=() f_kbs=() n_kbs=() f_short=0 n_short=0
for ((round = 0; round < rounds; ++round)); do
    read -r secs kb < <(measure "$work/fping.out" fping -c "$count" -p "$period" -i 0 -q \
        -f "$file")
    f_times+=("$secs") f_kbs+=("$kb")
    # fping -q sums each device up on stderr: "ADDRESS : xmt/rcv/%loss = 10/10/0%".
    short=$(awk -v n="$count" -F'[ /=,]+' '/xmt\/rcv/ { if ($6 != n || $7 != n) s++ }
        END { print s + 0 }' "$work/fping.out.err")
    seen=$(grep -c 'xmt/rcv' "$work/fping.out.err")
    ((short += shared - seen, short > f_short)) && f_short=$short
    grep -m1 -i 'error' "$work/fping.out.err" | sed 's/^/    fping said: /'
    read -r secs kb < <(measure "$work/nvx.out" "$nvx" probe -c "$count" -p "$period" \
        --interval 0 --format csv --no-header -f "$file")
    n_times+=("$secs") n_kbs+=("$kb")
    short=$(short_nvx "$work/nvx.out" "$shared")
    ((short > n_short)) && n_short=$short
    grep -m1 -i 'late\|error' "$work/nvx.out.err" | sed 's/^/    nvx said: /'
done
f_s=$(median "${f_times[@]}") n_s=$(median "${n_times[@]}")
f_kb=$(median "${f_kbs[@]}") n_kb=$(median "${n_kbs[@]}")
what="repeated $shared x $count every $period ms"
printf '%s: fping %.3f s, nvx %.3f s; nvx / fping wall time %.2f (target <= 1.00)\n' \
    "$what" "$f_s" "$n_s" "$(echo "$n_s / $f_s" | bc -l)"
printf '%s: fping %d KiB, nvx %d KiB; nvx / fping peak memory %.2f (target <= 1.00)\n' \
    "$what" "$f_kb" "$n_kb" "$(echo "$n_kb / $f_kb" | bc -l)"
printf '%s: devices short of %d answers, fping %d, nvx %d (target <= 0)\n' \
    "$what" "$count" "$f_short" "$n_short"

file=$(list 4 201 "$many")
n_times=() n_short=0
for ((round = 0; round < rounds; ++round)); do
    read -r secs kb < <(measure "$work/nvx.out" "$nvx" probe -c "$count" -p "$period" \
        --interval 0 --format csv --no-header -f "$file")
    n_times+=("$secs")
    short=$(short_nvx "$work/nvx.out" "$many")
    ((short > n_short)) && n_short=$short
    grep -m1 -i 'late\|error' "$work/nvx.out.err" | sed 's/^/    nvx said: /'
done
n_s=$(median "${n_times[@]}")
least=$(echo "($count - 1) * $period / 1000" | bc -l)
what="repeated $many x $count every $period ms, nvx alone"
printf '%s: %.3f s, over the %.1f s of its periods %.2f (target <= 1.10)\n' "$what" "$n_s" \
    "$least" "$(echo "$n_s / $least" | bc -l)"
printf '%s: devices short of %d answers %d (target <= 0)\n' "$what" "$count" "$n_short"
