// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

// write-prebuilt FILE: writes FILE's bytes, mapped into memory beforehand, to standard output
// the way string-stack hands over its own: in blocks of 64 KiB, into a pipe enlarged to 1 MiB.
// It computes nothing, so its time is the floor for write() of those bytes: what any program
// that writes them must spend.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        (void)std::fputs("usage: write-prebuilt FILE\n", stderr);
        return 2;
    }
    int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0 || status.st_size == 0) {
        std::perror(argv[1]);
        return 2;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapped == MAP_FAILED) {
        std::perror(argv[1]);
        return 2;
    }
    const auto* bytes = static_cast<const char*>(mapped);
    int pipeSize = fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
    if (pipeSize > 0 && pipeSize < (1 << 20)) {
        fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    }
    constexpr std::size_t blockSize = std::size_t{1} << 16;
    for (std::size_t done = 0; done < size;) {
        ssize_t written = write(STDOUT_FILENO, bytes + done, std::min(blockSize, size - done));
        if (written <= 0) {
            std::perror("write-prebuilt");
            return 1;
        }
        done += static_cast<std::size_t>(written);
    }
    return 0;
}
