// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#include "InputReader.h"

#include <algorithm>
#include <cstring>

#include "Descriptor.h"

InputReader::InputReader(int _fd, OutputBuffer& _tie, std::size_t _blockSize)
    : fd(_fd),
      tie(_tie),
      blockSize(_blockSize),
      // Zero-filled, padding and all: the word scans read up to scanPadding bytes past the data,
      // into what the filling or earlier reads left in the blocks or, after the last block, into
      // the padding, and branch on what they find there (a scan through a word steps on past the
      // data over bytes that are not white space, as zero is not). What they return never
      // depends on those bytes, but they must be defined for valgrind's memcheck to pass.
      paddedBlocks(std::make_unique<char[]>(blocksPerBuffer * _blockSize + scanPadding)),
      next(paddedBlocks.get()),
      end(paddedBlocks.get()) {
    tie.terminalLines().readFrom(fd);
}

std::string_view InputReader::readWordBeyondFirstLook() {
    if (!skipWhiteSpace()) {
        return {};
    }
    const char* wordEnd = endOfWord(next, end);
    // One that reaches the end of the bytes read goes on in the blocks read after it, and one
    // too long for the buffer is gathered in pieces.
    if (wordEnd == end) {
        wordEnd = endOfWordAcrossBlocks();
        if (wordEnd == nullptr) {
            return gatherLongWord();
        }
    }
    return giveWord(next, wordEnd);
}

bool InputReader::skipWhiteSpaceAcrossBlocks() {
    while (refill()) {
        next = endOfWhiteSpace(next, end);
        if (next != end) {
            return true;
        }
    }
    return false;
}

const char* InputReader::endOfWordAcrossBlocks() {
    // The word's start stays next, the first byte not consumed, so that each refill keeps it.
    // How far it has been scanned is counted from there, as a refill may move it.
    auto scanned = static_cast<std::size_t>(end - next);
    // A word that fits stays one view into the buffer, to be copied once, at its exact size,
    // and only if it is kept.
    while (scanned <= roomForBlocks() - blockSize) {
        if (!refill()) {
            return end;
        }
        const char* wordEnd = endOfWord(next + scanned, end);
        if (wordEnd != end) {
            return wordEnd;
        }
        scanned = static_cast<std::size_t>(end - next);
    }
    return nullptr;
}

std::string_view InputReader::gatherLongWord() {
    // Block by block, then put together at its exact size.
    longWord.append(next, static_cast<std::size_t>(end - next));
    next = end;
    while (next == end && refill()) {
        const char* wordEnd = endOfWord(next, end);
        longWord.append(next, static_cast<std::size_t>(wordEnd - next));
        next = wordEnd;
    }
    std::string_view word = longWord.putTogether();
    gaveLongWord = true;
    return word;
}

void InputReader::skipLine() {
    for (;;) {
        const char* newline = std::find(next, end, '\n');
        if (newline != end) {
            next = newline + 1;
            return;
        }
        next = end;
        if (!refill()) {
            return;
        }
    }
}

bool InputReader::refill() {
    if (ended) {
        return false;
    }
    tie.flush();
    char* front = paddedBlocks.get();
    if (roomForBlocks() - static_cast<std::size_t>(end - front) < blockSize) {
        // Rarely, once the buffer is full: what is not yet consumed moves to the front.
        const auto keptSize = static_cast<std::size_t>(end - next);
        std::memmove(front, next, keptSize);
        next = front;
        end = front + keptSize;
    }
    char* room = front + (end - front);
    std::size_t received = readSome(fd, room, blockSize);
    ended = received == 0;
    end = room + received;
    if (!ended) {
        tie.terminalLines().afterRead(end[-1]);
    }
    return !ended;
}
