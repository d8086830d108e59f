#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <system_error>

#include "Descriptor.h"
#include "Dialogue.h"
#include "InputReader.h"
#include "OutputBuffer.h"

namespace {

// Standard error is written as the output is, so that a non-blocking one is waited for, and in
// one piece put together here, where memory may have run out: every message is a few dozen bytes.
int reportError(const char* message, const char* prefix = "") {
    char text[256];
    const int length = std::snprintf(text, sizeof text, "%sstring-stack: %s\n", prefix, message);
    if (length > 0) {
        tryToWriteAll(STDERR_FILENO, text,
                      std::min(static_cast<std::size_t>(length), sizeof text - 1));
    }
    return 1;
}

// Whether standard error is the very terminal that standard output is: the same device, or,
// either of them opened as /dev/tty under a device number of its own, both the terminal that
// controls the process, which alone tells its foreground process group to the process.
bool errorIsTheOutputsTerminal() {
    struct stat outputFile {};
    struct stat errorFile {};
    if (fstat(STDOUT_FILENO, &outputFile) != 0 || fstat(STDERR_FILENO, &errorFile) != 0 ||
        !S_ISCHR(errorFile.st_mode)) {
        return false;
    }
    const pid_t outputGroup = tcgetpgrp(STDOUT_FILENO);
    return errorFile.st_rdev == outputFile.st_rdev ||
           (outputGroup != -1 && outputGroup == tcgetpgrp(STDERR_FILENO));
}

// Whether standard error is the very terminal that shows the output, on a line the output has
// left open: a prompt, which the message should not go on.
bool errorWouldJoinThePrompt(const OutputBuffer& output) {
    return output.isTerminal() && output.endsInsideALine() && errorIsTheOutputsTerminal();
}

// After output has been written: on the terminal that shows it, the message goes on a line of
// its own, as the shell's prompt does after a normal end.
int reportError(const OutputBuffer& output, const char* message) {
    return reportError(message, errorWouldJoinThePrompt(output) ? "\n" : "");
}

// Whatever the dialogue wrote before memory ran out still goes out first.
int reportOutOfMemory(OutputBuffer& output) {
    try {
        output.flush();
    } catch (const std::system_error& error) {
        return reportError(output, error.what());
    }
    return reportError(output, "out of memory");
}

// Before main, the C++ runtime sets aside some memory from which an exception can still be
// thrown when memory has run out, and goes without it when even that much cannot be had;
// then throwing would end the program by abort(). A little more than that reserve, had now
// and given back, tells whether the runtime got its own. It is asked of malloc(): even the
// non-throwing operator new throws inside.
bool canThrow() {
    constexpr std::size_t moreThanTheRuntimeReserve = std::size_t{96} << 10;
    void* probe = std::malloc(moreThanTheRuntimeReserve);
    std::free(probe);
    return probe != nullptr;
}

int talk(OutputBuffer& output) {
    try {
        InputReader input(STDIN_FILENO, output);
        runDialogue(input, output);
        output.close();
        return 0;
    } catch (const std::system_error& error) {
        return reportError(output, error.what());
    } catch (const std::bad_alloc&) {
        return reportOutOfMemory(output);
    }
}

}  // namespace

int main() {
    if (!canThrow()) {
        return reportError("out of memory");
    }
    // Even the output block is allocated where running out of memory is answered.
    try {
        OutputBuffer output(STDOUT_FILENO);
        return talk(output);
    } catch (const std::bad_alloc&) {
        return reportError("out of memory");
    }
}
