// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "LongWord.h"
#include "OutputBuffer.h"
#include "WordScan.h"

// Reads a file descriptor in large blocks. Before it waits for more bytes it flushes the
// output it is tied to, so that whatever the user is answering is on the screen, and after
// each read tells that output's TerminalLines the byte the input ended in, as a terminal may
// have echoed it.
class InputReader {
  public:
    static constexpr std::size_t defaultBlockSize = std::size_t{1} << 16;
    static constexpr int endOfInput = -1;
    static constexpr std::size_t blocksPerBuffer = 4;

    // The reading operations throw std::system_error ("read error") when the descriptor
    // cannot be read; an interrupted read is retried, and a non-blocking descriptor waited for.
    InputReader(int _fd, OutputBuffer& _tie, std::size_t _blockSize = defaultBlockSize);

    // The next byte (0 to 255) without consuming it, or endOfInput.
    int peek() {
        if (next == end && !refill()) {
            return endOfInput;
        }
        return static_cast<unsigned char>(*next);
    }
    // Consumes the byte that peek() returned.
    void skip() { ++next; }

    // Skips white space; returns false when the input ends first.
    bool skipWhiteSpace() {
        next = endOfWhiteSpace(next, end);
        return next != end || skipWhiteSpaceAcrossBlocks();
    }
    // Reads the next white-space-delimited word, leaving the white space after it in the input.
    // The view stays valid until the next read. Returns false when the input ends first.
    bool readWord(std::string_view& word) {
        gaveLongWord = false;
        // Nearly every word lies in the bytes already read, most in the sixteen looked at first.
        const char* wordStart = nullptr;
        const char* wordEnd = nullptr;
        if (findShortWord(next, end, wordStart, wordEnd)) {
            word = giveWord(wordStart, wordEnd);
            return true;
        }
        word = readWordBeyondFirstLook();
        return word.data() != nullptr;
    }
    // The word that readWord() just gave, as a string of its own. A long word that had to be
    // gathered is handed over rather than copied, so that it is held once and the reader keeps
    // none of its memory afterwards.
    std::string takeWord(std::string_view word) {
        if (gaveLongWord) {
            gaveLongWord = false;
            return longWord.take();
        }
        return std::string(word);
    }
    // Whether the word readWord() just gave was gathered in pieces, which takeWord() hands over.
    bool gaveGatheredWord() const { return gaveLongWord; }
    // Discards everything up to and including the next newline.
    void skipLine();

  private:
    // The word from wordStart to wordEnd, consumed.
    std::string_view giveWord(const char* wordStart, const char* wordEnd) {
        next = wordEnd;
        return {wordStart, static_cast<std::size_t>(wordEnd - wordStart)};
    }
    // The word that the first look of readWord() did not find, wherever it lies; a view of no
    // data, as no word has, when the input ends first. Out of line, so that every compiler
    // inlines the first look, and returned rather than given through a reference, so that the
    // caller's view of a word can stay in registers; so are the two below.
    std::string_view readWordBeyondFirstLook();
    bool skipWhiteSpaceAcrossBlocks();
    // The end of the word that starts at next and reaches end, read on in the blocks after it
    // while it fits in the buffer with a block's room beside it; nullptr, having consumed
    // nothing, when it grows longer. The word's start stays next, which a refill may move.
    const char* endOfWordAcrossBlocks();
    // The word that starts at next, gathered from there to its end, and consumed.
    std::string_view gatherLongWord();
    // Reads a block after the bytes not yet consumed, which move to the buffer's front first
    // where the buffer has no room left for a block; false at the end of input.
    bool refill();
    std::size_t roomForBlocks() const { return blocksPerBuffer * blockSize; }

    int fd;
    OutputBuffer& tie;
    std::size_t blockSize;
    // Room for blocksPerBuffer blocks, read one after the other, so that a word that reaches the
    // end of one block goes on in the next without being copied. Then scanPadding bytes, for the
    // word scans to read past the last block.
    std::unique_ptr<char[]> paddedBlocks;
    const char* next;
    const char* end;
    // A word too long for the buffer's room, while it is read and once it is put together.
    LongWord longWord;
    // Whether the word readWord() gave last is longWord's rather than a view into the buffer.
    bool gaveLongWord = false;
    // A terminal delivers more after an end of input; the program stops at the first.
    bool ended = false;
};
