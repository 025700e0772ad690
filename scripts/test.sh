#!/usr/bin/env bash
# Builds nvx and runs the whole test suite in every configuration it is tested in:
#
#   release        normal build, warnings as errors, the suite as the calling user (root in CI)
#   unprivileged   the same build's suite again as the unprivileged user 65534
#   asan           AddressSanitizer and UndefinedBehaviorSanitizer build
#   tsan           ThreadSanitizer build
#   windows        mingw-w64 cross build, the suite under Wine (scripts/test-windows.sh)
#   packages       the release packages (scripts/package.sh) installed as users install
#                  them: Debian packages on a fresh Debian 12 root, lintian, the
#                  Windows zip in a fresh Wine prefix (scripts/test-packages.sh)
#
# Every fuzz target's corpus is replayed as a test in each native build (label fuzz);
# scripts/fuzz.sh does the fuzzing itself.
#
# Installs the Debian packages it needs first, then checks, before any build, that
# includes follow the library's floors (scripts/check-includes.sh), that internal
# code calls internal functions and the tool includes only what it may
# (scripts/check-calls.sh), that both checks fail on faults planted in a copy
# (scripts/test-checks.sh), and that every source is formatted as .clang-format says.
# Each stage runs in a session of its own; a process a stage leaves behind, or a
# network namespace left by a test that has ended, fails the stage. Prints each
# stage's CTest summary, the tests that skipped themselves with their reasons, and a
# final table; exits non-zero when any build or test failed.
#
#   bash scripts/test.sh [STAGE...]          (default: every stage, in the order above)
#
# NVX_TEST_JOBS: parallel jobs (default: the number of processors). NVX_TSAN_LABELS:
# CTest label expression for the ThreadSanitizer run (default: every suite).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

ALL_STAGES=(release unprivileged asan tsan windows packages)

# What the builds and the tests use: the toolchain and test libraries; pkg-config for
# the install tests; iproute2 for the namespace tests; python3 for the web-server
# exchange of the streams; snmpd for the probe's agent; snmp and snmptrapd, the
# senders and the receiver nvx listen --snmp is checked against, and libsnmp-dev for
# the trap decoder's benchmark (snmptrapd also holds the shared port without sharing
# it in the shared port's tests); util-linux for setpriv,
# unshare and setarch; mingw-w64 and Wine for the Windows stage; clang-format for
# the format check; groff and man-db for the manual pages' tests; dpkg-dev, file,
# debootstrap, lintian and unzip for the packages stage; libmicrohttpd-dev for nvx
# serve's HTTP side, prometheus (the server and promtool) for the tests that scrape it,
# nftables for the namespaces' dropped requests.
PACKAGES=(cmake ninja-build g++ clang clang-format binutils libgtest-dev libgmock-dev googletest
    libbenchmark-dev pkgconf iproute2 python3 snmpd snmp snmptrapd libsnmp-dev util-linux procps
    g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64
    groff-base man-db dpkg-dev file gzip debootstrap lintian unzip
    libmicrohttpd-dev prometheus nftables)

say() { printf '== %s\n' "$*"; }
source "$root/scripts/packages.sh"

JOBS=${NVX_TEST_JOBS:-$(nproc)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:die_after_fork=0}

duration() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

# note KEY VALUE: a fact of this stage for the final table.
note() { printf '%s\n' "$2" >"$NVX_CI_RESULTS/$STAGE.$1"; }

# timed PART COMMAND...: runs the command and notes how long it took.
timed() {
    local part=$1 start=$SECONDS rc
    shift
    "$@"
    rc=$?
    note "$part" "$(duration $((SECONDS - start)))"
    return $rc
}

ctest_args() {  # ctest_args BUILD-DIR JUNIT-FILE
    printf '%s\n' --test-dir "$1" -j "$JOBS" --output-on-failure --timeout 600 \
        --no-tests=error --output-junit "$2"
}

# Runs CTest, keeping its output for the summary; prints the self-skipped tests.
run_ctest() {  # run_ctest JUNIT-FILE COMMAND...
    local junit=$1 log=$NVX_CI_RESULTS/$STAGE.ctest.log
    shift
    "$@" 2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]}
    note summary "$(grep -E '^[0-9]+% tests passed' "$log" | tail -1)"
    bash "$root/scripts/skipped-tests.sh" "$junit" "== $STAGE: skipped: "
    return "$rc"
}

build() {  # build DIR [CMAKE ARGS...]
    local dir=$1
    shift
    say "$STAGE: configure and build in $dir"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNVX_WERROR=ON "$@" \
        >"$NVX_CI_RESULTS/$STAGE.configure.log" ||
        { cat "$NVX_CI_RESULTS/$STAGE.configure.log"; return 1; }
    cmake --build "$dir" -j "$JOBS"
}

# native NAME LABELS [CMAKE ARGS...]: one native build and its suite.
native() {
    local labels=$1
    shift
    local dir=$root/build-ci-$STAGE
    timed build build "$dir" "$@" || return 1
    say "$STAGE: tests"
    local ctest
    mapfile -t ctest < <(ctest_args "$dir" "$dir/ctest-junit.xml")
    ctest=(ctest "${ctest[@]}")
    [[ -n $labels ]] && ctest+=(-L "$labels")
    # ThreadSanitizer fails on kernels with a wide address randomisation; run it
    # without randomisation where the machine allows that.
    if [[ $STAGE == tsan ]] && setarch "$(uname -m)" -R true 2>/dev/null; then
        ctest=(setarch "$(uname -m)" -R "${ctest[@]}")
    fi
    timed tests run_ctest "$dir/ctest-junit.xml" "${ctest[@]}"
}

stage_release() { native ""; }
stage_asan() { native "" -DNVX_SANITIZE=address,undefined -DNVX_BUILD_BENCH=OFF; }
stage_tsan() { native "${NVX_TSAN_LABELS:-}" -DNVX_SANITIZE=thread -DNVX_BUILD_BENCH=OFF; }

# The release build's suite as user 65534: tests that need root skip with their
# reason, and the fallbacks for ordinary callers run for real. Runs on a copy of the
# build owned by that user.
stage_unprivileged() {
    local build=$root/build-ci-release
    if [[ $(id -u) -ne 0 ]]; then
        say "$STAGE: not root: the release stage already ran the suite unprivileged"
        note summary "not run: the script is not root, the release stage ran unprivileged"
        return 0
    fi
    [[ -f $build/CTestTestfile.cmake ]] || { say "$STAGE: no release build to test"; return 1; }
    local scratch
    scratch=$(mktemp -d /tmp/nvx-unprivileged.XXXXXX) || return 1
    chmod 0755 "$scratch"
    say "$STAGE: copying $build for user 65534"
    cp -a "$build" "$scratch/build" && chown -R 65534:65534 "$scratch/build" || return 1
    say "$STAGE: tests as user 65534"
    local ctest
    mapfile -t ctest < <(ctest_args "$build" "$build/ctest-junit.xml")
    timed tests run_ctest "$scratch/build/ctest-junit.xml" \
        bash "$root/scripts/as-unprivileged.sh" "$root" "$build" "$scratch/build" -- \
        ctest "${ctest[@]}"
    local rc=$?
    rm -rf "$scratch"
    return $rc
}

stage_windows() {
    local dir=$root/build-ci-win64
    NVX_JOBS=$JOBS NVX_CI_RESULTS=$NVX_CI_RESULTS NVX_CI_STAGE=$STAGE \
        bash "$root/scripts/test-windows.sh" "$dir"
}

# The packages from a clean build each (scripts/package.sh), then installed and used as
# users do (scripts/test-packages.sh). Needs root and the Debian mirror.
stage_packages() {
    if [[ $(id -u) -ne 0 ]]; then
        say "$STAGE: not root: no Debian root can be made, the packages are not tested"
        note summary "not run: the script is not root"
        return 0
    fi
    local out=$root/build-ci-packages
    rm -rf "$out"
    NVX_JOBS=$JOBS timed build bash "$root/scripts/package.sh" "$out" || return 1
    local log=$NVX_CI_RESULTS/$STAGE.checks.log
    timed tests bash "$root/scripts/test-packages.sh" "$out" 2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]}
    note summary "$(grep -E '^== (package checks passed|[0-9]+ package check)' "$log" | tail -1 | sed 's/^== //')"
    return "$rc"
}

# --- one stage, in a session of its own (the script calls itself) ----------------
if [[ ${1:-} == --stage ]]; then
    STAGE=$2
    ps -o sid= -p $$ | tr -d ' ' >"$NVX_CI_RESULTS/$STAGE.session"
    "stage_$STAGE"
    exit $?
fi

# --- the stages ------------------------------------------------------------------
stages=("$@")
((${#stages[@]})) || stages=("${ALL_STAGES[@]}")
for s in "${stages[@]}"; do
    [[ " ${ALL_STAGES[*]} " == *" $s "* ]] || { echo "unknown stage: $s (${ALL_STAGES[*]})"; exit 2; }
done

nvx_install_packages "${PACKAGES[@]}" || { say "could not install the packages needed"; exit 1; }

# The source checks, before anything is built.
say "checks: include direction, internal calls and formatting"
bash "$root/scripts/check-includes.sh" || { say "checks: an include runs against the floors"; exit 1; }
bash "$root/scripts/check-calls.sh" || { say "checks: internal code calls an exported function"; exit 1; }
bash "$root/scripts/test-checks.sh" || { say "checks: a source check misses a planted fault"; exit 1; }
find "$root" -path "$root/build*" -prune -o -path "$root/.git" -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 |
    xargs -0 clang-format --dry-run -Werror ||
    { say "checks: sources not formatted (clang-format -i them)"; exit 1; }

NVX_CI_RESULTS=$(mktemp -d /tmp/nvx-ci-results.XXXXXX)
export NVX_CI_RESULTS
current=
on_signal() {
    [[ -n $current ]] && kill -TERM -- "-$(cat "$NVX_CI_RESULTS/$current.session" 2>/dev/null)" 2>/dev/null
    rm -rf "$NVX_CI_RESULTS"
    exit 130
}
trap on_signal INT TERM

# Named network namespaces the tests make are called nvx-<tag>-<pid>-<n>; one whose
# process has ended is left over.
orphan_namespaces() {
    command -v ip >/dev/null || return 0
    ip netns list 2>/dev/null | awk '{print $1}' | while read -r ns; do
        [[ $ns =~ ^nvx-.*-([0-9]+)-[0-9]+$ ]] || continue
        kill -0 "${BASH_REMATCH[1]}" 2>/dev/null || echo "$ns"
    done | sort
}

# Processes still in the stage's session after it ended: reported, then ended.
leftover_processes() {  # leftover_processes SESSION
    local sid=$1 pids waited
    for waited in 1 2 3 4 5 6 7 8 9 10; do
        pids=$(ps -eo pid=,sid= | awk -v s="$sid" '$2 == s { print $1 }')
        [[ -z $pids ]] && return 0
        sleep 0.5
    done
    ps -o pid=,args= -p "$(echo $pids | tr ' ' ,)" | sed 's/^/   left behind: /'
    kill -KILL $pids 2>/dev/null
    return 1
}

declare -A status took
for STAGE in "${stages[@]}"; do
    current=$STAGE
    say "stage $STAGE"
    namespaces_before=$(orphan_namespaces)
    start=$SECONDS
    setsid bash "$0" --stage "$STAGE" </dev/null &
    wait $!
    rc=$?
    took[$STAGE]=$(duration $((SECONDS - start)))
    sid=$(cat "$NVX_CI_RESULTS/$STAGE.session" 2>/dev/null)
    if [[ -n $sid ]] && ! leftover_processes "$sid"; then
        say "$STAGE: processes were left behind"
        rc=1
    fi
    new_namespaces=$(comm -13 <(echo "$namespaces_before") <(orphan_namespaces) | sed '/^$/d')
    if [[ -n $new_namespaces ]]; then
        say "$STAGE: network namespaces were left behind: $(echo $new_namespaces)"
        rc=1
    fi
    ((rc == 0)) && status[$STAGE]=passed || status[$STAGE]=FAILED
    say "$STAGE: ${status[$STAGE]} in ${took[$STAGE]}"
done
current=

result=0
echo
say "summary ($JOBS jobs)"
printf '   %-13s %-7s %-8s %-8s %-8s %s\n' stage result total build tests ctest
for STAGE in "${stages[@]}"; do
    fact() { cat "$NVX_CI_RESULTS/$STAGE.$1" 2>/dev/null || echo -; }
    printf '   %-13s %-7s %-8s %-8s %-8s %s\n' "$STAGE" "${status[$STAGE]}" "${took[$STAGE]}" \
        "$(fact build)" "$(fact tests)" "$(fact summary)"
    [[ ${status[$STAGE]} == passed ]] || result=1
done
rm -rf "$NVX_CI_RESULTS"
exit $result
