#!/usr/bin/env bash
# Fails where internal code calls the library's exported functions instead of the
# internal ones beneath them, and where the tool reaches into the library:
#
#   - no library file (the folders of cmake/floors.txt, platform folders included)
#     calls a function include/nvx.h exports, except the file that defines it and
#     the exceptions listed below, each with its reason;
#   - tools/ includes nvx.h, its own headers and system headers, and of the
#     library's internal headers only those listed below.
#
# Comments and string literals are not read. Each fault is printed as
# FILE:LINE: what, and the script exits non-zero.
#
#   bash scripts/check-calls.sh [SOURCE-ROOT]     (default: this checkout)
set -uo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root"

# Calls of exported functions allowed outside their defining file: FUNCTION FILE
# REASON. FILE is a path, or a folder ending in /, or * for every library file.
allowed_calls() {
    cat <<'EOF'
NVX_socket              *   the socket wrappers are the way down: NVX_socket of family 6 opens an IPX-over-UDP socket
NVX_bind                *   the socket wrappers are the way down: the IPX-over-UDP layer takes its sockets' binds
NVX_recvfrom            *   the socket wrappers are the way down: the IPX-over-UDP layer strips its header here
NVX_recv                *   the socket wrappers are the way down: the exceptional-condition poll and the IPX layer
NVX_send                *   the socket wrappers are the way down: the exceptional-condition poll before each send
NVX_connect             *   the socket wrappers are the way down to the socket layer
NVX_listen              *   the socket wrappers are the way down to the socket layer
NVX_ioctlsocket         *   the socket wrappers are the way down: the one place that sets a socket non-blocking
NVX_FD_ZERO             *   descriptor sets have no other definition; the calls need no start-up
NVX_FD_SET              *   descriptor sets have no other definition; the calls need no start-up
NVX_FD_ISSET            *   descriptor sets have no other definition; the calls need no start-up
NVX_getlasterror        *   the last error as the caller of a socket wrapper reads it, on either platform
NVX_gethostbyname       addressing/host_cache.cpp   the cache asks the guarded look-up, which holds the switches, placeholders and back-off
NVX_gethostbyaddr       addressing/host_cache.cpp   the cache asks the guarded look-up, which holds the switches, placeholders and back-off
EOF
}

# The library's internal headers the tool may include: data or rules it must not
# copy, each header-only (the tool links the shared library, never its internals).
allowed_tool_includes() {
    cat <<'EOF'
addressing/method_rows.h    the method names of the tool's lists are the table's own rows
addressing/placeholder.h    the one rule of which addresses are placeholders
EOF
}

floors=()
while read -r line; do
    line=${line%%#*}
    for dir in $line; do floors+=("$dir"); done
done <cmake/floors.txt

# The source of a file without comments and string literals, lines kept in place.
strip() {
    perl -0777 -pe 's{/\*(.*?)\*/}{"\n" x ($1 =~ tr/\n//)}gse;
        s{//[^\n]*}{}g; s{"(?:\\.|[^"\\\n])*"}{""}g; s{'"'"'(?:\\.|[^'"'"'\\\n])*'"'"'}{0}g' "$1"
}

exported=$(grep -hoE 'NVX_API[^(;]*\(' include/nvx.h include/*/nvx_codes.h |
    sed -E 's/[[:space:]]*\($//; s/.*[^A-Za-z0-9_]//' | sort -u)
[[ -n $exported ]] || { echo "check-calls: no exported function found in include/nvx.h"; exit 2; }
names=$(paste -sd'|' <<<"$exported")

sources=$(find "${floors[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

declare -A defined_in
while IFS=: read -r file text; do
    name=$(sed -E 's/[[:space:]]*\($//; s/.*[^A-Za-z0-9_]//' <<<"${text%%(*}(")
    defined_in[$name]=$file
done < <(grep -oE 'extern "C" NVX_API[^(;]*\(' $sources /dev/null)

declare -A used
allowed() {  # allowed NAME FILE
    local fn where reason
    while read -r fn where reason; do
        [[ $fn == "$1" ]] || continue
        if [[ $where == "*" || $where == "$2" || ($where == */ && $2 == "$where"*) ]]; then
            used["$fn $where"]=1
            return 0
        fi
    done < <(allowed_calls)
    return 1
}

bad=0
for file in $sources; do
    while IFS=: read -r lineno text; do
        for name in $(grep -oE "(^|[^A-Za-z0-9_])($names)[[:space:]]*\(" <<<"$text" |
            grep -oE "_?NVXS?_[A-Za-z0-9_]+"); do
            [[ ${defined_in[$name]:-} == "$file" ]] && continue
            allowed "$name" "$file" && continue
            echo "$file:$lineno: calls the exported $name (defined in ${defined_in[$name]:-no library file}); call the internal function beneath it"
            bad=1
        done
    done < <(strip "$file" | grep -nE "(^|[^A-Za-z0-9_])($names)[[:space:]]*\(")
done

# An exception nothing needs any more is named, so that it is taken off the list.
while read -r fn where reason; do
    [[ -n ${used["$fn $where"]:-} ]] || echo "note: the exception for $fn in $where is used nowhere"
done < <(allowed_calls)

tool_allowed=$(allowed_tool_includes | awk '{print $1}')
while IFS=: read -r file lineno text; do
    target=${text#*\"}
    target=${target%%\"*}
    # Beside the including file first, then on the include path, as the compiler looks.
    resolved=$target
    [[ -f $(dirname "$file")/$target ]] &&
        resolved=$(realpath -m --relative-to="$root" "$(dirname "$file")/$target")
    [[ $resolved == tools/* || $resolved == nvx.h || $resolved == include/nvx.h ]] && continue
    grep -qxF "$resolved" <<<"$tool_allowed" && continue
    echo "$file:$lineno: includes \"$target\" ($resolved): the tool includes nvx.h and only the internal headers scripts/check-calls.sh lists"
    bad=1
done < <(grep -rnE --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' tools)

((bad == 0)) && echo "internal code calls internal functions; the tool includes only what it may"
exit $bad
