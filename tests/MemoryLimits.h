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
// code rather than failing in the loader.
inline rlim_t smallestLimitThatLoads(RunSetup setup) {
    auto loads = [&setup](rlim_t limit) {
        setup.addressSpaceLimit = limit;
        RunResult result = runProgram(setup);
        return !(result.exitStatus == 127 && result.out.empty());
    };
    rlim_t limit = rlim_t{1} << 20;
    while (!loads(limit)) {
        limit += 64 * page;
    }
    for (limit -= 64 * page; !loads(limit); limit += page) {
    }
    return limit;
}
