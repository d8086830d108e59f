// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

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

// Whether fd is the very terminal that shows the output: the same device, or, either of them
// opened as /dev/tty under a device number of its own, both the terminal that controls the
// process, which alone tells its foreground process group to the process.
bool showsTheOutput(int fd) {
    struct stat outputFile {};
    struct stat file {};
    if (fstat(STDOUT_FILENO, &outputFile) != 0 || fstat(fd, &file) != 0 || !S_ISCHR(file.st_mode)) {
        return false;
    }
    const pid_t outputGroup = tcgetpgrp(STDOUT_FILENO);
    return file.st_rdev == outputFile.st_rdev ||
           (outputGroup != -1 && outputGroup == tcgetpgrp(fd));
}

// Whether what is typed at the input appears where the output does: the input is the output's
// terminal, and that terminal echoes it.
bool inputIsEchoedWithTheOutput() {
    termios settings{};
    return tcgetattr(STDIN_FILENO, &settings) == 0 && (settings.c_lflag & ECHO) != 0 &&
           showsTheOutput(STDIN_FILENO);
}

// Whether the terminal that shows the output is left inside a line: on a prompt, or after
// typed input whose echo did not end the line, as Ctrl-D in the middle of a line leaves it.
// Where the input's echo came last and ended in a newline, the user's Enter ended the line.
bool outputsLineIsOpen(const OutputBuffer& output) {
    if (!output.isTerminal()) {
        return false;
    }
    const int echoed = output.lastInputByteSinceDelivery();
    if (echoed != OutputBuffer::noInputSinceDelivery && inputIsEchoedWithTheOutput()) {
        return echoed != '\n';
    }
    return output.endsInsideALine();
}

// After output has been written: on the terminal that shows it, the message goes on a line of
// its own, as the shell's prompt does after a normal end. Where the message goes elsewhere,
// that terminal's line is ended all the same, as at the end of input.
int reportError(const OutputBuffer& output, const char* message) {
    if (!outputsLineIsOpen(output)) {
        return reportError(message);
    }
    if (showsTheOutput(STDERR_FILENO)) {
        return reportError(message, "\n");
    }
    tryToWriteAll(STDOUT_FILENO, "\n", 1);
    return reportError(message);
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
// The block's address goes through a volatile object, whose store and loads are observable:
// a malloc() whose result is only freed and compared with null may be deleted by the
// compiler, which then takes it as having succeeded (clang does whenever it optimises), and
// the check would pass with no memory at all.
bool canThrow() {
    constexpr std::size_t moreThanTheRuntimeReserve = std::size_t{96} << 10;
    void* volatile probe = std::malloc(moreThanTheRuntimeReserve);
    const bool hadIt = probe != nullptr;
    std::free(probe);
    return hadIt;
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
