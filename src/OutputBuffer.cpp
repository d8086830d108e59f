// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#include "OutputBuffer.h"

#include <charconv>

#include "Descriptor.h"

OutputBuffer::OutputBuffer(int _fd, std::size_t _blockSize)
    : fd(_fd),
      blockSize(_blockSize),
      block(std::make_unique<char[]>(_blockSize)),
      unused(block.get()),
      blockEnd(block.get() + _blockSize),
      lines(_fd) {}

void OutputBuffer::writeDecimal(long long value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    write(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void OutputBuffer::flush() {
    deliver(block.get(), static_cast<std::size_t>(unused - block.get()), alreadyDelivered);
    alreadyDelivered = 0;
    unused = block.get();
}

void OutputBuffer::close() {
    flush();
    closeWritten(fd);
}

void OutputBuffer::writeThrough(std::string_view bytes) {
    // A full block shows the output to be bulk. Only then is the pipe enlarged: every enlarged
    // pipe counts against its user's quota, which many small runs side by side would use up.
    if (!bulk) {
        bulk = true;
        enlargePipe(fd);
    }
    flush();
    if (bytes.size() < blockSize) {
        append(bytes);
    } else {
        // Large enough to fill blocks on its own: copying it first would only cost time.
        std::size_t done = 0;
        deliver(bytes.data(), bytes.size(), done);
    }
}

void OutputBuffer::writeEach(const std::array<std::string_view, 3>& pieces) {
    for (std::string_view piece : pieces) {
        write(piece);
    }
}

void OutputBuffer::deliver(const char* bytes, std::size_t size, std::size_t& done) {
    if (done < size) {
        lines.beforeDelivery();
    }
    while (done < size) {
        done += writeSome(fd, bytes + done, size - done);
        lines.afterDelivery(bytes[done - 1]);
    }
}
