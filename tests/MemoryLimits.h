// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "ChildProcess.h"

// What the tests that limit the program's memory share.

#ifdef STRING_STACK_SANITIZED
#define SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "memory figures are the sanitizers' here"
#else
#define SKIP_UNDER_SANITIZERS()
#endif
#ifdef STRING_STACK_EMULATOR
#define SKIP_UNDER_EMULATOR() \
    GTEST_SKIP() << "memory figures and address-space limits are the emulator's here"
#else
#define SKIP_UNDER_EMULATOR()
#endif

inline constexpr rlim_t page = 4096;

// The smallest address-space limit, to a page, at which the program gets as far as its own
// code rather than failing in the loader. A program that does not start even without a limit
// would never load: the test fails at once, showing why.
inline void findSmallestLimitThatLoads(RunSetup setup, rlim_t& smallest) {
    auto failsToStart = [](const RunResult& result) {
        return result.exitStatus == 127 && result.out.empty();
    };
    setup.addressSpaceLimit = RLIM_INFINITY;
    const RunResult unlimited = runProgram(setup);
    ASSERT_FALSE(failsToStart(unlimited))
        << "the program does not start even without an address-space limit: exit status "
        << unlimited.exitStatus << ", standard error: " << unlimited.err;
    auto loads = [&setup, &failsToStart](rlim_t limit) {
        setup.addressSpaceLimit = limit;
        return !failsToStart(runProgram(setup));
    };
    rlim_t limit = rlim_t{1} << 20;
    while (!loads(limit)) {
        limit += 64 * page;
    }
    for (limit -= 64 * page; !loads(limit); limit += page) {
    }
    smallest = limit;
}
