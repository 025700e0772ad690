#!/usr/bin/env bash
# Shows that the source checks catch what they are for: each fault is planted in a
# copy of the sources, and the check must fail on it naming the planted file (and
# pass on the copy before the fault).
#
#   bash scripts/test-checks.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

floors=$(sed 's/#.*//' "$root/cmake/floors.txt" | tr -s ' \n' ' ')
copy() {  # a fresh copy of what the checks read, in $work/src
    rm -rf "$work/src"
    mkdir -p "$work/src/cmake"
    cp "$root/cmake/floors.txt" "$work/src/cmake/"
    # shellcheck disable=SC2086
    (cd "$root" && cp -r include scripts tools $floors "$work/src/")
}

failed=0
# expect CHECK FILE: the check fails on the copy, naming FILE.
expect() {
    local out
    if out=$(bash "$work/src/scripts/$1" 2>&1); then
        echo "test-checks: $1 passed with a planted fault in $2"
        failed=1
    elif ! grep -q "^$2:" <<<"$out"; then
        echo "test-checks: $1 failed without naming $2:"
        echo "$out"
        failed=1
    else
        echo "test-checks: $1 fails on $2 as it should: $(grep -m1 "^$2:" <<<"$out")"
    fi
}

copy
for check in check-includes.sh check-calls.sh; do
    bash "$work/src/scripts/$check" >/dev/null ||
        { echo "test-checks: $check fails on the unchanged sources"; failed=1; }
done

# A probe calling an exported function of a floor below.
printf '#include "nvx.h"\nint Planted(const char* t, struct sockaddr* a) {\n    return NVX_FillAddr(t, 2, 0, a);\n}\n' \
    >"$work/src/probes/planted_call.cpp"
expect check-calls.sh probes/planted_call.cpp

# A library file calling an exported function of its own folder's other file.
copy
printf '#include "nvx.h"\nint Planted() { return NVX_GetTokenType("x"); }\n' >"$work/src/addressing/planted_call.cpp"
expect check-calls.sh addressing/planted_call.cpp

# The tool including an internal header the list does not name.
copy
printf '#include "../../frame/text.h"\n' >"$work/src/tools/nvx/planted_include.cpp"
expect check-calls.sh tools/nvx/planted_include.cpp

# The ground floor including from a higher one.
copy
printf '#include "probes/probes.h"\n' >"$work/src/frame/planted_include.cpp"
expect check-includes.sh frame/planted_include.cpp

# Portable code including a platform folder.
copy
printf '#include "frame/posix/fail.h"\n' >"$work/src/sockets/planted_include.cpp"
expect check-includes.sh sockets/planted_include.cpp

# A folder of the floors without its front header.
copy
rm "$work/src/streams/streams.h"
expect check-includes.sh streams/streams.h

exit $failed
