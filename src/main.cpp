// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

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

// After output has been written: where the line is left open on the terminal that shows the
// message, the message starts a line of its own, as the shell's prompt does after a normal end.
// The terminal that shows the output, where the message goes elsewhere, has its line ended all
// the same, as at the end of input.
int reportError(const OutputBuffer& output, const char* message) {
    const TerminalLines& lines = output.terminalLines();
    if (!lines.showsTheOutput(STDERR_FILENO) && lines.lineIsOpen(STDOUT_FILENO)) {
        tryToWriteAll(STDOUT_FILENO, "\n", 1);
    }
    return reportError(message, lines.lineIsOpen(STDERR_FILENO) ? "\n" : "");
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
