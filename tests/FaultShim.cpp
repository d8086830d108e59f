// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

// Faults injected into a second build of the program, for the tests of two failures at once,
// which no real descriptor or limit arranges. It is linked with -Wl,--wrap=read,
// -Wl,--wrap=write and -Wl,--wrap=close, which send the program's own calls here, so that it works
// wherever the program runs, under an emulator too. Only this build reads these settings from the
// environment; without them it behaves as the program does:
// - STRING_STACK_FAILED_READ=N: the program's Nth read fails with EIO;
// - STRING_STACK_SHORT_WRITE=N: the program's Nth write takes only half its bytes;
// - STRING_STACK_FAILED_WRITE=N: its Nth write fails with EIO;
// - STRING_STACK_FAILED_ALLOCATION_AFTER_WRITE=N: its first allocation after its Nth write
//   fails, as when memory runs out while a failed write is reported;
// - STRING_STACK_FAILED_CLOSE=1: closing standard output reports EIO, once it is closed.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming):
// the names the linker's wrapping gives.
extern "C" ssize_t __real_read(int fd, void* bytes, size_t size);
extern "C" ssize_t __real_write(int fd, const void* bytes, size_t size);
extern "C" int __real_close(int fd);
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)

namespace {

long setting(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? 0 : std::strtol(value, nullptr, 10);
}

long readCalls = 0;
long writeCalls = 0;
bool allocationFails = false;

}  // namespace

// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" ssize_t __wrap_read(int fd, void* bytes, size_t size) {
    if (++readCalls == setting("STRING_STACK_FAILED_READ")) {
        errno = EIO;
        return -1;
    }
    return __real_read(fd, bytes, size);
}

extern "C" ssize_t __wrap_write(int fd, const void* bytes, size_t size) {
    ++writeCalls;
    if (writeCalls == setting("STRING_STACK_FAILED_ALLOCATION_AFTER_WRITE")) {
        allocationFails = true;
    }
    if (writeCalls == setting("STRING_STACK_FAILED_WRITE")) {
        errno = EIO;
        return -1;
    }
    if (writeCalls == setting("STRING_STACK_SHORT_WRITE")) {
        size -= size / 2;
    }
    return __real_write(fd, bytes, size);
}

extern "C" int __wrap_close(int fd) {
    int result = __real_close(fd);
    if (fd == STDOUT_FILENO && setting("STRING_STACK_FAILED_CLOSE") != 0) {
        errno = EIO;
        return -1;
    }
    return result;
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)

void* operator new(std::size_t size) {
    void* memory = allocationFails ? nullptr : std::malloc(size == 0 ? 1 : size);
    allocationFails = false;
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t /*size*/) noexcept {
    std::free(memory);
}
