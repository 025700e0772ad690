# Sourced by the fleet benchmarks (list_probe_bench.sh, serve_bench.sh): network
# namespaces of answering and silent devices, made here and removed when the script
# exits. A prober namespace ($p) is joined to two routed /16 networks: 10.201/16
# answers every address (the whole /16 is local there), 10.202/16 drops everything (a
# blackhole route). One neighbour per link, entered permanently. Also gives $work, a
# scratch folder removed at the end, and
#
#   fleet_ipv6                the same over IPv6 on the same links: 2001:db8:201::/112
#                             answers, 2001:db8:202::/112 drops
#   fleet_list NET COUNT      the file of COUNT addresses of 10.NET/16, from 10.NET.0.0
#   fleet_list6 NET COUNT     the file of COUNT addresses of 2001:db8:NET::/112, from
#                             its first
#   fleet_run COMMAND...      runs the command in the prober's namespace
#
# Needs root, iproute2 and nsenter (util-linux).
tag=nvxb$$
p=$tag-p a=$tag-a s=$tag-s
work=$(mktemp -d)
fleet_cleanup() {
    for ns in "$p" "$a" "$s"; do ip netns del "$ns" 2>/dev/null; done
    rm -rf "$work"
}
trap fleet_cleanup EXIT

set -e
for ns in "$p" "$a" "$s"; do ip netns add "$ns"; ip -n "$ns" link set lo up; done
ip -n "$p" link add pa type veth peer name ap netns "$a"
ip -n "$p" link add ps type veth peer name sp netns "$s"
ip -n "$a" link set ap address 02:6e:76:78:00:02
ip -n "$s" link set sp address 02:6e:76:78:00:06
for l in "$p pa" "$p ps" "$a ap" "$s sp"; do set -- $l; ip -n "$1" link set "$2" up; done
ip -n "$p" addr add 10.200.0.1/30 dev pa
ip -n "$a" addr add 10.200.0.2/30 dev ap
ip -n "$p" addr add 10.200.0.5/30 dev ps
ip -n "$s" addr add 10.200.0.6/30 dev sp
ip -n "$p" neigh replace 10.200.0.2 lladdr 02:6e:76:78:00:02 dev pa nud permanent
ip -n "$p" neigh replace 10.200.0.6 lladdr 02:6e:76:78:00:06 dev ps nud permanent
ip -n "$p" route add 10.201.0.0/16 via 10.200.0.2
ip -n "$p" route add 10.202.0.0/16 via 10.200.0.6
ip -n "$a" route add local 10.201.0.0/16 dev lo
ip -n "$s" route add blackhole 10.202.0.0/16
ip netns exec "$s" sysctl -qw net.ipv4.ip_forward=1
set +e

fleet_ipv6() {
    set -e
    ip -n "$p" addr add 2001:db8:200::1/64 dev pa nodad
    ip -n "$a" addr add 2001:db8:200::2/64 dev ap nodad
    ip -n "$p" addr add 2001:db8:200:1::1/64 dev ps nodad
    ip -n "$s" addr add 2001:db8:200:1::2/64 dev sp nodad
    ip -n "$p" neigh replace 2001:db8:200::2 lladdr 02:6e:76:78:00:02 dev pa nud permanent
    ip -n "$p" neigh replace 2001:db8:200:1::2 lladdr 02:6e:76:78:00:06 dev ps nud permanent
    ip -n "$p" -6 route add 2001:db8:201::/112 via 2001:db8:200::2
    ip -n "$p" -6 route add 2001:db8:202::/112 via 2001:db8:200:1::2
    ip -n "$a" -6 route add local 2001:db8:201::/112 dev lo
    ip -n "$s" -6 route add blackhole 2001:db8:202::/112
    ip netns exec "$s" sysctl -qw net.ipv6.conf.all.forwarding=1
    set +e
}

fleet_list() {
    local file=$work/$1-$2
    awk -v net="$1" -v n="$2" 'BEGIN { for (i = 0; i < n; i++)
        printf "10.%d.%d.%d\n", net, int(i / 256), i % 256 }' >"$file"
    echo "$file"
}

fleet_list6() {
    local file=$work/6-$1-$2
    awk -v net="$1" -v n="$2" 'BEGIN { for (i = 0; i < n; i++)
        printf "2001:db8:%d::%x\n", net, i }' >"$file"
    echo "$file"
}

fleet_run() {
    nsenter --net="/run/netns/$p" "$@"
}
