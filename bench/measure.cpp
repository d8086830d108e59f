// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

// measure REPORT COMMAND [ARGUMENT...]: runs COMMAND with this process's standard streams and
// writes to the file REPORT its wall time in seconds, from just before the fork to its end,
// and its peak resident memory in KiB. Exits with the command's status.
// Both are taken here rather than in the driver: forking from a large Python process costs
// milliseconds that would blur the fastest runs, and a child's peak memory includes that of
// the process it was forked from.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3) {
        (void)std::fputs("usage: measure REPORT COMMAND [ARGUMENT...]\n", stderr);
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) < 0) {
        std::perror("measure");
        return 2;
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::FILE* report = std::fopen(argv[1], "w");
    if (report == nullptr ||
        std::fprintf(report, "%.6f %ld\n", elapsed.count(), usage.ru_maxrss) < 0 ||
        std::fclose(report) != 0) {
        std::perror(argv[1]);
        return 2;
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}
