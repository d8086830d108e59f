#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The string-stack developers
# SPDX-License-Identifier: MIT
# Renders the manual page as man does and checks that neither groff nor man warns about it,
# nor mandoc's checker where it is installed, that its sections come in the usual order, and
# that the loop prompt keeps its two blanks.
# usage: manual-test.sh MANUAL_PAGE
set -uo pipefail
page=$1

fail() {
    echo "manual test: $*" >&2
    exit 1
}

# Each tool's messages, standard output or error as asked; a tool that fails says so.
run() {
    local keep=$1
    shift
    local output status
    if [[ $keep == errors ]]; then
        output=$("$@" 2>&1 >/dev/null)
    else
        output=$("$@" 2>/dev/null)
    fi
    status=$?
    ((status == 0)) || fail "$1 failed with status $status${output:+: $output}"
    printf '%s' "$output"
}

warnings=$(run errors groff -ww -man -Tutf8 -z "$page") || exit 1
[[ -z $warnings ]] || fail "groff warns: $warnings"
warnings=$(MANWIDTH=80 run errors man --warnings -l "$page") || exit 1
[[ -z $warnings ]] || fail "man warns: $warnings"
if command -v mandoc >/dev/null; then
    warnings=$(mandoc -T lint -W warning "$page" 2>&1)
    [[ -z $warnings ]] || fail "mandoc warns: $warnings"
else
    echo "manual test: mandoc is not installed; its checks left out"
fi

rendered=$(MANWIDTH=80 MAN_KEEP_FORMATTING=0 run output man -l "$page") || exit 1
rendered=$(col -b <<<"$rendered")
sections=$(grep -E '^[A-Z][A-Z ]+$' <<<"$rendered" | tr '\n' '|')
expected="NAME|SYNOPSIS|DESCRIPTION|INPUT|OUTPUT|END OF INPUT|EXIT STATUS|DIAGNOSTICS|EXAMPLES|SEE ALSO|"
[[ $sections == "$expected" ]] || fail "sections are $sections"
grep -qF "Enter any string to push it,  or enter the character 'x' to pop (then hit return):" \
    <<<"$rendered" || fail "the loop prompt lost its two blanks"
echo "manual test: no warnings, sections in order, the prompt intact"
