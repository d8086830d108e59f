#include "InputReader.h"

#include <algorithm>

#include "Descriptor.h"

InputReader::InputReader(int _fd, OutputBuffer& _tie, std::size_t _blockSize)
    : fd(_fd),
      tie(_tie),
      blockSize(_blockSize),
      block(std::make_unique<char[]>(_blockSize + scanPadding)),
      next(block.get()),
      end(block.get()) {}

bool InputReader::skipWhiteSpaceAcrossBlocks() {
    while (refill()) {
        next = skipWhile<true>(next, end);
        if (next != end) {
            return true;
        }
    }
    return false;
}

bool InputReader::readWordAcrossBlocks(std::string_view& word) {
    // Room for the next block too, so that a word ending there is copied once, not again
    // each time the string grows.
    longWord.reserve(static_cast<std::size_t>(end - next) + blockSize);
    longWord.assign(next, end);
    next = end;
    while (refill()) {
        const char* wordEnd = skipWhile<false>(next, end);
        longWord.append(next, static_cast<std::size_t>(wordEnd - next));
        next = wordEnd;
        if (next != end) {
            break;
        }
    }
    word = longWord;
    return true;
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
    std::size_t received = readSome(fd, block.get(), blockSize);
    ended = received == 0;
    next = block.get();
    end = next + received;
    return !ended;
}
