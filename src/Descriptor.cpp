// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#include "Descriptor.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// After a call failed with errno: waits until the call is worth repeating and returns true, at
// once after an interruption and, on a non-blocking descriptor, once poll() finds it ready.
// Returns false, errno telling why, for any other error and where the wait itself fails.
bool waitToRetry(int fd, short events) {
    if (errno == EINTR) {
        return true;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
        return false;
    }
    pollfd ready{fd, events, 0};
    int polled = 0;
    while ((polled = poll(&ready, 1, -1)) < 0 && errno == EINTR) {
    }
    return polled > 0;
}

// As writeSome(), but where the descriptor refuses the bytes it returns -1, errno telling why.
// A pipe, a file or a terminal takes at least one byte of a write or fails it; only some other
// device could take none, and is asked again.
ssize_t writeSomeOrRefusal(int fd, const char* bytes, std::size_t size) {
    for (;;) {
        ssize_t written = ::write(fd, bytes, size);
        if (written > 0 || (written < 0 && !waitToRetry(fd, POLLOUT))) {
            return written;
        }
    }
}

}  // namespace

std::size_t readSome(int fd, char* bytes, std::size_t size) {
    for (;;) {
        ssize_t received = ::read(fd, bytes, size);
        if (received >= 0) {
            return static_cast<std::size_t>(received);
        }
        if (!waitToRetry(fd, POLLIN)) {
            fail("read error");
        }
    }
}

std::size_t writeSome(int fd, const char* bytes, std::size_t size) {
    ssize_t written = writeSomeOrRefusal(fd, bytes, size);
    if (written < 0) {
        fail("write error");
    }
    return static_cast<std::size_t>(written);
}

void tryToWriteAll(int fd, const char* bytes, std::size_t size) noexcept {
    for (std::size_t done = 0; done < size;) {
        ssize_t written = writeSomeOrRefusal(fd, bytes + done, size - done);
        if (written < 0) {
            return;
        }
        done += static_cast<std::size_t>(written);
    }
}

void closeWritten(int fd) {
    if (::close(fd) != 0) {
        fail("write error");
    }
}

void enlargePipe(int fd) {
    constexpr int wanted = 1 << 20;
    int size = fcntl(fd, F_GETPIPE_SZ);
    if (size > 0 && size < wanted) {
        fcntl(fd, F_SETPIPE_SZ, wanted);
    }
}
