#!/usr/bin/env bash
# Cross-builds nvx for Windows x64 with mingw-w64 and runs the whole test suite
# under Wine, in a throw-away Wine prefix. Exits non-zero when anything fails.
#
#   scripts/test-windows.sh [build-dir]      (default: build-win64)
#
# Environment: NVX_JOBS (parallel jobs, default 8), NVX_WINE_KEEP=1 keeps the prefix.
# scripts/test.sh runs this as its windows stage (NVX_CI_RESULTS, NVX_CI_STAGE: where
# it takes the stage's times).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-win64}")
jobs=${NVX_JOBS:-8}

say() { printf '== %s\n' "$*"; }
since() { printf '%dm%02ds' $(((SECONDS - $1) / 60)) $(((SECONDS - $1) % 60)); }
note() { [[ -z ${NVX_CI_RESULTS:-} ]] || printf '%s\n' "$2" >"$NVX_CI_RESULTS/${NVX_CI_STAGE:-windows}.$1"; }

# --- tools -----------------------------------------------------------------------
# The cross compiler, Wine, and the GoogleTest sources the cross build compiles.
# (nvx serve and its libmicrohttpd are left out: Debian has no mingw-w64 build of it.)
source "$root/scripts/packages.sh"
nvx_install_packages cmake ninja-build googletest g++-mingw-w64-x86-64 \
    binutils-mingw-w64-x86-64 wine64
wine64=$(command -v wine64 || true)
[[ -z $wine64 && -x /usr/lib/wine/wine64 ]] && wine64=/usr/lib/wine/wine64
wineserver=$(command -v wineserver || true)
[[ -z $wineserver ]] && wineserver=$(dirname "$wine64")/wineserver
for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-objdump "$wine64" "$wineserver"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

# --- cross build -------------------------------------------------------------------
# UndefinedBehaviorSanitizer in trap mode: mingw has no sanitizer runtimes, so a fault
# stops the program on an illegal instruction, which Wine reports with a backtrace.
# AddressSanitizer and ThreadSanitizer have no mingw runtime at all.
ubsan="-fsanitize=undefined -fsanitize-undefined-trap-on-error"
say "cross-building in $build"
started=$SECONDS
cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$wine64" \
    -DNVX_WERROR=ON -DNVX_SANITIZE= -DNVX_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS="$ubsan" -DCMAKE_CXX_FLAGS="$ubsan"
cmake --build "$build" -j"$jobs"
note build "$(since $started)"

# What the Windows build leaves out, and why.
mapfile -t posix_only < <(cd "$root" && find tests -name 'posix_*.cpp' -not -path 'tests/support/*' | sort)
for f in "${posix_only[@]}"; do
    say "not built for Windows: $f (POSIX-only tests: fork, signals, descriptors, namespaces, Linux tools or files)"
done

# --- a fresh Wine prefix -----------------------------------------------------------
prefix=$(mktemp -d /tmp/nvx-wine.XXXXXX)
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
unset DISPLAY
cleanup() {
    WINEPREFIX=$prefix timeout 30 "$wineserver" -k >/dev/null 2>&1 || true
    WINEPREFIX=$prefix timeout 30 "$wineserver" -w >/dev/null 2>&1 || true
    [[ ${NVX_WINE_KEEP:-0} == 1 ]] || rm -rf "$prefix"
}
trap cleanup EXIT
say "creating Wine prefix $prefix"
# One server for the whole run, so that each test program starts quickly.
timeout 10 "$wineserver" -p
timeout 300 "$wine64" wineboot -i >/dev/null 2>&1

# --- tests -------------------------------------------------------------------------
say "running the suite under $wine64"
started=$SECONDS
status=0
ctest --test-dir "$build" -j"$jobs" --output-on-failure --timeout 600 --no-tests=error \
    --output-junit "$build/wine-tests.xml" 2>&1 | tee "$build/wine-tests.log" || status=$?
summary=$(grep -E '^[0-9]+% tests passed' "$build/wine-tests.log" | tail -1)

# Now and then Wine ends a program at its very start, exit code 1 and no output at all
# (measured: about one start in several thousand, a plain hello-world program as
# often as a test). A test program always prints before it runs a test, so a failure
# without a byte of output, within a second, is that; such tests run once more, and
# are named. Every other failure stands.
if ((status != 0)); then
    mapfile -t silent < <(awk '
        /<testcase / {
            match($0, /name="[^"]*"/); name = substr($0, RSTART + 6, RLENGTH - 7)
            match($0, /time="[^"]*"/); time = substr($0, RSTART + 6, RLENGTH - 7) + 0
            failed = ($0 ~ /status="fail"/)
        }
        failed && /<system-out><\/system-out>/ && time < 1 { print name }
        /<\/testcase>/ { failed = 0 }' "$build/wine-tests.xml")
    failed=$(grep -c 'status="fail"' "$build/wine-tests.xml")
    if ((${#silent[@]} > 0 && ${#silent[@]} == failed)); then
        say "Wine did not start ${#silent[@]} test program(s); running them once more: ${silent[*]}"
        pattern=$(printf '%s\n' "${silent[@]}" | sed 's/[][().*+?^$|\\]/\\&/g' | paste -sd'|')
        status=0
        ctest --test-dir "$build" -R "^($pattern)\$" --output-on-failure --timeout 600 ||
            status=$?
        summary+="; ${#silent[@]} not started by Wine, run again: $( ((status == 0)) &&
            echo passed || echo FAILED)"
    fi
fi
note tests "$(since $started)"
note summary "$summary"

# Tests that skipped themselves under Wine, each with the reason it gave.
bash "$root/scripts/skipped-tests.sh" "$build/wine-tests.xml" "== skipped under Wine: "
exit $status
