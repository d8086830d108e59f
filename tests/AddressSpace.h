// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

// The addresses a process has: on 32-bit MIPS only the lower half, 2 GiB, the kernel keeping
// the upper half.
#if defined(__mips__) && _MIPS_SIM != _ABI64
inline constexpr std::size_t processAddresses = SIZE_MAX / 2;
#else
inline constexpr std::size_t processAddresses = SIZE_MAX;
#endif

// The largest capacity, or where the addresses are too few for its slots, one whose slots take
// a quarter of them, which a process can still reserve in one piece.
inline constexpr int largeCapacity =
    processAddresses / 4 / sizeof(std::string) < INT_MAX
        ? static_cast<int>(processAddresses / 4 / sizeof(std::string))
        : INT_MAX;
