// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// length bytes, each one of the count values from first on, that tell their place and the
// sequence's seed, so that a byte copied to the wrong place, lost or repeated shows.
inline std::string variedBytes(std::size_t length, std::uint32_t seed = 0, unsigned first = 0,
                               unsigned count = 256) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint32_t mixed = static_cast<std::uint32_t>(i) * 2654435761U + seed * 40503U;
        bytes[i] = static_cast<char>(first + (mixed >> 24) % count);
    }
    return bytes;
}

// A word of such bytes, none of them white space, seeded by the word's index: which word a
// byte came from shows too.
inline std::string variedWord(std::size_t length, std::uint32_t wordIndex) {
    return variedBytes(length, wordIndex, '!', '~' - '!' + 1);
}
