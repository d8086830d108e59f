// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

// Each word scan this architecture builds, the portable one everywhere and the SSE2 one where
// there is SSE2, against a plain byte-by-byte reading of the same bytes: every byte value, at
// every position of ranges of every length around the 16-byte edges, at every alignment. Past
// the end of the range lie bytes of the opposite kind, which the scan must never report, or of
// the same kind, over which the SSE2 scan's 32-byte steps through a word go past the end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "WordScan.h"

namespace {

constexpr std::size_t longestRange = 40;

TEST(WhiteSpaceTest, SixBytesAreWhiteSpace) {
    std::vector<int> white;
    for (int byte = 0; byte < 256; ++byte) {
        if (isWhiteSpace(byte)) {
            white.push_back(byte);
        }
    }
    EXPECT_EQ(white, (std::vector<int>{'\t', '\n', '\v', '\f', '\r', ' '}));
}

template <typename Scan, bool whiteSpace>
void checkSkipWhile(char beyond) {
    const char skipped = whiteSpace ? ' ' : 'w';
    alignas(16) char buffer[16 + longestRange + scanPadding];
    for (std::size_t alignment = 0; alignment < 16; ++alignment) {
        for (std::size_t length = 0; length <= longestRange; ++length) {
            char* from = buffer + alignment;
            const char* to = from + length;
            for (int value = 0; value < 256; ++value) {
                for (std::size_t at = 0; at < length; ++at) {
                    std::memset(buffer, beyond, sizeof buffer);
                    std::memset(from, skipped, length);
                    from[at] = static_cast<char>(value);
                    const char* expected = isWhiteSpace(value) == whiteSpace ? to : from + at;
                    ASSERT_EQ(Scan::template skipWhile<whiteSpace>(from, to), expected)
                        << "byte " << value << " at " << at << " of " << length << ", alignment "
                        << alignment << ", '" << beyond << "' past the end";
                }
            }
            std::memset(buffer, beyond, sizeof buffer);
            std::memset(from, skipped, length);
            ASSERT_EQ(Scan::template skipWhile<whiteSpace>(from, to), to)
                << "length " << length << ", alignment " << alignment << ", '" << beyond
                << "' past the end";
        }
    }
}

template <typename Scan>
class WordScanTest : public ::testing::Test {};

#if defined(__SSE2__)
using Scans = ::testing::Types<PortableScan, Sse2Scan>;
#else
using Scans = ::testing::Types<PortableScan>;
#endif

// Names each scan in the test log; GoogleTest looks this class up by its name.
// NOLINTNEXTLINE(readability-identifier-naming)
struct ScanNames {
    template <typename Scan>
    // NOLINTNEXTLINE(readability-identifier-naming)
    static std::string GetName(int /*index*/) {
        return std::is_same_v<Scan, PortableScan> ? "Portable" : "Sse2";
    }
};

TYPED_TEST_SUITE(WordScanTest, Scans, ScanNames);

TYPED_TEST(WordScanTest, SkipWhileWhiteSpaceStopsAtTheFirstOtherByte) {
    checkSkipWhile<TypeParam, true>('w');
}

TYPED_TEST(WordScanTest, SkipWhileWhiteSpaceStopsAtTheEndBeforeMoreWhiteSpace) {
    checkSkipWhile<TypeParam, true>(' ');
}

TYPED_TEST(WordScanTest, SkipWhileNotWhiteSpaceStopsAtTheFirstWhiteSpace) {
    checkSkipWhile<TypeParam, false>(' ');
}

TYPED_TEST(WordScanTest, SkipWhileNotWhiteSpaceStopsAtTheEndBeforeMoreOfTheWord) {
    checkSkipWhile<TypeParam, false>('w');
}

#if defined(__SSE2__)

// A word of any byte that is not white space, after any amount of white space; the range ends
// at any point after the word.
TEST(Sse2ScanTest, ShortWordIsFoundWhereItLiesInSixteenBytes) {
    alignas(16) char buffer[16 + longestRange + scanPadding];
    for (std::size_t alignment = 0; alignment < 16; ++alignment) {
        char* from = buffer + alignment;
        for (std::size_t white = 0; white <= 18; ++white) {
            for (std::size_t length = 1; length <= 18; ++length) {
                for (int value = 0; value < 256; ++value) {
                    if (isWhiteSpace(value)) {
                        continue;
                    }
                    std::memset(buffer, 'w', sizeof buffer);
                    std::memset(from, '\t', white);
                    std::memset(from + white, value, length);
                    from[white + length] = '\n';
                    for (std::size_t size = white + length; size <= white + length + 1; ++size) {
                        const char* wordStart = nullptr;
                        const char* wordEnd = nullptr;
                        bool found = Sse2Scan::findShortWord(from, from + size, wordStart, wordEnd);
                        bool fits = white + length < 16 && white + length < size;
                        ASSERT_EQ(found, fits) << white << " blanks, word of " << length
                                               << ", range " << size << ", byte " << value;
                        if (found) {
                            ASSERT_EQ(wordStart, from + white);
                            ASSERT_EQ(wordEnd, from + white + length);
                        }
                    }
                }
            }
        }
    }
}

#endif

}  // namespace
