#!/usr/bin/env bash
# nvx listen --snmp --json beside snmptrapd -f -Lo -On, each fed the same stream of
# SNMPv2c traps (five bindings, a sequence number in one) at a steady rate over
# loopback, in a network namespace of its own so that the host's UDP drop counters
# count this run alone. Prints, for each receiver, the traps sent, printed, missing,
# and dropped by the host (receive queues full), and the ratio of the two receivers'
# printed traps.
#
#   bash bench/snmp_listen_bench.sh [PATH-TO-nvx] [RATE] [SECONDS]
#        (defaults: build/tools/nvx/nvx, 50000 traps a second, 5 seconds)
#
# Needs root (a network namespace) and snmptrapd (Debian package snmptrapd), which
# it installs when it can; skips with a message otherwise.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
nvx=$(realpath -m "${1:-$root/build/tools/nvx/nvx}")
rate=${2:-50000}
seconds=${3:-5}

skip() {
    echo "snmp_listen_bench: skipped: $*"
    exit 0
}
if [[ ${NVX_BENCH_INSIDE:-} != 1 ]]; then
    [[ $(id -u) -eq 0 ]] || skip "needs root (a network namespace of its own)"
    source "$root/scripts/packages.sh"
    nvx_install_packages snmptrapd python3 util-linux >/dev/null 2>&1 || true
    [[ -x /usr/sbin/snmptrapd ]] || skip "snmptrapd is not installed (Debian package snmptrapd)"
    [[ -x $nvx ]] || skip "no nvx program at $nvx (build it first)"
    NVX_BENCH_INSIDE=1 exec unshare --net "$0" "$nvx" "$rate" "$seconds"
fi

ip link set lo up
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Sends rate traps a second for seconds to 127.0.0.1:port, numbered from 0 in a
# Counter32 binding (.1.3.6.1.9.1, the number plus 2^24 so that it always takes
# four bytes), paced in steps of a millisecond.
send() {
    python3 - "$1" "$rate" "$seconds" <<'PY'
import socket, sys, time
port, rate, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
def tlv(tag, body): 
    n = len(body)
    head = bytes([n]) if n < 128 else bytes([0x81, n]) if n < 256 else bytes([0x82, n >> 8, n & 255])
    return bytes([tag]) + head + body
def oid(text):
    ids = [int(x) for x in text.split('.')]
    out = bytes([40 * ids[0] + ids[1]])
    for i in ids[2:]:
        enc = [i & 127]; i >>= 7
        while i: enc.insert(0, 0x80 | (i & 127)); i >>= 7
        out += bytes(enc)
    return tlv(6, out)
seq_value = b'\x41\x04\x01\x00\x00\x00'
bindings = [
    tlv(0x30, oid('1.3.6.1.2.1.1.3.0') + tlv(0x43, b'\x01\xe2\x40')),
    tlv(0x30, oid('1.3.6.1.6.3.1.1.4.1.0') + oid('1.3.6.1.6.3.1.1.5.3')),
    tlv(0x30, oid('1.3.6.1.9.1') + seq_value),
    tlv(0x30, oid('1.3.6.1.2.1.2.2.1.2.7') + tlv(4, b'GigabitEthernet0/7')),
    tlv(0x30, oid('1.3.6.1.2.1.2.2.1.8.7') + tlv(2, b'\x02')),
]
pdu = tlv(0xA7, tlv(2, b'\x01') + tlv(2, b'\x00') + tlv(2, b'\x00') + tlv(0x30, b''.join(bindings)))
msg = bytearray(tlv(0x30, tlv(2, b'\x01') + tlv(4, b'public') + pdu))
at = bytes(msg).index(seq_value) + 3
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
dest = ('127.0.0.1', port)
total = int(rate * seconds)
start = time.perf_counter()
sent = 0
while sent < total:
    due = min(total, int((time.perf_counter() - start) * rate) + 1)
    while sent < due:
        msg[at:at + 3] = sent.to_bytes(3, 'big')
        s.sendto(msg, dest)
        sent += 1
    time.sleep(0.0002)
elapsed = time.perf_counter() - start
print(f"{sent} {elapsed:.3f}")
PY
}

udp_drops() {
    awk '/^Udp:/ { if (!names) { names = 1; for (i = 1; i <= NF; i++) col[$i] = i; next }
                   print $col["RcvbufErrors"] }' /proc/net/snmp
}

# Waits until a file stops growing (at most 30 seconds).
settle() {
    local last=-1 size
    for _ in $(seq 1 60); do
        size=$(stat -c %s "$1")
        [[ $size == "$last" ]] && return
        last=$size
        sleep 0.5
    done
}

# Counts the distinct sequence numbers a receiver printed.
count_nvx() {
    python3 - "$1" <<'PY'
import json, sys
seen = set()
for line in open(sys.argv[1]):
    try:
        m = json.loads(line)
    except ValueError:
        continue
    for b in m.get("bindings", []):
        if b["oid"] == ".1.3.6.1.9.1":
            seen.add(b["value"] - (1 << 24))
print(len(seen))
PY
}
count_trapd() {
    grep -o '\.1\.3\.6\.1\.9\.1 = Counter32: [0-9]*' "$1" | sort -u | wc -l
}

run() {  # NAME PORT OUTPUT COUNTER
    local before after result sent elapsed printed
    before=$(udp_drops)
    result=$(send "$2")
    read -r sent elapsed <<<"$result"
    settle "$3"
    after=$(udp_drops)
    printed=$($4 "$3")
    printf '%-28s sent %d in %.2f s (%.0f/s), printed %d, missing %d, dropped by the host %d\n' \
        "$1" "$sent" "$elapsed" "$(echo "$sent / $elapsed" | bc -l)" "$printed" \
        $((sent - printed)) $((after - before))
    echo "$printed" >"$work/$1.count"
}

"$nvx" listen --snmp --json 162 >"$work/nvx.out" 2>"$work/nvx.err" &
pids+=($!)
echo "disableAuthorization yes" >"$work/snmptrapd.conf"
SNMP_PERSISTENT_DIR=$work MIBS= /usr/sbin/snmptrapd -f -Lo -On -C -c "$work/snmptrapd.conf" \
    -m "" udp:127.0.0.1:1162 >"$work/trapd.out" 2>&1 &
pids+=($!)
sleep 1.5

echo "snmp_listen_bench: $rate traps a second for $seconds s to each receiver, one at a time"
run "nvx listen --snmp --json" 162 "$work/nvx.out" count_nvx
run "snmptrapd -f -Lo -On" 1162 "$work/trapd.out" count_trapd
nvx_printed=$(cat "$work/nvx listen --snmp --json.count")
trapd_printed=$(cat "$work/snmptrapd -f -Lo -On.count")
if ((trapd_printed > 0)); then
    printf 'ratio nvx printed / snmptrapd printed: %.2f\n' "$(echo "$nvx_printed / $trapd_printed" | bc -l)"
fi
