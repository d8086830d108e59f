#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The string-stack developers
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and packs it as a .deb, checks that both hold the
# program, its compressed manual page, changelog and copyright file, runs the installed
# program through a short dialogue, and with --lintian has lintian check the package.
# usage: install-test.sh BUILD_DIR [--lintian | --foreign [EMULATOR...]]
# A build for another architecture runs the installed program through the emulator words that
# follow --foreign, if any, and is not packed: packages are made for this machine's own.
set -euo pipefail
build=$(cd "$1" && pwd)
foreign=false
lintian=false
emulator=()
case ${2:-} in
--foreign)
    foreign=true
    emulator=("${@:3}")
    ;;
--lintian) lintian=true ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "install test: $*" >&2
    exit 1
}

installed=(bin/string-stack share/man/man1/string-stack.1.gz share/doc/string-stack/changelog.gz
           share/doc/string-stack/copyright)
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for file in "${installed[@]}"; do
    [[ -f $work/prefix/$file ]] || fail "no $file"
done

prompt="Enter any string to push it,  or enter the character 'x' to pop (then hit return):"
expected="Stack of Strings
Enter a max stack size: Creating stack of max size = 2
${prompt}${prompt}push(): Warning: stack is full.

${prompt}push(): Error: stack is full. Abort

${prompt}Popped green
${prompt}Popped red
${prompt}Sorry - stack is empty. Please push strings first
${prompt}"
actual=$(printf '2\nred\ngreen\nblue\nx\nx\nx\n' |
    "${emulator[@]}" "$work/prefix/bin/string-stack"; echo .)
[[ ${actual%.} == "$expected" ]] || fail "the installed program answered: ${actual%.}"

if $foreign; then
    echo "install test: installed files and the installed program are right;" \
        "no package is made for a foreign architecture"
    exit 0
fi

cpack --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
package=$(ls "$work"/package/string-stack_*.deb)
contents=$(dpkg-deb --contents "$package")
for file in "${installed[@]}"; do
    grep -q " \./usr/$file\$" <<<"$contents" || fail "the package has no usr/$file"
done
if $lintian; then
    command -v lintian >/dev/null || fail "lintian is asked for and not installed"
    # lintian leaves files of its own in TMPDIR.
    TMPDIR=$work lintian --fail-on error,warning "$package" ||
        fail "lintian finds fault with the package"
    echo "install test: lintian takes the package"
fi
echo "install test: installed files, package contents and the installed program are right"
