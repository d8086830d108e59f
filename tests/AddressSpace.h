// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

// The user address space a process has, as a 64-bit kernel or the emulator gives it: all of
// a 32-bit process's 4 GiB, but on 32-bit MIPS only the lower half, 2 GiB, the kernel keeping
// the upper half. A real 32-bit kernel with a 3G/1G split gives 3 GiB, where a quarter of
// 4 GiB still fits.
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
