// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "TerminalLines.h"

// Collects output in one large block and hands it to a file descriptor only when the block
// is full, when the reader is about to wait for input, or when asked to. Output that arrives
// while the input is already at hand thus costs no system call of its own.
class OutputBuffer {
  public:
    static constexpr std::size_t defaultBlockSize = std::size_t{1} << 16;

    // Only allocates the block, throwing std::bad_alloc where it cannot be had; it writes
    // nothing. The operations that write throw std::system_error ("write error") when the
    // descriptor refuses the bytes.
    explicit OutputBuffer(int _fd, std::size_t _blockSize = defaultBlockSize);

    void write(std::string_view bytes) {
        if (bytes.size() <= room()) {
            append(bytes);
        } else {
            writeThrough(bytes);
        }
    }
    // The three one after the other, with one look at the room where they fit together.
    void write(std::string_view first, std::string_view second, std::string_view third) {
        if (first.size() + second.size() + third.size() <= room()) {
            append(first);
            append(second);
            append(third);
        } else {
            writeEach({first, second, third});
        }
    }
    void writeDecimal(long long value);
    void flush();
    // Flushes, then closes the descriptor, which is where some file systems report a failed
    // write.
    void close();
    bool isTerminal() const { return lines.outputIsTerminal(); }
    // Where the line stands on the output's terminal and the input's, told by every delivery
    // and, by the reader tied to this output, every read.
    TerminalLines& terminalLines() { return lines; }
    const TerminalLines& terminalLines() const { return lines; }

  private:
    std::size_t room() const { return static_cast<std::size_t>(blockEnd - unused); }
    // Copies bytes into the block, which must have room for them.
    void append(std::string_view bytes) {
        std::memcpy(unused, bytes.data(), bytes.size());
        unused += bytes.size();
    }
    void writeThrough(std::string_view bytes);
    // Writes the pieces one after the other, where they do not fit in the block together: out
    // of line, and handed over as one array, so that the three-piece write stays small enough
    // for clang to inline.
    void writeEach(const std::array<std::string_view, 3>& pieces);
    // Writes bytes from done up to size, adding to done what each write takes: when a write
    // fails, done still tells what was delivered.
    void deliver(const char* bytes, std::size_t size, std::size_t& done);

    int fd;
    std::size_t blockSize;
    std::unique_ptr<char[]> block;
    // The block's unused room runs from unused to blockEnd; a write looks at the two alone.
    char* unused;
    char* blockEnd;
    // The block's first bytes that a flush delivered before a write failed: never sent again.
    std::size_t alreadyDelivered = 0;
    TerminalLines lines;
    // Whether the output has filled a block, which is when the pipe is enlarged.
    bool bulk = false;
};
