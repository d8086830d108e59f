// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#include "TerminalLines.h"

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Whether a and b are one terminal: the same device, or, either of them opened as /dev/tty
// under a device number of its own, both the terminal that controls the process, which alone
// tells its foreground process group to the process.
bool sameTerminal(int a, int b) {
    struct stat aFile {};
    struct stat bFile {};
    if (fstat(a, &aFile) != 0 || fstat(b, &bFile) != 0 || !S_ISCHR(aFile.st_mode) ||
        !S_ISCHR(bFile.st_mode)) {
        return false;
    }
    const pid_t aGroup = tcgetpgrp(a);
    return aFile.st_rdev == bFile.st_rdev || (aGroup != -1 && aGroup == tcgetpgrp(b));
}

}  // namespace

TerminalLines::TerminalLines(int _outputFd)
    : outputFd(_outputFd), outputTerminal(isatty(_outputFd) == 1) {}

void TerminalLines::readFrom(int _inputFd) {
    inputFd = _inputFd;
    inputTerminal = isatty(_inputFd) == 1;
    sharedTerminal = inputTerminal && outputTerminal && sameTerminal(inputFd, outputFd);
}

bool TerminalLines::lineIsOpen(int fd) const {
    if (showsTheOutput(fd)) {
        return outputLineOpen;
    }
    return inputTerminal && inputLineOpen && sameTerminal(fd, inputFd);
}

bool TerminalLines::showsTheOutput(int fd) const {
    return outputTerminal && sameTerminal(fd, outputFd);
}

bool TerminalLines::inputIsWaiting() const {
    pollfd input{inputFd, POLLIN, 0};
    return poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0;
}

// Where the echo of the bytes just read has left the line: a terminal that echoes shows every
// byte typed, but outside canonical mode a newline is a control character like any other, which
// it shows as ^J where it shows those so (stty -icanon echoctl); one that echoes only newlines
// (stty -echo echonl) ends the line with a newline and otherwise leaves it as it was. Keys count
// as typed after the output when they were not waiting at the poll just before it was
// delivered: a key typed in the instant between that poll and the write is taken as echoed
// after the prompt, though it came before.
void TerminalLines::followEcho(char lastByte) {
    if (sharedTerminal && typedAhead) {
        // Echoed before the output; what comes next may have been typed after it.
        typedAhead = inputIsWaiting();
        return;
    }
    termios settings{};
    if (tcgetattr(inputFd, &settings) != 0) {
        return;
    }
    const bool canonical = (settings.c_lflag & ICANON) != 0;
    const bool echoesAll = (settings.c_lflag & ECHO) != 0;
    const bool echoesNewline = (echoesAll && (canonical || (settings.c_lflag & ECHOCTL) == 0)) ||
                               ((settings.c_lflag & ECHONL) != 0 && canonical);
    bool& lineOpen = sharedTerminal ? outputLineOpen : inputLineOpen;
    if (lastByte == '\n' && echoesNewline) {
        lineOpen = false;
    } else if (echoesAll) {
        lineOpen = true;
    }
}
