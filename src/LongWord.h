// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A word too long for the reader's buffer, gathered while it is read in pieces of memory of
// its own, then put together in one string of exactly its size and held until it is taken.
// Each piece is given back to the system as soon as it is copied, so that resident memory holds
// the word about once even then, and the string carries no spare capacity into the stack.
// Address space holds it twice for that moment, as the string is reserved while the pieces are
// still mapped: an address-space limit must leave room for twice a long word.
class LongWord {
  public:
    LongWord() = default;
    ~LongWord();
    LongWord(const LongWord&) = delete;
    LongWord& operator=(const LongWord&) = delete;

    // Throws std::bad_alloc when memory runs out, or when the word would grow longer than a
    // string can be.
    void append(const char* bytes, std::size_t count);
    // The word gathered, put together in place of the one held before; the view stays valid
    // until the next is put together or this one taken. Throws std::bad_alloc when memory runs
    // out.
    std::string_view putTogether();
    // The word put together last, handed over.
    std::string take() { return std::move(whole); }

  private:
    void addPiece();

    std::vector<char*> pieces;
    std::size_t size = 0;
    std::string whole;
};
