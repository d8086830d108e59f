#!/usr/bin/env bash
# Renders the manual page as man does and checks that neither groff nor man warns about it,
# that its sections come in the usual order, and that the loop prompt keeps its two blanks.
# usage: manual-test.sh MANUAL_PAGE
set -euo pipefail
page=$1

fail() {
    echo "manual test: $*" >&2
    exit 1
}

warnings=$(groff -ww -man -Tutf8 -z "$page" 2>&1)
[[ -z $warnings ]] || fail "groff warns: $warnings"
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[[ -z $warnings ]] || fail "man warns: $warnings"

rendered=$(MANWIDTH=80 MAN_KEEP_FORMATTING=0 man -l "$page" 2>/dev/null | col -b)
sections=$(grep -E '^[A-Z][A-Z ]+$' <<<"$rendered" | tr '\n' '|')
expected="NAME|SYNOPSIS|DESCRIPTION|INPUT|OUTPUT|END OF INPUT|EXIT STATUS|DIAGNOSTICS|EXAMPLES|SEE ALSO|"
[[ $sections == "$expected" ]] || fail "sections are $sections"
grep -qF "Enter any string to push it,  or enter the character 'x' to pop (then hit return):" \
    <<<"$rendered" || fail "the loop prompt lost its two blanks"
echo "manual test: no warnings, sections in order, the prompt intact"
