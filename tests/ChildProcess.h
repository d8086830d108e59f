#pragma once

#include <sys/resource.h>

#include <string>

// How the program's standard streams and limits are set up for one run.
struct RunSetup {
    enum class Input { pipe, file, closed, directory };
    enum class Output { pipe, devFull, closedPipe };

    std::string input;
    Input inputKind = Input::pipe;
    Output outputKind = Output::pipe;
    bool ignoreSigpipe = false;
    rlim_t addressSpaceLimit = RLIM_INFINITY;
};

struct RunResult {
    std::string out;
    std::string err;
    int exitStatus = -1;  // -1 when ended by a signal
    int signal = 0;
    long maxResidentKiB = 0;
    long long inputOffset = -1;  // how far a file input was read
};

// Runs the built program once with the given input and waits for it to end.
RunResult runProgram(const RunSetup& setup);
RunResult runProgram(const std::string& input);
