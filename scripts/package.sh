#!/usr/bin/env bash
# Builds every release package of nvx from the source tree, each in a fresh build:
#
#   out/libnvx3_VERSION_ARCH.deb, out/libnvx-dev_VERSION_ARCH.deb, out/nvx_VERSION_ARCH.deb
#   out/nvx-VERSION-win64.zip      (mingw-w64 cross build)
#
#   bash scripts/package.sh [OUT-DIR]          (default: out/)
#
# Installs the Debian packages it needs first. NVX_JOBS: parallel jobs (default: every
# processor). NVX_PACKAGE_ONLY=deb or =zip makes one kind only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/out}")
jobs=${NVX_JOBS:-$(nproc)}
only=${NVX_PACKAGE_ONLY:-}

say() { printf '== %s\n' "$*"; }
source "$root/scripts/packages.sh"
# dpkg-dev for dpkg-shlibdeps, which finds the packages' library dependencies;
# libmicrohttpd-dev for nvx serve (Linux only: Debian has no mingw-w64 build of it).
nvx_install_packages cmake ninja-build g++ dpkg-dev file gzip python3
[[ $only == zip ]] || nvx_install_packages libmicrohttpd-dev pkgconf
[[ $only == deb ]] || nvx_install_packages g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64

mkdir -p "$out"

# release_build DIR [CMAKE ARGS...]: a fresh build of the library, the tool and the
# manual pages, without tests or benchmarks, then cpack.
release_build() {
    local dir=$1
    shift
    rm -rf "$dir"
    say "configure and build in $dir"
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNVX_WERROR=ON \
        -DNVX_BUILD_TESTS=OFF -DNVX_BUILD_BENCH=OFF "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    say "cpack in $dir"
    (cd "$dir" && cpack -B "$dir/packages" >/dev/null)
}

if [[ $only != zip ]]; then
    build=$root/build-package
    release_build "$build" -DCMAKE_INSTALL_PREFIX=/usr
    rm -f "$out"/*.deb
    cp "$build"/packages/*.deb "$out/"
fi
if [[ $only != deb ]]; then
    build=$root/build-package-win64
    release_build "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
    rm -f "$out"/*.zip
    cp "$build"/packages/*.zip "$out/"
fi
say "packages in $out:"
ls -l "$out"
