// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

// How the program's standard streams and limits are set up for one run.
struct RunSetup {
    enum class Input { pipe, file, closed, directory };
    enum class Output { pipe, devFull, closedPipe, file };
    // Standard error a pipe that the test reads, or one that refuses every byte: /dev/full,
    // closed, or a pipe whose reader has gone (with SIGPIPE ignored, as ignoreSigpipe says).
    enum class Error { pipe, devFull, closed, closedPipe };

    std::string input;
    Input inputKind = Input::pipe;
    // A file input holds this many zero bytes after input, as a hole that costs no memory,
    // then inputAfterHole.
    std::size_t holeSize = 0;
    std::string inputAfterHole;
    Output outputKind = Output::pipe;
    Error errorKind = Error::pipe;
    bool ignoreSigpipe = false;
    rlim_t addressSpaceLimit = RLIM_INFINITY;
    // The largest file the program may write (RLIMIT_FSIZE), with SIGXFSZ ignored, so that a
    // write beyond it fails with EFBIG.
    rlim_t fileSizeLimit = RLIM_INFINITY;
    // O_NONBLOCK on the program's end of its input or output pipe, as an event loop would leave
    // it.
    bool nonBlockingInput = false;
    bool nonBlockingOutput = false;
    // Feed the input, or read the output, in small pieces with pauses, so that the program
    // finds its input pipe empty, or its output pipe full, again and again.
    bool feedSlowly = false;
    bool readSlowly = false;
    // When not 0, the output pipe is given this size before the program starts.
    int outputPipeSize = 0;
    // When not 0, standard error is a non-blocking pipe that is full when the program starts,
    // as behind a slow reader, and is drained only this long after, before any other exchange.
    std::chrono::milliseconds fullErrorDrainedAfter{0};
    // A command to run the program under, in place of STRING_STACK_WRAPPER.
    std::string wrapper;
    // Settings such as "STRING_STACK_FAILED_WRITE=2" for the build of the program with faults
    // injected (tests/FaultShim.cpp), which runs in its place when any is given.
    std::vector<std::string> faults;
};

struct RunResult {
    std::string out;
    std::string err;
    int exitStatus = -1;  // -1 when ended by a signal
    int signal = 0;
    long long inputOffset = -1;  // how far a file input was read
    long long writeCalls = -1;   // write system calls the program made, all descriptors
    int outputPipeSize = 0;      // the output pipe's size after the run
    double cpuSeconds = -1;      // user and system time the program used
};

// In a child process: becomes the built program, or the given one, under the wrapper command
// if one is given.
[[noreturn]] void execProgram(const std::string& wrapper = "",
                              const char* program = STRING_STACK_PATH);

// Runs the built program once with the given input and waits for it to end.
RunResult runProgram(const RunSetup& setup);
RunResult runProgram(const std::string& input);

// The program running with pipes as its standard streams, driven a step at a time, so that a
// test can look at it while it waits for input.
class LiveProgram {
  public:
    enum class Input { blocking, nonBlocking };

    // Non-blocking, the program's end of its input pipe is left O_NONBLOCK, as an event loop
    // would leave it.
    explicit LiveProgram(Input inputKind = Input::blocking);
    ~LiveProgram();
    LiveProgram(const LiveProgram&) = delete;
    LiveProgram& operator=(const LiveProgram&) = delete;

    // Sends the input while collecting output, until the output read since the last call ends
    // in tail, or until nothing moves for the helpers' patience (Deadline.h); returns that output.
    std::string exchange(const std::string& input, const std::string& tail);
    // Sends the input and waits until the program has read all of it, so that what is sent
    // next comes to it in a read of its own, or until the helpers' patience runs out. Any output
    // stays in the pipe for the next exchange.
    void send(const std::string& input) const;
    // A field in KiB from the program's /proc/PID/status (ProcessStatus.h), -1 where not shown.
    long statusKiB(const char* field) const;
    // The size of the program's output pipe now, and as it was made, before the program
    // started.
    int outputPipeSize() const;
    int outputPipeSizeAtStart() const { return pipeSizeAtStart; }
    // Ends the input and waits for the program; returns its exit status.
    int finish();

  private:
    pid_t child = -1;
    int toChild = -1;
    int fromChild = -1;
    int pipeSizeAtStart = 0;
};
