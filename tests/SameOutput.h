// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>

// Compares two outputs byte for byte. Where they differ it shows the lengths and the first
// differing line of each with the line before it, escaped and cut to a little around the
// difference, rather than two whole outputs that may be megabytes long.
// Use as EXPECT_PRED_FORMAT2(sameOutput, expected, actual).
namespace outputDifference {

constexpr std::size_t context = 60;

inline std::string escaped(const std::string& bytes) {
    std::string text;
    for (char byte : bytes) {
        if (byte == '\n') {
            text += "\\n";
        } else if (byte == '\r') {
            text += "\\r";
        } else if (byte == '\t') {
            text += "\\t";
        } else if (byte == '\\') {
            text += "\\\\";
        } else if (byte >= ' ' && byte <= '~') {
            text += byte;
        } else {
            char hex[8];
            (void)std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(byte));
            text += hex;
        }
    }
    return text;
}

// From the start of the line before the one that holds byte at to the end of that line, cut
// to a little on either side of at.
inline std::string around(const std::string& output, std::size_t at, std::size_t previousStart) {
    std::size_t lineEnd = output.find('\n', at);
    lineEnd = lineEnd == std::string::npos ? output.size() : lineEnd + 1;
    const std::size_t from = std::max(previousStart, at > 2 * context ? at - 2 * context : 0);
    const std::size_t to = std::min(lineEnd, at + context);
    return (from > previousStart ? "..." : "") + escaped(output.substr(from, to - from)) +
           (to < lineEnd ? "..." : "");
}

}  // namespace outputDifference

inline ::testing::AssertionResult sameOutput(const char* expectedExpression,
                                             const char* actualExpression,
                                             const std::string& expected,
                                             const std::string& actual) {
    if (expected == actual) {
        return ::testing::AssertionSuccess();
    }
    const std::size_t common = std::min(expected.size(), actual.size());
    const auto at = static_cast<std::size_t>(
        std::mismatch(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(common),
                      actual.begin())
            .first -
        expected.begin());
    const std::size_t lineNumber =
        1 + std::count(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    const std::size_t lastNewline = at == 0 ? std::string::npos : expected.rfind('\n', at - 1);
    const std::size_t lineStart = lastNewline == std::string::npos ? 0 : lastNewline + 1;
    const std::size_t previousNewline =
        lineStart < 2 ? std::string::npos : expected.rfind('\n', lineStart - 2);
    const std::size_t previousStart =
        previousNewline == std::string::npos ? 0 : previousNewline + 1;
    using outputDifference::around;
    return ::testing::AssertionFailure()
           << actualExpression << " differs from " << expectedExpression << " at byte " << at
           << ", line " << lineNumber << "\n  expected " << expected.size()
           << " bytes: " << around(expected, at, previousStart) << "\n  actual   " << actual.size()
           << " bytes: " << around(actual, at, previousStart);
}
