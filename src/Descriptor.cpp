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
// Returns false for any other error, and throws std::system_error (what) where the wait fails.
bool waitToRetry(int fd, short events, const char* what) {
    if (errno == EINTR) {
        return true;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
        return false;
    }
    pollfd ready{fd, events, 0};
    while (poll(&ready, 1, -1) < 0) {
        if (errno != EINTR) {
            fail(what);
        }
    }
    return true;
}

}  // namespace

std::size_t readSome(int fd, char* bytes, std::size_t size) {
    for (;;) {
        ssize_t received = ::read(fd, bytes, size);
        if (received >= 0) {
            return static_cast<std::size_t>(received);
        }
        if (!waitToRetry(fd, POLLIN, "read error")) {
            fail("read error");
        }
    }
}

std::size_t writeSome(int fd, const char* bytes, std::size_t size) {
    for (;;) {
        ssize_t written = ::write(fd, bytes, size);
        if (written > 0) {
            return static_cast<std::size_t>(written);
        }
        if (written < 0 && !waitToRetry(fd, POLLOUT, "write error")) {
            fail("write error");
        }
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
