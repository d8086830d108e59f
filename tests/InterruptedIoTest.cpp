// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

// The reader and the output buffer over a real pipe with a slow process at its other end,
// while a timer signal whose handler is installed without SA_RESTART keeps interrupting them:
// every interrupted read or write must be retried, and a write the kernel took only in part
// continued from where it stopped. The bytes vary, so that a restart from the wrong offset
// shows. Each runs with the tested end of the pipe blocking and non-blocking, where the
// interruptions also reach the wait for the pipe to be ready.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "CapturedOutput.h"
#include "Deadline.h"
#include "InputReader.h"
#include "OutputBuffer.h"
#include "VariedBytes.h"

namespace {

volatile std::sig_atomic_t interruptions = 0;

void countInterruption(int /*signal*/) {
    interruptions = interruptions + 1;
}

// SIGALRM every half millisecond while it lives.
class InterruptingTimer {
  public:
    InterruptingTimer() {
        interruptions = 0;
        struct sigaction action {};
        action.sa_handler = countInterruption;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGALRM, &action, &previous);
        itimerval every{{0, 500}, {0, 500}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~InterruptingTimer() {
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &previous, nullptr);
    }
    InterruptingTimer(const InterruptingTimer&) = delete;
    InterruptingTimer& operator=(const InterruptingTimer&) = delete;

  private:
    struct sigaction previous {};
};

void pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Runs the peer in a child process, which gets no timer of its own; returns its exit status.
template <typename Peer>
pid_t inChild(Peer peer, int keep, int drop) {
    pid_t child = fork();
    if (child == 0) {
        close(drop);
        std::_Exit(peer(keep));
    }
    close(keep);
    return child;
}

void setNonBlocking(int fd, bool nonBlocking) {
    if (nonBlocking) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
}

const char* describe(bool nonBlocking) {
    return nonBlocking ? "non-blocking" : "blocking";
}

int waitFor(pid_t child) {
    const bool ended = endsInTime(child, "after its end of the pipe closed");
    int status = 0;
    waitpid(child, &status, 0);
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// How the reader ends: with every byte in order, with other bytes, or having given up when
// nothing came for a while, which ends the pipe, so that a writer whose wait would never end
// wakes to a failing case rather than holding the suite up.
enum ReaderEnd { sameBytes, otherBytes, stalled };

TEST(InterruptedIoTest, OutputBufferDeliversEveryByteInOrder) {
    // Where the reader gave up, the write error is the case's failure, not the test's end.
    (void)std::signal(SIGPIPE, SIG_IGN);
    const std::string bytes = variedBytes(std::size_t{3} << 20);
    for (bool nonBlocking : {false, true}) {
        SCOPED_TRACE(describe(nonBlocking));
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        setNonBlocking(ends[1], nonBlocking);
        pid_t reader = inChild(
            [&bytes](int fd) {
                std::string received;
                std::vector<char> chunk(16 << 10);
                pollfd ready{fd, POLLIN, 0};
                while (poll(&ready, 1, static_cast<int>(patience.count())) > 0) {
                    ssize_t count = read(fd, chunk.data(), chunk.size());
                    if (count <= 0) {
                        return received == bytes ? sameBytes : otherBytes;
                    }
                    received.append(chunk.data(), static_cast<std::size_t>(count));
                    pause();
                }
                return stalled;
            },
            ends[0], ends[1]);
        {
            InterruptingTimer timer;
            OutputBuffer output(ends[1]);
            // Pieces of many sizes, some through the block and some larger than it.
            std::size_t at = 0;
            try {
                for (std::size_t piece = 1; at < bytes.size(); piece = piece * 7 % 100003) {
                    std::size_t size = std::min(piece, bytes.size() - at);
                    output.write(std::string_view(bytes).substr(at, size));
                    at += size;
                }
                output.flush();
            } catch (const std::system_error& error) {
                ADD_FAILURE() << error.what() << " after " << at << " bytes";
            }
        }
        close(ends[1]);
        const int readerEnd = waitFor(reader);
        EXPECT_EQ(readerEnd, sameBytes)
            << (readerEnd == stalled ? "the writes stalled: the reader gave up"
                                     : "the reader got other bytes than were written");
        EXPECT_GT(interruptions, 0);
    }
}

TEST(InterruptedIoTest, InputReaderReadsEveryWordInOrder) {
    std::vector<std::string> words;
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        words.push_back("w" + std::to_string(i * 7919 % 100003) + "-" + std::to_string(i));
        text += words.back() + (i % 3 == 0 ? "\n" : " ");
    }
    for (bool nonBlocking : {false, true}) {
        SCOPED_TRACE(describe(nonBlocking));
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        setNonBlocking(ends[0], nonBlocking);
        pid_t writer = inChild(
            [&text](int fd) {
                for (std::size_t at = 0; at < text.size(); at += 100, pause()) {
                    std::size_t size = std::min<std::size_t>(100, text.size() - at);
                    if (write(fd, text.data() + at, size) != static_cast<ssize_t>(size)) {
                        return 1;
                    }
                }
                return 0;
            },
            ends[1], ends[0]);
        std::vector<std::string> received;
        {
            InterruptingTimer timer;
            CapturedOutput captured;
            InputReader reader(ends[0], captured.output());
            for (std::string_view word; reader.readWord(word);) {
                received.emplace_back(word);
            }
        }
        close(ends[0]);
        EXPECT_EQ(waitFor(writer), 0);
        EXPECT_EQ(received, words);
        EXPECT_GT(interruptions, 0);
    }
}

}  // namespace
