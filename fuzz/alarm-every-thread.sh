#!/bin/sh
# SPDX-FileCopyrightText: 2026 The string-stack developers
# SPDX-License-Identifier: MIT

# Runs the command given and sends SIGALRM to each of its threads, over and over, until it
# ends; exits as the command does. The fuzzer's alarm is a signal with a handler installed
# without SA_RESTART, which any thread of the fuzzer may take, so each of the target's waits
# must outlast it: here every one meets it, not one in hundreds of thousands of runs.
"$@" &
command=$!

# Until the handler is in place, SIGALRM would end the command: wait for its bit in the mask
# of caught signals (the last four hex digits hold signals 1 to 16; SIGALRM is 14).
until caught=$(sed -n 's/^SigCgt:.*\(....\)$/\1/p' "/proc/$command/status" 2>/dev/null) &&
    [ "$caught" ] && [ $((0x$caught >> 13 & 1)) = 1 ]; do
    kill -0 "$command" 2>/dev/null || break
done

while kill -0 "$command" 2>/dev/null; do
    for thread in "/proc/$command/task/"*; do
        kill -s ALRM "${thread##*/}" 2>/dev/null
    done
done
wait "$command"
