#!/usr/bin/env bash
# Fails on any include that runs against the library's floors (cmake/floors.txt):
# from a folder into a higher floor or into a sibling folder of its own floor, and
# from portable code into a platform folder (frame/posix/, frame/win32/); and on a
# folder of the floors without its front header (FOLDER/FOLDER.h, "// FOLDER/: ...").
#
#   bash scripts/check-includes.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

declare -A floor
n=0
while read -r line; do
    line=${line%%#*}
    [[ -z ${line// /} ]] && continue
    for dir in $line; do floor[$dir]=$n; done
    n=$((n + 1))
done <cmake/floors.txt

bad=0
for dir in "${!floor[@]}"; do
    while IFS=: read -r file lineno target; do
        target=${target#*\"}
        target=${target%%\"*}
        top=${target%%/*}
        [[ $target == */* && -n ${floor[$top]+set} ]] || continue
        why=
        if [[ $target == frame/posix/* || $target == frame/win32/* ]]; then
            [[ $file == frame/posix/* || $file == frame/win32/* ]] || why="platform folder from portable code"
        elif [[ $top != "$dir" ]] && ((floor[$top] >= floor[$dir])); then
            why="floor ${floor[$top]} ($top) from floor ${floor[$dir]} ($dir)"
        fi
        if [[ -n $why ]]; then
            echo "$file:$lineno: includes \"$target\": $why"
            bad=1
        fi
    done < <(grep -rn --include='*.cpp' --include='*.h' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$dir")
done
# Every folder of the floors keeps its front header, FOLDER/FOLDER.h, saying what the
# folder is for (probes/probes.h, sockets/sockets.h, ...).
for dir in "${!floor[@]}"; do
    front=$dir/$(basename "$dir").h
    if ! head -n 1 "$front" 2>/dev/null | grep -q "^// $dir/: "; then
        echo "$front: the folder's front header is missing or does not begin \"// $dir/: \""
        bad=1
    fi
done
((bad == 0)) && echo "includes follow the floors of cmake/floors.txt"
exit $bad
