#!/usr/bin/env bash
# Runs a command as the unprivileged user 65534 (nobody) against a build tree, with
# the source tree and the build at the paths they were built for (CTest files and
# test programs hold absolute paths).
#
#   scripts/as-unprivileged.sh TREE BUILD COPY -- COMMAND...
#
# Must be run as root. COPY is a copy of BUILD owned by 65534: tests may write into
# their build (an install manifest, CTest's logs), and the root-owned original is
# left untouched. Everything happens in a private mount namespace: COPY is mounted
# over BUILD, and when a folder above TREE is closed to other users (a clone under
# /root), a small tmpfs holding only the path to TREE is mounted over that folder.
set -euo pipefail
tree=$1 build=$2 copy=$3
shift 3
[[ ${1:-} == -- ]] && shift
readonly user=65534

fail() { echo "as-unprivileged: $*" >&2; exit 1; }
[[ $(id -u) -eq 0 ]] || fail "must be run as root"
((${#@})) || fail "no command given"

as_user() { setpriv --reuid=$user --regid=$user --clear-groups --inh-caps=-all -- "$@"; }

if [[ ${NVX_IN_PRIVATE_MOUNTS:-} != 1 ]]; then
    unshare --mount true 2>/dev/null ||
        fail "cannot make a private mount namespace (unshare --mount), so the tree cannot be shown to an unprivileged user"
    NVX_IN_PRIVATE_MOUNTS=1 exec unshare --mount --propagation private -- bash "$0" "$tree" "$build" "$copy" -- "$@"
fi

mount --bind "$copy" "$build"

# The topmost folder on the way to TREE that the user cannot enter.
blocked=
path=
IFS=/ read -r -a parts <<<"${tree#/}"
for part in "${parts[@]}"; do
    path+=/$part
    if ! as_user test -x "$path"; then
        blocked=$path
        break
    fi
done
if [[ -n $blocked ]]; then
    [[ $blocked != "$tree" ]] || fail "$tree itself is closed to other users"
    staged=$(dirname "$copy")/tree
    mkdir -p "$staged"
    mount --rbind "$tree" "$staged"
    mount -t tmpfs -o mode=0755,size=1m nvx-path "$blocked"
    mkdir -p "$tree"
    mount --rbind "$staged" "$tree"
fi
as_user test -r "$tree/CMakeLists.txt" -a -x "$build" ||
    fail "the user cannot read $tree or enter $build"

home=$(dirname "$copy")/home
mkdir -p "$home" && chown $user:$user "$home"
cd /
exec setpriv --reuid=$user --regid=$user --clear-groups --inh-caps=-all -- \
    env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME="$home" LANG=C.UTF-8 "$@"
