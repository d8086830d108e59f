#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The string-stack developers
# SPDX-License-Identifier: MIT
# Configures copies of the tree, without tests or benchmarks, with release notes whose newest
# release is whole, and with each fault of its own: the configure takes the version and date
# of the newest release alone, and stops at every fault, naming src/changelog and the line.
# usage: release-notes-test.sh
set -uo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "release notes test: $*" >&2
    failures=$((failures + 1))
}

version=$(sed -n '1s/^string-stack (\([^)]*\)).*/\1/p' "$source/src/changelog")
maintainer="string-stack maintainers <maintainers@users.noreply.invalid>"
heading="string-stack ($version) unstable; urgency=medium"
older="string-stack (0.9.0) unstable; urgency=medium

  * An older release.

 -- $maintainer  Tue, 01 Dec 2026 12:00:00 +0000"

# Configures a copy of the tree whose src/changelog is the text given, into $work/build; the
# configure's output is in $work/configure.log.
configureWith() {
    rm -rf "$work/tree" "$work/build"
    mkdir "$work/tree"
    cp -R "$source/CMakeLists.txt" "$source/LICENSE" "$source/cmake" "$source/src" "$work/tree"
    printf '%s\n' "$1" >"$work/tree/src/changelog"
    cmake -S "$work/tree" -B "$work/build" -G Ninja -DBUILD_TESTING=OFF \
        -DSTRING_STACK_BENCHMARKS=OFF >"$work/configure.log" 2>&1
}

# A whole newest release, UTF-8 of two, three and four bytes in its notes, above an older one
# whose date it must not take.
utf8="caf$(printf '\303\251'), 5 $(printf '\342\202\254'), $(printf '\360\237\230\200')"
if ! configureWith "$heading

  * Notes in UTF-8: $utf8.

 -- $maintainer  Wed, 23 Dec 2026 18:30:00 +0100

$older"; then
    fail "a whole newest release stops the configure: $(cat "$work/configure.log")"
elif ! grep -q '^\.TH STRING-STACK 1 "2026-12-23"' "$work/build/string-stack.1"; then
    fail "the manual page does not take the newest release's date:" \
        "$(grep '^\.TH' "$work/build/string-stack.1")"
fi

# Each broken newest release, the line the configure must name, and a part of what it says.
cases=(
    "no trailer before the next release|5|no trailer line|$heading

  * Notes.

$older"
    "no trailer before the end|3|no trailer line|$heading

  * Notes."
    "a date in another form|5|not a trailer line|$heading

  * Notes.

 -- $maintainer  2026-12-23 18:30:00"
    "one space before the date|5|not a trailer line|$heading

  * Notes.

 -- $maintainer Wed, 23 Dec 2026 18:30:00 +0000"
    "a date that does not exist|5|date cannot read|$heading

  * Notes.

 -- $maintainer  Wed, 32 Dec 2026 18:30:00 +0000"
    "a Latin-1 byte|3|not UTF-8|$heading

  * Caf$(printf '\351').

 -- $maintainer  Wed, 23 Dec 2026 18:30:00 +0000"
    "a stray continuation byte in an older release|9|not UTF-8|$heading

  * Notes.

 -- $maintainer  Wed, 23 Dec 2026 18:30:00 +0000

string-stack (0.9.0) unstable; urgency=medium

  * $(printf '\200').

 -- $maintainer  Tue, 01 Dec 2026 12:00:00 +0000"
    "another version|1|the newest release is 9.9.9|${heading/($version)/(9.9.9)}

  * Notes.

 -- $maintainer  Wed, 23 Dec 2026 18:30:00 +0000"
)
if command -v dpkg-parsechangelog >/dev/null; then
    cases+=("a heading that Debian's tools refuse|2|dpkg-parsechangelog does not take|${heading/;/}

  * Notes.

 -- $maintainer  Wed, 23 Dec 2026 18:30:00 +0000")
else
    echo "release notes test: dpkg-parsechangelog is not installed; its reading is not checked"
fi
for entry in "${cases[@]}"; do
    IFS='|' read -r name line message _ <<<"$entry"
    notes=${entry#*|*|*|}
    if configureWith "$notes"; then
        fail "$name: the configure goes on"
        continue
    fi
    if [[ $message == dpkg* ]]; then
        where="src/changelog(l$line)"
    else
        where="src/changelog:$line:"
    fi
    # CMake folds its messages into lines of its own; they are joined again.
    said=$(tr -s ' \n' ' ' <"$work/configure.log")
    [[ $said == *"$where"* && $said == *"$message"* ]] ||
        fail "$name: the configure does not name $where with \"$message\": $said"
done
((failures == 0)) || exit 1
echo "release notes test: the newest release is read whole, and each fault names its line"
