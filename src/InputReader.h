#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "OutputBuffer.h"

// Reads a file descriptor in large blocks. Before it waits for more bytes it flushes the
// output it is tied to, so that whatever the user is answering is on the screen.
class InputReader {
  public:
    static constexpr std::size_t defaultBlockSize = std::size_t{1} << 16;
    static constexpr int endOfInput = -1;

    // The reading operations throw std::system_error ("read error") when the descriptor
    // cannot be read; an interrupted read is retried.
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

    // Skips blank, tab, newline, carriage return, vertical tab and form feed.
    // Returns false when the input ends first.
    bool skipWhiteSpace();
    // Appends the next white-space-delimited word to word, leaving the white space after it
    // in the input. Returns false, with word untouched, when the input ends before a word.
    bool readWord(std::string& word);
    // Discards everything up to and including the next newline.
    void skipLine();

    static bool isWhiteSpace(int byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

  private:
    bool refill();

    int fd;
    OutputBuffer& tie;
    std::size_t blockSize;
    std::unique_ptr<char[]> block;
    const char* next;
    const char* end;
    // A terminal delivers more after an end of input; the program stops at the first.
    bool ended = false;
};
