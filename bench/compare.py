#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The string-stack developers
# SPDX-License-Identifier: MIT
"""Times string-stack end to end against a baseline, cat and the same bytes written prebuilt.

The baseline is the same dialogue written the straightforward way with iostreams; cat copies
the expected output from a file; write-prebuilt writes it from memory, as string-stack writes
its own, which is the floor for writing those bytes. All four run interleaved, into /dev/null
and into a pipe, after a check that string-stack writes exactly the baseline's bytes. Then come the cost per word at three
scales, a stack of the largest capacity, and the memory a long word takes.

Usage: bench/compare.py BUILD_DIR [--repeats N] [--quick]
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading

PROMPT_WORDS = ["red", "green", "blue", "apple", "kiwi", "lemon"]
PROMPT = "Enter any string to push it,  or enter the character 'x' to pop (then hit return):"


def push_pop(scale, rng):
    count = int(1_000_000 * scale)
    words = [f"w{i:06d}"[-7:] for i in range(count)]
    return count, words + ["x"] * count


def mixed(scale, rng):
    count = int(2_000_000 * scale)
    return 10, ["x" if rng.random() < 1 / 3 else rng.choice(PROMPT_WORDS) for _ in range(count)]


def refused(scale, rng):
    count = int(2_000_000 * scale)
    return 0, [rng.choice(PROMPT_WORDS) for _ in range(count)]


def long_words(scale, rng):
    count = int(1000 * scale)
    alphabet = "abcdefghijklmnopqrstuvwxyz"
    base = "".join(rng.choice(alphabet) for _ in range(64 * 1024))
    words = [f"{i:08d}{base[8:]}" for i in range(count)]
    return count, words + ["x"] * count


INPUTS = {"push-pop": push_pop, "mixed": mixed, "refused": refused, "long words": long_words}


def write_input(directory, name, scale):
    capacity, words = INPUTS[name](scale, random.Random(20261220))
    path = os.path.join(directory, f"{name.replace(' ', '-')}-{scale}.txt")
    with open(path, "w") as file:
        file.write(f"{capacity}\n")
        file.write("\n".join(words))
        file.write("\n")
    return path, len(words), capacity


def run(command, input_path, sink):
    """Wall time in seconds and peak resident memory in KiB of one run. Into a pipe, the time
    is the writer's: from its start until it has written everything and ended."""
    report = input_path + ".measured"
    command = [MEASURE, report] + command
    with open(input_path, "rb") as stdin:
        if sink == "/dev/null":
            with open(os.devnull, "wb") as null:
                producer = subprocess.Popen(command, stdin=stdin, stdout=null)
                producer.wait()
        else:
            producer = subprocess.Popen(command, stdin=stdin, stdout=subprocess.PIPE)
            reader = subprocess.Popen(["cat"], stdin=producer.stdout, stdout=subprocess.DEVNULL)
            producer.stdout.close()
            producer.wait()
            reader.wait()
    if producer.returncode != 0:
        sys.exit(f"{command[2]} failed with status {producer.returncode}")
    with open(report) as file:
        elapsed, peak = file.read().split()
    return float(elapsed), int(peak)


def output_of(command, input_path, output_path):
    with open(input_path, "rb") as stdin, open(output_path, "wb") as stdout:
        subprocess.run(command, stdin=stdin, stdout=stdout, check=True)


def same_bytes(first, second):
    with open(first, "rb") as a, open(second, "rb") as b:
        while True:
            chunk_a, chunk_b = a.read(1 << 20), b.read(1 << 20)
            if chunk_a != chunk_b:
                return False
            if not chunk_a:
                return True


MEASURE = ""


def spread(values):
    """The median, lowest and highest of values, as one column."""
    return f"{statistics.median(values):.2f} {min(values):.2f}-{max(values):.2f}"


def compare(build, directory, repeats):
    stack = os.path.join(build, "string-stack")
    baseline = os.path.join(build, "bench", "stack-baseline")
    prebuilt = os.path.join(build, "bench", "write-prebuilt")
    print(f"Medians of {repeats} interleaved rounds. Each ratio is string-stack's time over the "
          "other's in\nthe same round: its median, lowest and highest. Peak resident memory in "
          "MiB.\n")
    header = (f"{'input':<11} {'sink':<9} {'string-stack':>12} {'baseline':>9} {'cat':>7} "
              f"{'prebuilt':>8} {'/baseline':>17} {'/cat':>17} {'/prebuilt':>17} {'RSS':>6} "
              f"{'RSS base':>8}")
    print(header)
    print("-" * len(header))
    for name in INPUTS:
        input_path, _, _ = write_input(directory, name, 1)
        expected = input_path + ".expected"
        actual = input_path + ".actual"
        output_of([baseline], input_path, expected)
        output_of([stack], input_path, actual)
        if not same_bytes(expected, actual):
            sys.exit(f"string-stack's output differs from the baseline's on {name}")
        os.remove(actual)
        commands = {"stack": [stack], "baseline": [baseline], "cat": ["cat", expected],
                    "prebuilt": [prebuilt, expected]}
        for sink in ["/dev/null", "pipe"]:
            times = {key: [] for key in commands}
            memory = {key: 0 for key in commands}
            for _ in range(repeats):
                for key, command in commands.items():
                    elapsed, peak = run(command, input_path, sink)
                    times[key].append(elapsed)
                    memory[key] = max(memory[key], peak)
            median = {key: statistics.median(values) for key, values in times.items()}
            ratios = {key: [mine / other for mine, other in zip(times["stack"], times[key])]
                      for key in ("baseline", "cat", "prebuilt")}
            print(f"{name:<11} {sink:<9} {median['stack']:>11.3f}s {median['baseline']:>8.3f}s "
                  f"{median['cat']:>6.3f}s {median['prebuilt']:>7.3f}s "
                  f"{spread(ratios['baseline']):>17} {spread(ratios['cat']):>17} "
                  f"{spread(ratios['prebuilt']):>17} {memory['stack'] / 1024:>6.1f} "
                  f"{memory['baseline'] / 1024:>8.1f}")
        os.remove(expected)
        os.remove(input_path)


def startup_input(directory, capacity):
    """The capacity with no words: what a run costs before its first word."""
    path = os.path.join(directory, "startup.txt")
    with open(path, "w") as file:
        file.write(f"{capacity}\n")
    return path


def scaling(build, directory, repeats, scales):
    stack = os.path.join(build, "string-stack")
    print("\nstring-stack alone, into a pipe: nanoseconds per word at each scale, after taking off")
    print("the time of a run with the same capacity and no words (process start and setup).\n")
    print(f"{'input':<11} " + " ".join(f"{'x' + str(scale):>10}" for scale in scales) +
          f" {'start ms':>9}   largest/smallest")
    for name in INPUTS:
        per_word = []
        starts = []
        for scale in scales:
            input_path, words, capacity = write_input(directory, name, scale)
            startup_path = startup_input(directory, capacity)
            elapsed = []
            start = []
            for _ in range(repeats):
                elapsed.append(run([stack], input_path, "pipe")[0])
                start.append(run([stack], startup_path, "pipe")[0])
            starts.append(statistics.median(start))
            per_word.append((statistics.median(elapsed) - starts[-1]) / words * 1e9)
            os.remove(input_path)
        print(f"{name:<11} " + " ".join(f"{value:>10.1f}" for value in per_word) +
              f" {statistics.median(starts) * 1000:>9.2f}   {max(per_word) / min(per_word):>8.2f}")


def unused_capacity(build, directory):
    stack = os.path.join(build, "string-stack")
    input_path = os.path.join(directory, "large-capacity.txt")
    with open(input_path, "w") as file:
        file.write("2147483647\na b c x\n")
    elapsed, peak = run([stack], input_path, "/dev/null")
    print(f"\nCapacity 2147483647 with three pushes: {elapsed * 1000:.1f} ms, "
          f"peak resident memory {peak / 1024:.1f} MiB.")


def resident_mib(pid):
    """Current and peak resident memory of a running process, in MiB."""
    fields = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                fields[key] = int(value.split()[0]) / 1024
    return fields["VmRSS"], fields["VmHWM"]


def read_until(stream, tail, at_least=0):
    seen = bytearray()
    while len(seen) < at_least or not seen.endswith(tail):
        chunk = os.read(stream.fileno(), 1 << 20)
        if not chunk:
            sys.exit("string-stack ended before it answered")
        seen += chunk
    return seen


def long_word_memory(build, mebibytes):
    """Pushes and pops one word of the given size, then lets a short word take its slot, and
    reads the waiting program's resident memory after each step."""
    prompt = PROMPT.encode()
    size = mebibytes << 20
    process = subprocess.Popen([os.path.join(build, "string-stack")], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE)
    process.stdin.write(b"1\n")
    process.stdin.flush()
    read_until(process.stdout, prompt)
    before, _ = resident_mib(process.pid)
    writer = threading.Thread(target=lambda: (process.stdin.write(b"w" * size + b"\nx\n"),
                                              process.stdin.flush()))
    writer.start()
    read_until(process.stdout, b"\n" + prompt, at_least=size)
    writer.join()
    _, peak = resident_mib(process.pid)
    process.stdin.write(b"short\n")
    process.stdin.flush()
    read_until(process.stdout, prompt)
    held, _ = resident_mib(process.pid)
    process.stdin.close()
    process.wait()
    print(f"{mebibytes:>5} MiB {before:>10.1f} {peak:>10.1f} {peak / mebibytes:>8.2f} "
          f"{held:>10.1f}")


def long_words_held_once(build):
    print("\nOne long word pushed and popped, then a short word in its slot: resident memory of")
    print("the waiting program in MiB, and the peak over the word's size.\n")
    print(f"{'word':>9} {'before':>10} {'peak':>10} {'peak/size':>9} {'after':>10}")
    for mebibytes in (64, 256):
        long_word_memory(build, mebibytes)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\nUsage")[0])
    parser.add_argument("build", help="the build directory, such as build/release")
    parser.add_argument("--repeats", type=int, default=5,
                        help="runs of each command, of which the median is shown (default 5)")
    parser.add_argument("--quick", action="store_true",
                        help="one run of each command, and the scales 0.1 and 1 only")
    arguments = parser.parse_args()
    repeats = 1 if arguments.quick else arguments.repeats
    scales = [0.1, 1] if arguments.quick else [0.1, 1, 10]
    global MEASURE
    MEASURE = os.path.join(arguments.build, "bench", "measure")
    directory = tempfile.mkdtemp(prefix="string-stack-bench-")
    try:
        compare(arguments.build, directory, repeats)
        scaling(arguments.build, directory, repeats, scales)
        unused_capacity(arguments.build, directory)
        long_words_held_once(arguments.build)
    finally:
        shutil.rmtree(directory)


if __name__ == "__main__":
    main()
