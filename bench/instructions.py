#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The string-stack developers
# SPDX-License-Identifier: MIT
"""User-space instructions per word of string-stack and of the baseline, counted by valgrind's
callgrind, which gives the same figure on every run however busy the machine is.

Each input is the benchmark's own at a tenth of its size (200 thousand short words, or 100
long words of 64 KiB and their pops), and each count is net of a run with the same capacity
and no words, so that process start and setup drop out. Long words are counted per byte of
the words. With --check, exits with status 1 when string-stack goes over a target.

Usage: bench/instructions.py BUILD_DIR [--check]
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

# The benchmark's inputs come from its driver, imported without leaving a byte-code cache in
# the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402  (the inputs are the timed benchmark's)

SCALE = 0.1
# Instructions per word, or per byte of a long word, that string-stack must not exceed: a
# little above what it takes today, so that a regression cannot pass. They hold for amd64,
# whose word scan is SSE2, only, with g++ 12 and libstdc++ (97.2, 90.0, 68.3 and 1.88) and with
# clang 19 and libc++ (95.7, 89.1, 68.2 and 1.85) alike.
TARGETS = {"push-pop": 98, "mixed": 91, "refused": 69, "long words": 1.9}


def instructions(command, input_path):
    with open(input_path, "rb") as stdin:
        finished = subprocess.run(
            ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + command,
            stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
            check=True)
    collected = re.search(r"Collected : (\d+)", finished.stderr)
    if not collected:
        sys.exit(f"callgrind gave no count for {command[0]}:\n{finished.stderr}")
    return int(collected.group(1))


def units(name, input_path, words):
    """How many words, or for long words how many of their bytes, the input holds."""
    if name != "long words":
        return words, "word"
    with open(input_path, "rb") as file:
        file.readline()
        return sum(len(line) - 1 for line in file if line != b"x\n"), "byte"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", help="the build directory, such as build/release")
    parser.add_argument("--check", action="store_true",
                        help="exit with status 1 when a figure is over its target")
    arguments = parser.parse_args()
    commands = {"string-stack": [os.path.join(arguments.build, "string-stack")],
                "baseline": [os.path.join(arguments.build, "bench", "stack-baseline")]}
    print(f"{'input':<11} {'per':<5} {'string-stack':>12} {'baseline':>9} {'target':>7}")
    over = []
    with tempfile.TemporaryDirectory(prefix="string-stack-instructions-") as directory:
        for name in compare.INPUTS:
            input_path, words, capacity = compare.write_input(directory, name, SCALE)
            startup_path = compare.startup_input(directory, capacity)
            count, unit = units(name, input_path, words)
            figures = {key: (instructions(command, input_path) -
                             instructions(command, startup_path)) / count
                       for key, command in commands.items()}
            target = TARGETS[name]
            # A byte's figure is a tenth of a word's, so it has a digit more.
            digits = 2 if unit == "byte" else 1
            print(f"{name:<11} {unit:<5} {figures['string-stack']:>12.{digits}f} "
                  f"{figures['baseline']:>9.1f} {target:>7}", flush=True)
            if figures["string-stack"] > target:
                over.append(name)
    if arguments.check and over:
        sys.exit(f"over the target: {', '.join(over)}")


if __name__ == "__main__":
    main()
