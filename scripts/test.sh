#!/usr/bin/env bash
# Builds nvx and runs the whole test suite three times: a normal build with warnings
# as errors, a build under AddressSanitizer and UndefinedBehaviorSanitizer, and a
# ThreadSanitizer build running the threaded suites. Installs the Debian packages it
# needs first. Exits non-zero when any build or test fails. Every fuzz target's corpus
# is replayed as a test in each build (label fuzz); scripts/fuzz.sh does the fuzzing.
#
#   bash scripts/test.sh
#
# NVX_TSAN_LABELS: CTest label expression for the ThreadSanitizer run (default: every
# suite). NVX_TEST_JOBS: parallel jobs (default: the number of processors).
set -uo pipefail
cd "$(dirname "$0")/.."

# snmpd: the probe tests run the system's SNMP agent, inside a network namespace of
# their own, with a throw-away configuration.
PACKAGES=(cmake ninja-build g++ clang binutils libgtest-dev libgmock-dev libbenchmark-dev iproute2 pkgconf
    snmpd)

source scripts/packages.sh

JOBS=${NVX_TEST_JOBS:-$(nproc)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

# run_configuration NAME LABELS [CMAKE ARGS...]: configure, build, run CTest.
run_configuration() {
    local name=$1 labels=$2
    shift 2
    local dir=build-ci-$name
    echo "== $name: configure and build in $dir"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNVX_WERROR=ON "$@" >/dev/null &&
        cmake --build "$dir" -j "$JOBS" || return 1
    echo "== $name: tests"
    local ctest=(ctest --test-dir "$dir" -j "$JOBS" --output-on-failure --timeout 600)
    [[ -n $labels ]] && ctest+=(-L "$labels")
    # ThreadSanitizer fails on kernels with a wide address randomisation; run it
    # without randomisation where the machine allows that.
    if [[ $name == tsan ]] && setarch "$(uname -m)" -R true 2>/dev/null; then
        ctest=(setarch "$(uname -m)" -R "${ctest[@]}")
    fi
    "${ctest[@]}"
}

nvx_install_packages "${PACKAGES[@]}" || { echo "== could not install the packages needed"; exit 1; }

declare -A status
run_configuration release "" && status[release]=passed || status[release]=FAILED
run_configuration asan "" -DNVX_SANITIZE=address,undefined && status[asan]=passed ||
    status[asan]=FAILED
run_configuration tsan "${NVX_TSAN_LABELS:-}" -DNVX_SANITIZE=thread -DNVX_BUILD_BENCH=OFF &&
    status[tsan]=passed || status[tsan]=FAILED

result=0
echo "== summary"
for name in release asan tsan; do
    echo "   $name: ${status[$name]}"
    [[ ${status[$name]} == passed ]] || result=1
done
exit $result
