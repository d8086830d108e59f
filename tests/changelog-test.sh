#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The string-stack developers
# SPDX-License-Identifier: MIT
# Reads the release notes as Debian's tools do: dpkg-parsechangelog must take every release
# without a warning. lintian reads the installed copy in the install test.
# usage: changelog-test.sh CHANGELOG
set -uo pipefail
if ! command -v dpkg-parsechangelog >/dev/null; then
    echo "changelog test: dpkg-parsechangelog is not installed; the notes are not read"
    exit 0
fi
if ! warnings=$(dpkg-parsechangelog -l "$1" --all 2>&1 >/dev/null) || [[ -n $warnings ]]; then
    echo "changelog test: dpkg-parsechangelog does not take $1: $warnings" >&2
    exit 1
fi
echo "changelog test: dpkg-parsechangelog takes every release"
