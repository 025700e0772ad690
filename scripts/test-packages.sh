#!/usr/bin/env bash
# Tests the release packages that scripts/package.sh makes, as users install them:
#
#   deb      the Debian packages installed with dpkg on a clean Debian 12 root made by
#            debootstrap: a program built with only pkg-config and one built with
#            find_package(nvx) link and run, the installed tool prints the project's
#            version, and purging the packages leaves nothing behind
#   lintian  lintian reports no error on the Debian packages
#   zip      the Windows zip unpacked into a fresh Wine prefix: a C program built
#            against it with mingw-w64 probes 127.0.0.1 with nvx.dll, and nvx.exe
#            prints the project's version
#
#   bash scripts/test-packages.sh PACKAGE-DIR [deb] [lintian] [zip]   (default: all)
#
# Needs root (debootstrap, chroot) and the network (debootstrap and the root's
# compiler come from the Debian mirror, NVX_DEBIAN_MIRROR, default deb.debian.org).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pkgdir=$(realpath "${1:?usage: test-packages.sh PACKAGE-DIR [deb] [lintian] [zip]}")
shift
checks=("$@")
((${#checks[@]})) || checks=(deb lintian zip)
mirror=${NVX_DEBIAN_MIRROR:-http://deb.debian.org/debian}

say() { printf '== %s\n' "$*"; }
fail() { printf '== FAILED: %s\n' "$*"; failures=$((failures + 1)); }
failures=0

# The one version: the CMake project's major.minor.release and its build number.
read -r version build < <(sed -n 's/^project(nvx VERSION \([0-9]*\.[0-9]*\.[0-9]*\)\.\([0-9]*\) .*/\1 \2/p' \
    "$root/CMakeLists.txt")
[[ -n $version && -n $build ]] || { echo "no version in CMakeLists.txt" >&2; exit 1; }
tool_version_text="nvx $version
library $version (build $build)"

source "$root/scripts/packages.sh"

# expect_output WHAT EXPECTED ACTUAL
expect_output() {
    if [[ $3 == "$2" ]]; then say "$1: as expected"; else fail "$1: expected '$2', got '$3'"; fi
}

# --- Debian packages on a clean Debian 12 root ------------------------------------
scratch=
cleanup() { [[ -z $scratch ]] || rm -rf --one-file-system "$scratch"; }
trap cleanup EXIT

# What a root holds, apart from what changes on its own (caches, logs, dpkg's
# backups and journal): the list compared before the install and after the purge.
root_snapshot() {
    chroot "$1" find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /tmp \
        -o -path /var/cache -o -path /var/log -o -path /root \) -prune -o -print |
        grep -Ev '^/var/lib/dpkg/(status-old|available-old|diversions-old|statoverride-old|lock.*|triggers/.*|updates/.*)$' |
        sort
}

in_root() { chroot "$rootfs" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

check_deb() {
    local debs=("$pkgdir"/libnvx[0-9]*_"$version"_*.deb "$pkgdir"/libnvx-dev_"$version"_*.deb
        "$pkgdir"/nvx_"$version"_*.deb)
    local d
    for d in "${debs[@]}"; do [[ -f $d ]] || { fail "missing package $d"; return; }; done
    nvx_install_packages debootstrap || { fail "debootstrap could not be installed"; return; }
    scratch=$(mktemp -d /tmp/nvx-debian-root.XXXXXX)
    rootfs=$scratch/root
    say "deb: making a Debian 12 root with debootstrap"
    if ! timeout 900 debootstrap --variant=minbase bookworm "$rootfs" "$mirror" \
        >"$scratch/debootstrap.log" 2>&1; then
        tail -20 "$scratch/debootstrap.log"
        fail "deb: debootstrap could not make a Debian 12 root"
        return
    fi
    cp /etc/resolv.conf "$rootfs/etc/resolv.conf"
    say "deb: the compilers and build tools a user builds with"
    in_root sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends gcc libc6-dev pkgconf cmake make libmicrohttpd12 libcap2-bin' \
        >"$scratch/apt.log" 2>&1 || { tail -20 "$scratch/apt.log"; fail "deb: apt-get in the root"; return; }
    root_snapshot "$rootfs" >"$scratch/before"

    say "deb: dpkg -i ${debs[*]##*/}"
    mkdir -p "$rootfs/tmp/debs" && cp "${debs[@]}" "$rootfs/tmp/debs/"
    in_root sh -c 'dpkg -i /tmp/debs/*.deb' || { fail "deb: dpkg -i"; return; }

    expect_output "deb: installed nvx version" "$tool_version_text" "$(in_root nvx version)"
    # The tool's raw-socket capability, given by its postinst: another user's probe of
    # the loopback is then an ICMP echo. A file system that holds no capabilities
    # (where setcap itself fails) leaves it without, as the postinst allows.
    if [[ $(in_root getcap /usr/bin/nvx) == *cap_net_raw* ]]; then
        say "deb: the tool has cap_net_raw"
        expect_output "deb: the loopback probed by ICMP as user nobody" "127.0.0.1,up,icmp" \
            "$(in_root setpriv --reuid=65534 --regid=65534 --clear-groups \
                nvx probe --format csv --no-header --tries 1 127.0.0.1 | cut -d, -f1,2,4)"
    elif in_root setcap cap_net_raw+ep /usr/bin/nvx 2>/dev/null; then
        fail "deb: the postinst gave the tool no cap_net_raw, though the file system holds it"
    else
        say "deb: this file system holds no capabilities: the tool goes without, as it may"
    fi
    expect_output "deb: pkg-config --modversion nvx" "$version" "$(in_root pkg-config --modversion nvx)"
    expect_output "deb: the loader knows the soname" "1" \
        "$(in_root ldconfig -p | grep -c "libnvx\.so\.${version%%.*} ")"
    in_root test -f /usr/share/bash-completion/completions/nvx || fail "deb: no bash completion"
    in_root test -f /usr/share/man/man1/nvx.1.gz || fail "deb: no nvx(1)"
    in_root test -f /usr/share/man/man3/nvx.3.gz || fail "deb: no nvx(3)"
    # One page per family of functions, every function reaching its family's page.
    in_root test -f /usr/share/man/man3/NVX_ping.3.gz || fail "deb: no NVX_ping(3)"
    in_root sh -c 'zcat /usr/share/man/man3/NVX_cleanup.3.gz | grep -q "^NVX_startup, NVX_cleanup,"' ||
        fail "deb: NVX_cleanup(3) does not lead to the start-up page"

    # A program built against the development package, both ways a user builds it.
    mkdir -p "$rootfs/tmp/consumer"
    cat >"$rootfs/tmp/consumer/main.c" <<'C'
#include <stdio.h>
#include <nvx.h>

int main(void) {
    NVX_VersionRecord v = {sizeof v, 0, 0, 0, 0};
    int family, type, protocol, port;
    if (NVX_startup() != 0) return 3;
    if (NVX_GetSocketInfoByMethod("printtcp", 2, &family, &type, &protocol, &port) != 0) return 4;
    if (NVX_Version(&v) != 1) return 5;
    printf("printtcp %d %d %d %d; version %u.%u.%u build %u\n", family, type, protocol, port,
           v.major, v.minor, v.release, v.build);
    return NVX_cleanup() == 0 ? 0 : 6;
}
C
    cat >"$rootfs/tmp/consumer/CMakeLists.txt" <<CM
cmake_minimum_required(VERSION 3.20)
project(consumer C)
find_package(nvx ${version%%.*} REQUIRED)
add_executable(consumer main.c)
target_link_libraries(consumer PRIVATE nvx::nvx)
CM
    local want="printtcp 2 1 0 9101; version $version build $build"
    in_root sh -c 'cd /tmp/consumer && cc main.c $(pkg-config --cflags --libs nvx) -o with-pkg-config' ||
        fail "deb: building with pkg-config"
    expect_output "deb: program built with pkg-config" "$want" "$(in_root /tmp/consumer/with-pkg-config)"
    in_root sh -c 'cmake -S /tmp/consumer -B /tmp/consumer/build >/dev/null && cmake --build /tmp/consumer/build >/dev/null' ||
        fail "deb: building with find_package(nvx)"
    expect_output "deb: program built with find_package" "$want" "$(in_root /tmp/consumer/build/consumer)"

    # The examples shipped with the development package build as they stand; one runs
    # on a target it refuses unsent (the root shares the host's network).
    in_root sh -c 'cmake -S /usr/share/doc/libnvx-dev/examples -B /tmp/examples >/dev/null && cmake --build /tmp/examples >/dev/null' ||
        fail "deb: building the shipped examples"
    expect_output "deb: the probe_list example" "$(printf '999.1.1.1: bad address\n0 of 1 answered, 1 reported')" \
        "$(in_root /tmp/examples/probe_list 999.1.1.1)"

    say "deb: dpkg --purge"
    in_root dpkg --purge nvx libnvx-dev "libnvx${version%%.*}" || { fail "deb: dpkg --purge"; return; }
    root_snapshot "$rootfs" >"$scratch/after"
    if diff -u "$scratch/before" "$scratch/after" >"$scratch/diff"; then
        say "deb: the purge left nothing behind"
    else
        cat "$scratch/diff"
        fail "deb: the purge left the root changed"
    fi
    [[ $(in_root ldconfig -p | grep -c libnvx) == 0 ]] || fail "deb: the loader still knows libnvx"
    rm -rf --one-file-system "$scratch"
    scratch=
}

check_lintian() {
    nvx_install_packages lintian || { fail "lintian could not be installed"; return; }
    say "lintian: $(echo "$pkgdir"/*.deb)"
    # As root lintian only warns that it runs as root; errors fail the check.
    if lintian --fail-on error --tag-display-limit 0 "$pkgdir"/*_"$version"_*.deb; then
        say "lintian: no error"
    else
        fail "lintian reported errors"
    fi
}

# --- the Windows zip in a fresh Wine prefix -----------------------------------------
check_zip() {
    local zip=$pkgdir/nvx-$version-win64.zip
    [[ -f $zip ]] || { fail "missing $zip"; return; }
    nvx_install_packages unzip g++-mingw-w64-x86-64 wine64 || { fail "zip: tools"; return; }
    local wine64 wineserver
    wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
    wineserver=$(command -v wineserver || echo "$(dirname "$wine64")/wineserver")
    local dir
    dir=$(mktemp -d /tmp/nvx-zip.XXXXXX)
    unzip -q "$zip" -d "$dir"
    local top=$dir/nvx-$version-win64 f
    for f in bin/nvx.dll bin/nvx.exe lib/libnvx.dll.a lib/nvx.def include/nvx.h include/nvx_codes.h; do
        [[ -f $top/$f ]] || fail "zip: no $f"
    done
    # The program an application writer would build: the zip's header and import library.
    x86_64-w64-mingw32-gcc-posix -std=c99 -Wall -Wextra -Werror -I"$top/include" \
        -o "$top/bin/probe_loopback.exe" "$root/tests/win32/c_client/probe_loopback.c" \
        -L"$top/lib" -lnvx -lws2_32 || fail "zip: building a C program against the zip"

    local prefix
    prefix=$(mktemp -d /tmp/nvx-wine.XXXXXX)
    (
        export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
        unset DISPLAY
        timeout 300 "$wine64" wineboot -i >/dev/null 2>&1
        out=$(timeout 120 "$wine64" "$top/bin/probe_loopback.exe" 2>&1 | tr -d '\r')
        echo "$out"
        [[ $out == *"passed"* && $out != *"not probed"* ]] || exit 1
        ver=$(timeout 120 "$wine64" "$top/bin/nvx.exe" version 2>&1 | tr -d '\r')
        [[ $ver == "$tool_version_text" ]] || { echo "nvx.exe version printed: $ver"; exit 1; }
        echo "nvx.exe version: $(echo $ver)"
        timeout 30 "$wineserver" -k >/dev/null 2>&1
        timeout 30 "$wineserver" -w >/dev/null 2>&1
        exit 0
    ) && say "zip: NVX_startup, NVX_ping of 127.0.0.1, NVX_cleanup and nvx.exe version passed" ||
        fail "zip: under Wine"
    rm -rf "$prefix" "$dir"
}

for c in "${checks[@]}"; do
    case $c in
        deb) check_deb ;;
        lintian) check_lintian ;;
        zip) check_zip ;;
        *) echo "unknown check: $c (deb lintian zip)" >&2; exit 2 ;;
    esac
done
((failures == 0)) && say "package checks passed: ${checks[*]}" || say "$failures package check(s) FAILED"
exit $((failures != 0))
