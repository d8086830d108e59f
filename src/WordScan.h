// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Blank, tab, newline, carriage return, vertical tab and form feed separate words.
constexpr bool isWhiteSpace(int byte) {
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

// How far past its end a range given to a word scan must be readable.
inline constexpr std::size_t scanPadding = 16;

constexpr std::array<bool, 256> makeWhiteSpaceTable() {
    std::array<bool, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        table[static_cast<std::size_t>(byte)] = isWhiteSpace(byte);
    }
    return table;
}

inline constexpr std::array<bool, 256> whiteSpaceTable = makeWhiteSpaceTable();

// Byte by byte, through a table in place of the comparisons. Built on every architecture, so
// that its tests run everywhere; the program runs it where there is no SSE2.
class PortableScan {
  public:
    // The first byte in [from, to) that is not (whiteSpace) or that is (!whiteSpace) white
    // space, or to. It reads nothing past to.
    template <bool whiteSpace>
    static const char* skipWhile(const char* from, const char* to) {
        while (from != to && whiteSpaceTable[static_cast<unsigned char>(*from)] == whiteSpace) {
            ++from;
        }
        return from;
    }
    // A byte at a time there is nothing to gain from a first look: the search is always left
    // to skipWhile().
    static bool findShortWord(const char* /*from*/, const char* /*to*/, const char*& /*wordStart*/,
                              const char*& /*wordEnd*/) {
        return false;
    }
};

#if defined(__SSE2__)

class Sse2Scan {
  public:
    // As PortableScan::skipWhile(). Sixteen bytes at a time, and within a word 32 at a time
    // while none of them is 32 or below, which is nearly always: a long word costs half an
    // instruction a byte. It may read up to scanPadding bytes past to, and step past to over
    // bytes there of the word's kind, but what it returns never depends on them.
    template <bool whiteSpace>
    static const char* skipWhile(const char* from, const char* to) {
        if (!whiteSpace) {
            while (to - from > 16 && !mayHoldWhiteSpace(from)) {
                from += 32;
            }
        }
        for (; from < to; from += 16) {
            const unsigned stops =
                whiteSpace ? ~whiteSpaceMask(from) & 0xffffU : whiteSpaceMask(from);
            if (stops != 0) {
                return std::min(from + __builtin_ctz(stops), to);
            }
        }
        return to;
    }

    // Most words are short: one look at the 16 bytes from `from` finds both the end of the
    // white space before a word and the end of the word, where both lie there and before
    // `to`. Returns false, leaving the search to skipWhile(), where they do not.
    static bool findShortWord(const char* from, const char* to, const char*& wordStart,
                              const char*& wordEnd) {
        const unsigned white = whiteSpaceMask(from);
        const unsigned startAt = static_cast<unsigned>(__builtin_ctz(~white));
        // Bit 16 stands for the unseen byte after the 16, so a word reaching it does not end
        // here.
        const unsigned endAt =
            static_cast<unsigned>(__builtin_ctz((white | 0x10000U) >> startAt << startAt));
        if (endAt == 16 || from + endAt >= to) {
            return false;
        }
        wordStart = from + startAt;
        wordEnd = from + endAt;
        return true;
    }

  private:
    // Bit i is set when bytes[i] is white space, for the 16 bytes from bytes on.
    static unsigned whiteSpaceMask(const char* bytes) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        const __m128i blank = _mm_cmpeq_epi8(chunk, _mm_set1_epi8(' '));
        // Tab to carriage return are 9 to 13: less 9, they are the only bytes from 0 to 4.
        const __m128i fromTab = _mm_sub_epi8(chunk, _mm_set1_epi8('\t'));
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(fromTab, _mm_set1_epi8(4)), fromTab);
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(blank, control)));
    }

    // Whether any of the 32 bytes from bytes on is 32 or below, as every white space byte is.
    static bool mayHoldWhiteSpace(const char* bytes) {
        const __m128i highest = _mm_set1_epi8(' ');
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16));
        const __m128i low = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(first, highest), first),
                                         _mm_cmpeq_epi8(_mm_min_epu8(second, highest), second));
        return _mm_movemask_epi8(low) != 0;
    }
};

using WordScan = Sse2Scan;

#else

using WordScan = PortableScan;

#endif

// The scans the program runs, the fastest this architecture has.

// The first byte in [from, to) that is not white space, or to: where the next word starts.
inline const char* endOfWhiteSpace(const char* from, const char* to) {
    return WordScan::skipWhile<true>(from, to);
}

// The first white space byte in [from, to), or to: where a word that starts at from ends.
inline const char* endOfWord(const char* from, const char* to) {
    return WordScan::skipWhile<false>(from, to);
}

inline bool findShortWord(const char* from, const char* to, const char*& wordStart,
                          const char*& wordEnd) {
    return WordScan::findShortWord(from, to, wordStart, wordEnd);
}
