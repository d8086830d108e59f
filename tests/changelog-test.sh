#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The string-stack developers
# SPDX-License-Identifier: MIT
# Configures a scratch copy of the tree with release notes that Debian's changelog tools
# refuse, and checks that each configure stops, naming the line; then with notes they take,
# and checks the package's changelog made of them with dpkg-parsechangelog.
# usage: changelog-test.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "changelog test: $*" >&2
    exit 1
}

tree=$work/tree
mkdir "$tree"
cp -R "$source/CMakeLists.txt" "$source/LICENSE" "$source/cmake" "$source/src" "$tree"
notes=$tree/src/changelog.txt
# The newest release must be the project's version: the tree's own, and two below it.
newest=$(grep -m1 -E '^[0-9]' "$source/src/changelog.txt")
version=${newest%% *}
time=${newest#* }
older="0.9.0 2026-01-01T00:00:00Z"
oldest="0.8.0 2025-01-01T00:00:00Z"

configure() {
    cmake -S "$tree" -B "$work/build" -G Ninja -DBUILD_TESTING=OFF \
        -DSTRING_STACK_BENCHMARKS=OFF >"$work/configure.log" 2>&1
}

# Notes that Debian's changelog takes, with what could trip the reading: comments, blank lines
# of spaces, a semicolon and a continued line.
printf '%s\n' "# A comment" "" "$newest" "  * First; a note" "    continued" "  " \
    "  * Second" "# Another comment" "$older" "  * Older" >"$notes"
configure || fail "notes that Debian's tools take stopped the configure: $(cat "$work/configure.log")"
changelog=$work/build/changelog
if command -v dpkg-parsechangelog >/dev/null; then
    parsed=$(dpkg-parsechangelog -l "$changelog" --all --format rfc822 2>"$work/parse.log") ||
        fail "dpkg-parsechangelog failed: $(cat "$work/parse.log")"
    [[ ! -s $work/parse.log ]] || fail "dpkg-parsechangelog warns: $(cat "$work/parse.log")"
    versions=$(sed -n 's/^Version: //p' <<<"$parsed" | tr '\n' ' ')
    [[ $versions == "$version 0.9.0 " ]] || fail "the changelog's releases are $versions"
    grep -qxF "   * First; a note" <<<"$parsed" || fail "a note lost its semicolon: $parsed"
else
    echo "changelog test: dpkg-parsechangelog is not installed; the changelog made is not parsed"
fi

# Each refused changelog, one line an argument, and what the configure must say.
refused=0
expectRefusal() {
    local said=$1
    shift
    printf '%s\n' "$@" >"$notes"
    if configure; then
        fail "the configure took notes it should stop at ($said): $(printf '%s|' "$@")"
    fi
    # CMake wraps its messages: their lines joined again, each line's own spaces kept.
    local message
    message=$(sed -e ':a' -e 'N' -e '$!ba' -e 's/\n */ /g' "$work/configure.log")
    grep -qF -- "$said" <<<"$message" ||
        fail "the configure did not say \"$said\": $(cat "$work/configure.log")"
    refused=$((refused + 1))
}

expectRefusal "src/changelog.txt:3: a note indented by one space" \
    "$newest" "  * Two spaces" " * One space"
expectRefusal "src/changelog.txt:2: a note indented with a tab" \
    "$newest" $'\t* A tab'
expectRefusal "src/changelog.txt:2: a note indented with a tab" \
    "$newest" $' \t* A space and a tab'
expectRefusal "src/changelog.txt:1: a note under no release" \
    "  * Orphaned" "$newest" "  * Note"
expectRefusal "src/changelog.txt:1: release $version has no notes" \
    "$newest" "" "$older" "  * Older"
# Two blanks between version and time, which CMake's messages squeeze to one unless the line
# stands on its own.
expectRefusal "$version  $time" \
    "$version  $time" "  * Note"
expectRefusal "src/changelog.txt:1: not a release's line" \
    "$version  $time" "  * Note"
expectRefusal "src/changelog.txt:4: release 0.9.0 of 2027-01-01T00:00:00Z is not older than release $version of 2026-06-01T00:00:00Z on line 1" \
    "$version 2026-06-01T00:00:00Z" "  * Newest, dated before the next" "" "0.9.0 2027-01-01T00:00:00Z" "  * Older"
expectRefusal "src/changelog.txt:3: release 0.9.0 of $time is not older" \
    "$newest" "  * Newest, dated as the next" "0.9.0 $time" "  * Older"
expectRefusal "src/changelog.txt:5: release 0.8.0 of 2026-02-01T00:00:00Z is not older than release 0.9.0" \
    "$newest" "  * Newest" "$older" "  * Older" "0.8.0 2026-02-01T00:00:00Z" "  * Oldest"
expectRefusal "src/changelog.txt:5: release 0.9.1 is not below release 0.9.0 on line 3" \
    "$newest" "  * Newest" "$older" "  * Older" "0.9.1 2025-01-01T00:00:00Z" "  * Oldest"
expectRefusal "src/changelog.txt:3: release $version is not below release $version on line 1" \
    "$newest" "  * Newest" "$version 2025-01-01T00:00:00Z" "  * Again"
expectRefusal "the newest release is \"0.9.0\"" \
    "$older" "  * Older" "$oldest" "  * Oldest"
echo "changelog test: notes that Debian's tools take make a changelog they parse;" \
    "$refused refused changelogs stop the configure"
