// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <vector>

#include "Deadline.h"

// The terminal's newline translation.
inline std::string onATerminal(const std::string& output) {
    std::string shown;
    for (char byte : output) {
        shown += byte == '\n' ? "\r\n" : std::string(1, byte);
    }
    return shown;
}

// How the program is started on the pseudo-terminal of its session, which is always its
// controlling terminal, and where its standard streams go.
struct SessionSetup {
    // The terminal as the session got it, or opened again as /dev/tty, under a device number of
    // its own.
    enum class Input { terminal, devTty };
    // Or somewhere that refuses the first write: /dev/full, or a pipe whose reader has gone,
    // with SIGPIPE ignored, as after trap '' PIPE in a shell.
    enum class Output { terminal, devTty, anotherTerminal, file, devFull, pipeWithoutReader };
    // Another terminal is the one that the output goes to, where it goes to one.
    enum class Error { terminal, anotherTerminal, pipe, file };
    // The program its session's leader, or a job that the leader, as an interactive shell,
    // started in a process group of its own, made the terminal's foreground group, and waits
    // for.
    enum class Process { leader, job };

    Input input = Input::terminal;
    Output output = Output::terminal;
    Error error = Error::terminal;
    Process process = Process::leader;
    // O_NONBLOCK on the terminal's one open file, as an earlier program might leave it.
    bool nonBlocking = false;
    // Settings such as "STRING_STACK_FAILED_READ=3" for the build of the program with faults
    // injected (tests/FaultShim.cpp), which runs in its place when any is given.
    std::vector<std::string> faults;
    // Other settings for the program's environment.
    std::vector<std::string> environment;
};

// Why this system gives the tests no pseudo-terminal, as a build root without devpts, or empty
// where it gives one. Found out once, and then told once on standard error.
const std::string& whyNoPseudoTerminal();

// Every test that needs a pseudo-terminal starts with this: where there is none, it skips in a
// line, the reason told once above, rather than failing on every step.
#define SKIP_WITHOUT_PSEUDO_TERMINALS()                       \
    if (!whyNoPseudoTerminal().empty()) {                     \
        GTEST_SKIP() << "no pseudo-terminal (as said above)"; \
    }

// The program on a pseudo-terminal, as in an interactive shell, and what each terminal, pipe
// and file it writes to has shown. A terminal shows the output with its newline translation
// (\n becomes \r\n) and the echo of what is typed.
class TerminalSession {
  public:
    explicit TerminalSession(const SessionSetup& _setup = {});
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // False where this system cannot build the session, as when /dev/tty cannot be opened;
    // whyNotStarted() then says why.
    bool started() const { return notStarted.empty(); }
    const std::string& whyNotStarted() const { return notStarted; }

    void type(const std::string& keys) const;
    // Types keys while the program is stopped, and lets it go on once the terminal holds them
    // for it to read and the screen ends in their echo: the program then finds them all
    // waiting, as after a paste or keys typed while it was busy, and what it writes comes after
    // the echo.
    void typeWhileStopped(const std::string& keys, const std::string& echo);
    // As stty does: of ICANON, ECHO, ECHONL and ECHOCTL, those in modes are set, the others
    // cleared; Ctrl-D is the end-of-file key, and outside canonical mode a read takes what has
    // come, a byte or more.
    void setModes(tcflag_t modes) const;
    // Lets the program map no more than it has mapped now, so that what it allocates from then
    // on comes out of the memory it holds until that runs out. False where the system does not
    // show how much it has mapped.
    bool limitAddressSpaceToWhatItHas() const;

    // Reads the terminals and the error pipe until done() holds or the program has ended; false,
    // the test failing, when nothing comes for the helpers' patience (Deadline.h).
    template <typename Done>
    bool waitUntil(const std::string& waitingFor, Done done);
    // Whether the program has read every key typed, so that keys typed next come in a read of
    // their own.
    bool allKeysRead() const;
    bool hasEnded() const;
    // The wait status, or -1 when the program did not end in time and was killed. Everything the
    // program wrote has then been collected.
    int waitForEnd();

    // What the session's terminal, the other terminal, the error pipe and the files have shown
    // so far: all of it once the program has ended.
    const std::string& screen() const { return shownOn[sessionTerminal].bytes; }
    const std::string& otherScreen() const { return shownOn[otherTerminal].bytes; }
    std::string outputFileHolds() const;
    // The pipe or the file that standard error goes to.
    std::string errorWritten() const;

    // Reads the screen until it ends in text, which is only there if the program wrote it
    // before waiting for more input. Returns everything read since the last call.
    std::string waitFor(const std::string& text);
    // Waits until the output, on whichever terminal or in the file, ends in tail. What a terminal
    // showed up to there is not returned by the calls below.
    void waitForOutput(const std::string& tail);
    // Reads the screen that shows the output, or the session's terminal where the output goes to
    // a file, until what came since the last call ends in answer and the program has read every
    // key typed, or shows ending, the program's last words, or the program has ended. Returns
    // what came since the last call. Where the answer is only the echo, keys typed after it then
    // never pile up beyond what the terminal takes in and echoes at once.
    std::string waitForAnswerOr(const std::string& answer, const std::string& ending);

  private:
    // A terminal's side, or the error pipe's reading end, and what came there.
    struct Shown {
        int fd = -1;
        bool atItsEnd = false;
        std::string bytes;
        // How much of bytes waitFor() and waitForAnswerOr() have returned.
        std::size_t returned = 0;
    };
    enum { sessionTerminal, otherTerminal, errorPipe, shownPlaces };

    void start(int otherSide, int errorSide);
    [[noreturn]] void runAsLeader(int otherSide, int errorSide);
    [[noreturn]] void becomeProgram(int otherSide, int errorSide);
    void stop() const;
    // How many of the bytes typed the terminal holds for the program to read: those of whole
    // lines, without the end-of-file characters that hand a line over, in canonical mode.
    std::size_t bytesWaiting() const;
    // Reads what the terminals and the pipe hold, waiting up to timeout for the first of it;
    // returns whether anything came.
    bool collect(std::chrono::milliseconds timeout);
    void collectToTheEnd();
    std::size_t filesSize() const;
    Shown& showsTheOutput();
    static std::string fresh(Shown& shown);

    SessionSetup setup;
    Shown shownOn[shownPlaces];
    // The test's own descriptor of the session's terminal, through which it sees what the
    // program has waiting.
    int screenSide = -1;
    int outputFile = -1;
    int errorFile = -1;
    // Where the leader of a job tells the program's process id, then each of its stops.
    int jobReports = -1;
    pid_t child = -1;
    pid_t program = -1;
    std::string notStarted;
};

template <typename Done>
bool TerminalSession::waitUntil(const std::string& waitingFor, Done done) {
    auto lastCame = std::chrono::steady_clock::now();
    std::size_t filesHeld = filesSize();
    while (!done()) {
        if (hasEnded()) {
            collectToTheEnd();
            return done();
        }
        const std::size_t nowHeld = filesSize();
        // The files cannot be waited on: they are looked at again every millisecond.
        if (collect(std::chrono::milliseconds(1)) || nowHeld != filesHeld) {
            filesHeld = nowHeld;
            lastCame = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastCame > patience) {
            ADD_FAILURE() << "nothing came for " << patience.count() << " ms while waiting for "
                          << waitingFor;
            return false;
        }
    }
    return true;
}
