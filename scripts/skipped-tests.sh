#!/usr/bin/env bash
# Prints each test that skipped itself in a CTest run, with the reason it gave.
#
#   scripts/skipped-tests.sh JUNIT-FILE [PREFIX]
#
# JUNIT-FILE is what `ctest --output-junit` wrote. A GoogleTest skip prints
# "file:line: Skipped" and then its reason on the next line; that line is shown.
set -uo pipefail
junit=${1:?usage: skipped-tests.sh JUNIT-FILE [PREFIX]}
prefix=${2:-"   skipped: "}
[[ -r $junit ]] || exit 0
awk -v prefix="$prefix" '
    /<testcase / {
        match($0, /name="[^"]*"/); name = substr($0, RSTART + 6, RLENGTH - 7)
        notrun = ($0 ~ /status="notrun"/); told = 0
    }
    notrun && !told && /: Skipped$/ {
        if ((getline reason) <= 0) reason = "(no reason given)"
        print prefix name ": " reason; told = 1
    }
    notrun && !told && /<\/testcase>/ { print prefix name ": (no reason given)"; notrun = 0 }
' "$junit" | sed -e 's/&quot;/"/g' -e "s/&apos;/'/g" -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&amp;/\&/g'
