#!/usr/bin/env bash
# Builds the nvx library and its command-line tool, then probes this machine's own
# loopback with it. Installs the Debian packages it needs first.
#
#   bash scripts/try.sh                  nvx probe 127.0.0.1 localhost
#   bash scripts/try.sh ADDRESS...       nvx probe ADDRESS...
#
# The tool is left in build-try/tools/nvx/nvx for more: build-try/tools/nvx/nvx --help.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

nvx_install_packages cmake ninja-build g++ || { echo "== could not install the packages needed"; exit 1; }
echo "== building the library and the tool in build-try"
cmake -S . -B build-try -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNVX_BUILD_TESTS=OFF -DNVX_BUILD_BENCH=OFF >/dev/null &&
    cmake --build build-try --target nvx_tool >/dev/null || { echo "== the build failed"; exit 1; }

(($# > 0)) || set -- 127.0.0.1 localhost
echo "== nvx probe $*"
exec build-try/tools/nvx/nvx probe "$@"
