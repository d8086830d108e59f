// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#include "LongWord.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Mapped and unmapped directly rather than allocated, so that a piece given back leaves the
// process at once instead of staying in the heap beside the string that replaces it.
constexpr std::size_t pieceSize = std::size_t{1} << 20;

}  // namespace

LongWord::~LongWord() {
    for (char* piece : pieces) {
        munmap(piece, pieceSize);
    }
}

void LongWord::append(const char* bytes, std::size_t count) {
    if (count > std::string().max_size() - size) {
        throw std::bad_alloc();
    }
    while (count > 0) {
        std::size_t used = size % pieceSize;
        if (used == 0) {
            addPiece();
        }
        std::size_t copied = std::min(count, pieceSize - used);
        std::memcpy(pieces.back() + used, bytes, copied);
        bytes += copied;
        count -= copied;
        size += copied;
    }
}

std::string_view LongWord::putTogether() {
    std::string word;
    // Reserved, not resized: a page of the string is first touched as a piece is copied into
    // it, after the pieces before have been given back. The reservation is address space of
    // the word's size beside the pieces' own, which no order of copying could spare.
    word.reserve(size);
    std::size_t left = size;
    for (char* piece : pieces) {
        std::size_t copied = std::min(left, pieceSize);
        word.append(piece, copied);
        left -= copied;
        munmap(piece, pieceSize);
    }
    pieces.clear();
    size = 0;
    whole = std::move(word);
    return whole;
}

void LongWord::addPiece() {
    // The vector grows first: should that throw, no piece is mapped that nothing would unmap.
    pieces.push_back(nullptr);
    void* piece =
        mmap(nullptr, pieceSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (piece == MAP_FAILED) {
        pieces.pop_back();
        throw std::bad_alloc();
    }
    pieces.back() = static_cast<char*>(piece);
}
