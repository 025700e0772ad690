#!/usr/bin/env bash
# Fuzzes each target of fuzz/ for a fixed time with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (clang), and prints executions per second and in total.
#
#   bash scripts/fuzz.sh [seconds per target] [target ...]     (default: 60, all)
#
# Builds the whole tree in build-fuzz with clang (CMake option NVX_FUZZ=ON: libnvx.so,
# the tool, the suites and the benchmarks too, so that the fuzzing build is the
# library's own build, sanitized), then fuzzes. Each target starts from its
# committed corpus (fuzz/corpus/<target>/) and from what earlier runs found
# (build-fuzz/found/<target>/, never committed). An input that crashes or breaks a
# property is written to build-fuzz/crashes/<target>/; once the fault is fixed, copy
# it into fuzz/corpus/<target>/ so that every CI run replays it. Exits non-zero when
# any target found a fault.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
build=build-fuzz

say() { printf '== %s\n' "$*"; }

# libFuzzer comes with clang's runtime libraries.
source scripts/packages.sh
nvx_install_packages cmake ninja-build clang libclang-rt-14-dev ||
    { echo "== could not install clang and its fuzzing runtime"; exit 1; }
# clang warns about system macros that gcc accepts; the gcc builds keep -Werror.
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNVX_FUZZ=ON -DNVX_WERROR=OFF >/dev/null || exit 1

mapfile -t all < <(cd fuzz/targets && ls -- *.cpp | sed 's/\.cpp$//')
targets=("$@")
((${#targets[@]})) || targets=("${all[@]}")
cmake --build "$build" -j "${NVX_JOBS:-8}" >"$build/build.log" 2>&1 ||
    { tail -40 "$build/build.log"; echo "== the fuzzing build failed (see $build/build.log)"; exit 1; }

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The library looks for no registry file of the machine's.
export NVX_REGISTRY_FILE=$PWD/$build/no-such-registry.ini

status=0
printf '%-20s %12s %14s  %s\n' target "execs/s" "executions" result
for t in "${targets[@]}"; do
    found=$build/found/$t crashes=$build/crashes/$t log=$build/logs/$t.log
    mkdir -p "$found" "$crashes" "$(dirname "$log")"
    timeout $((seconds + 120)) "$build/fuzz/fuzz_$t" -max_total_time="$seconds" \
        -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
        -artifact_prefix="$crashes/" "$found" "fuzz/corpus/$t" >"$log" 2>&1
    rc=$?
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    result=clean
    if ((rc != 0)); then
        result="FAULT (rc $rc): see $log and $crashes/"
        status=1
    fi
    printf '%-20s %12s %14s  %s\n' "$t" "${rate:-?}" "${execs:-?}" "$result"
done
exit $status
