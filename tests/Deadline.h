// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "Text.h"

// Every wait of the test helpers gives up once nothing has happened for a few seconds, and the
// test fails saying what it waited for, rather than holding the suite up until its time limit.
// The deadline is for a wait without progress, not for a whole run: on a busy machine the same
// suite only takes longer. Under an emulator a single step can outlast it (qemu-arm reads a
// word of a gigabyte in about seven seconds, a native build in under two), so there every wait
// is given six times as long.
#ifdef STRING_STACK_EMULATOR
inline constexpr int slowdown = 6;
#else
inline constexpr int slowdown = 1;
#endif
inline constexpr std::chrono::milliseconds patience{5000 * slowdown};

// Waits, without reaping it, for the child to end. When it has not ended within patience it is
// killed, so that it ends, the test fails with what the wait was for, and the result is false.
inline bool endsInTime(pid_t child, const char* after) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid == child) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            ADD_FAILURE() << "the program had not ended " << patience.count() << " ms " << after
                          << ", and was killed";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Whether fd has bytes to read (or its end) within patience; when not, the test fails with
// what the wait was for.
inline bool readableInTime(int fd, const std::string& waitingFor) {
    pollfd ready{fd, POLLIN, 0};
    int events = 0;
    while ((events = poll(&ready, 1, static_cast<int>(patience.count()))) < 0 && errno == EINTR) {
    }
    if (events == 0) {
        ADD_FAILURE() << "nothing came for " << patience.count() << " ms while waiting for "
                      << waitingFor;
    }
    return events > 0;
}

// Reads fd onto bytes until enough(bytes), or until its end (or a read error, such as a
// terminal's EIO once its other side is closed), or until nothing comes for patience.
template <typename Enough>
void readUntil(int fd, std::string& bytes, const std::string& waitingFor, Enough enough) {
    char chunk[4096];
    while (!enough(bytes) &&
           readableInTime(fd, waitingFor + ", after " + std::to_string(bytes.size()) + " bytes")) {
        ssize_t received = read(fd, chunk, sizeof chunk);
        if (received <= 0) {
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(received));
    }
}

// Everything fd gives until its end.
inline std::string readToEnd(int fd) {
    std::string bytes;
    readUntil(fd, bytes, "the end of the output", [](const std::string&) { return false; });
    return bytes;
}

// Reads fd onto bytes until they end in tail, as a screen shows a text only once the program
// wrote it before waiting for more input.
inline void readUntilItEndsIn(int fd, std::string& bytes, const std::string& tail) {
    readUntil(fd, bytes, "the output to end as expected",
              [&tail](const std::string& read) { return endsWith(read, tail); });
}
