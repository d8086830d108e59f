// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "OutputBuffer.h"

// An OutputBuffer whose descriptor is an in-memory file, so a test can read back every byte
// that was handed to the descriptor.
class CapturedOutput {
  public:
    explicit CapturedOutput(std::size_t blockSize = OutputBuffer::defaultBlockSize)
        : fd(memfd_create("captured-output", 0)), buffer(fd, blockSize) {}
    ~CapturedOutput() { close(fd); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    OutputBuffer& output() { return buffer; }

    // The bytes written to the descriptor so far, without flushing the buffer.
    std::string written() const {
        std::string bytes(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
        if (pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
            return "<unreadable>";
        }
        return bytes;
    }
    // Flushes, returns everything written since the last take() and forgets it.
    std::string take() {
        buffer.flush();
        std::string bytes = written();
        if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
            return "<not reset>";
        }
        return bytes;
    }

  private:
    int fd;
    OutputBuffer buffer;
};
