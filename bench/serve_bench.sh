#!/usr/bin/env bash
# nvx serve beside Debian's prometheus-smokeping-prober in one run, each probing the
# same 10,000 answering devices once a second (in network namespaces made here and
# removed at the end): the CPU time each spends per period and its resident memory,
# and the ratios nvx / prober (the goal: at most 0.5 each). Then nvx serve alone on
# 65,535 answering devices: the periods of one second kept and missed, and the median
# time of a scrape of their metrics (the goal: under the period).
#
#   bash bench/serve_bench.sh [PATH-TO-nvx]     (default: build/tools/nvx/nvx)
#
# Needs root (namespaces, raw sockets), the prober and curl, which it installs when it
# can (scripts/packages.sh); skips with a message otherwise. NVX_BENCH_SECONDS: how
# long each is measured after a warm-up of 5 s (default 15); NVX_BENCH_START_SECONDS:
# how long the prober may take to start (default 300).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
nvx=$(realpath -m "${1:-$root/build/tools/nvx/nvx}")
prober=/usr/bin/prometheus-smokeping-prober

skip() {
    echo "serve_bench: skipped: $*"
    exit 0
}
[[ $(id -u) -eq 0 ]] || skip "needs root (network namespaces and raw sockets)"
source "$root/scripts/packages.sh"
nvx_install_packages prometheus-smokeping-prober curl iproute2 bc >/dev/null 2>&1 || true
[[ -x $prober ]] || skip "the prober is not installed (Debian package prometheus-smokeping-prober)"
command -v curl >/dev/null || skip "curl is not installed"
[[ -x $nvx ]] || skip "no nvx program at $nvx (build it first)"
"$nvx" serve --help >/dev/null 2>&1 || skip "this nvx has no serve command"
source "$root/bench/fleet_netns.sh"

seconds=${NVX_BENCH_SECONDS:-15}
start_limit=${NVX_BENCH_START_SECONDS:-300}
ticks=$(getconf CLK_TCK)
pids=()
stop_all() {
    local pid
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    pids=()
}
trap 'stop_all; fleet_cleanup' EXIT

# cpu_seconds PID: user and system time of the process so far.
cpu_seconds() {
    awk -v t="$ticks" '{ print ($14 + $15) / t }' "/proc/$1/stat"
}
# rss_kb PID: its resident memory now.
rss_kb() {
    awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"
}
# scrape PORT: the metrics page (from inside the prober's namespace).
scrape() {
    fleet_run curl -s --max-time 30 "http://127.0.0.1:$1/metrics"
}
# sample PAGE-FILE PREFIX: the value of the first sample starting with PREFIX.
sample() {
    grep -m1 "^$2" "$1" | awk '{ print $NF }'
}

# measure NAME PORT COMMAND...: starts the exporter in the prober's namespace, lets it
# start and warm up, then writes "CPU-PER-PERIOD RSS-KB" over the next $seconds one-second
# periods to $work/NAME.figures, leaving its first and last pages in $work/NAME.before
# and $work/NAME.page. It keeps running (in pids) until stop_all.
measure() {
    local name=$1 port=$2
    shift 2
    # Not through a function: $! is then the exporter itself, not a subshell.
    nsenter --net="/run/netns/$p" "$@" >"$work/$name.out" 2>"$work/$name.err" &
    local pid=$!
    pids+=("$pid")
    # Serving at last, then 5 s more. The prober starts its pingers one at a time and
    # listens after the last; each start costs more than the one before (every
    # pinger's raw socket gets every reply), so it is given start_limit seconds, and
    # measured as far as it got when it has not started them all by then.
    # A deadline in seconds: a try that times out counts its five seconds too.
    local deadline=$((SECONDS + start_limit))
    while ((SECONDS < deadline)); do
        fleet_run curl -s -o /dev/null --max-time 5 "http://127.0.0.1:$port/metrics" && break
        sleep 1
    done
    sleep 5
    local cpu0 cpu1
    cpu0=$(cpu_seconds "$pid")
    started0=$(grep -c 'msg="Starting prober"' "$work/$name.err")
    scrape "$port" >"$work/$name.before"
    sleep "$seconds"
    cpu1=$(cpu_seconds "$pid")
    started1=$(grep -c 'msg="Starting prober"' "$work/$name.err")
    echo "$(echo "($cpu1 - $cpu0) / $seconds" | bc -l) $(rss_kb "$pid")" >"$work/$name.figures"
    scrape "$port" >"$work/$name.page"
}

list10k=$(fleet_list 201 10000)
{
    echo "targets:"
    echo "- hosts:"
    sed 's/^/  - /' "$list10k"
    echo "  interval: 1s"
    echo "  protocol: icmp"
} >"$work/smokeping.yml"

echo "10,000 answering devices, one probe each a second, measured over $seconds s:"
measure prober 9374 "$prober" --privileged --config.file="$work/smokeping.yml" \
    --web.listen-address=127.0.0.1:9374 --log.level=info
read -r p_cpu p_kb <"$work/prober.figures"
p_started="$started0 to $started1"
p_answered=$(awk '/^smokeping_response_duration_seconds_count\{/ && $NF > 0 { n++ }
    END { print n + 0 }' "$work/prober.page")
p_bytes=$(wc -c <"$work/prober.page")
stop_all
measure nvx 9834 "$nvx" serve -f "$list10k" --period 1000 --timeout 500 --interval 0 \
    --listen 127.0.0.1:9834
read -r n_cpu n_kb <"$work/nvx.figures"
n_up=$(sample "$work/nvx.page" 'nvx_serve_targets{outcome="up"}')
n_missed=$(($(sample "$work/nvx.page" nvx_serve_periods_missed_total) -
    $(sample "$work/nvx.before" nvx_serve_periods_missed_total)))
stop_all
printf '%-30s %14s %12s\n' "" "cpu_s/period" "rss_kb"
printf '%-30s %14.4f %12d\n' "prometheus-smokeping-prober" "$p_cpu" "$p_kb"
printf '%-30s %14.4f %12d\n' "nvx serve" "$n_cpu" "$n_kb"
printf '%-30s %14.2f %12.2f\n' "ratio nvx / prober" "$(echo "$n_cpu / $p_cpu" | bc -l)" \
    "$(echo "$n_kb / $p_kb" | bc -l)"
echo "prober: $p_started of 10000 pingers running while measured, $p_answered devices with" \
    "answers on its page ($p_bytes bytes; none while it has not started them all)"
echo "nvx: $n_up up, $n_missed periods missed"
printf 'CPU time per period, nvx / prober: %.2f (target <= 0.50)\n' "$(echo "$n_cpu / $p_cpu" | bc -l)"
printf 'resident memory, nvx / prober: %.2f (target <= 0.50)\n' "$(echo "$n_kb / $p_kb" | bc -l)"

echo
echo "65,535 answering devices, a period of 1 s, measured over $seconds s:"
list64k=$(fleet_list 201 65535)
measure nvx64k 9834 "$nvx" serve -f "$list64k" --period 1000 --timeout 500 --interval 0 \
    --listen 127.0.0.1:9834
read -r n_cpu n_kb <"$work/nvx64k.figures"
page=$work/nvx64k.page
kept=$(($(sample "$page" nvx_serve_periods_kept_total) -
    $(sample "$work/nvx64k.before" nvx_serve_periods_kept_total)))
missed=$(($(sample "$page" nvx_serve_periods_missed_total) -
    $(sample "$work/nvx64k.before" nvx_serve_periods_missed_total)))
echo "periods kept $kept, missed $missed; $(sample "$page" 'nvx_serve_targets{outcome="up"}') up;" \
    "last round $(sample "$page" nvx_serve_round_duration_seconds) s;" \
    "cpu $(printf '%.3f' "$n_cpu") s/period, rss $n_kb kB"
times=()
for ((i = 0; i < 11; ++i)); do
    times+=("$(fleet_run curl -s -o /dev/null --max-time 30 -w '%{time_total}' \
        http://127.0.0.1:9834/metrics)")
done
median=$(printf '%s\n' "${times[@]}" | sort -g | sed -n 6p)
echo "scrape of $(wc -c <"$page") bytes: median $median s of 11 (period 1 s);" \
    "ratio to the period $(printf '%.2f' "$median")"
echo "65,535 devices at a 1 s period: periods missed $missed (target <= 0)"
echo "65,535 devices: median scrape / the period $(printf '%.2f' "$median") (target <= 1.00)"
stop_all
