#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>

#include "ChildProcess.h"
#include "Deadline.h"
#include "MemoryLimits.h"
#include "SameOutput.h"

namespace {

const std::string prompt =
    "Enter any string to push it,  or enter the character 'x' to pop (then hit return):";

// The program on a pseudo-terminal that is its controlling terminal, as in an interactive
// shell. Output arrives with the terminal's newline translation (\n becomes \r\n) and with the
// echo of what is typed.
// Non-blocking, the terminal is left as an earlier program might leave it: O_NONBLOCK on the
// one open file that is the program's input and output.
class TerminalSession {
  public:
    explicit TerminalSession(bool nonBlocking = false) {
        child = forkpty(&terminal, nullptr, nullptr, nullptr);
        if (child == 0) {
            if (nonBlocking) {
                fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
            }
            execProgram();
        }
    }
    ~TerminalSession() {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        close(terminal);
    }
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    void type(const std::string& keys) const {
        ASSERT_EQ(write(terminal, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Reads the screen until it ends in text, which is only there if the program wrote it
    // before waiting for more input. Returns everything read since the last call.
    std::string waitFor(const std::string& text) {
        while (!endsWith(screen, text) && readableInTime(terminal, "the screen to show more")) {
            char chunk[4096];
            ssize_t received = read(terminal, chunk, sizeof chunk);
            if (received <= 0) {
                break;
            }
            screen.append(chunk, static_cast<std::size_t>(received));
        }
        EXPECT_PRED_FORMAT2(sameOutput, text,
                            screen.substr(screen.size() - std::min(screen.size(), text.size())))
            << "the end of the screen";
        std::string seen;
        seen.swap(screen);
        return seen;
    }

    // The wait status, or -1 when the program did not end in time and was killed.
    int waitForEnd() {
        const bool ended = endsInTime(child, "after the last keys typed");
        int status = 0;
        waitpid(child, &status, 0);
        child = -1;
        return ended ? status : -1;
    }

  private:
    static bool endsWith(const std::string& text, const std::string& tail) {
        return text.size() >= tail.size() &&
               text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    }

    int terminal = -1;
    pid_t child = -1;
    std::string screen;
};

bool exitedWithStatusZero(int status) {
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(TerminalTest, EveryPromptIsShownBeforeTheProgramWaits) {
    const std::string answersToALine =
        "red green blue x\r\n" + prompt + "push(): Warning: stack is full.\r\n\r\n" + prompt +
        "push(): Error: stack is full. Abort\r\n\r\n" + prompt + "Popped green\r\n" + prompt;
    for (bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking terminal" : "terminal");
        TerminalSession session(nonBlocking);
        EXPECT_PRED_FORMAT2(sameOutput, "Stack of Strings\r\nEnter a max stack size: ",
                            session.waitFor("Enter a max stack size: "));
        session.type("2\n");
        EXPECT_PRED_FORMAT2(sameOutput, "2\r\nCreating stack of max size = 2\r\n" + prompt,
                            session.waitFor(prompt));
        session.type("red green blue x\n");
        EXPECT_PRED_FORMAT2(sameOutput, answersToALine,
                            session.waitFor("Popped green\r\n" + prompt));
        session.type("x\n");
        EXPECT_PRED_FORMAT2(sameOutput, "x\r\nPopped red\r\n" + prompt, session.waitFor(prompt));
        session.type("\x04");
        EXPECT_PRED_FORMAT2(sameOutput, "\r\n", session.waitFor("\r\n"));
        EXPECT_TRUE(exitedWithStatusZero(session.waitForEnd()));
    }
}

// Ctrl-D after "ab" hands the line over without a newline, so the word may go on; the second
// Ctrl-D is the end of input, which ends the word and the program, with no third wait.
TEST(TerminalTest, EndOfInputIsFinal) {
    TerminalSession session;
    session.waitFor("Enter a max stack size: ");
    session.type("1 ab\x04");
    EXPECT_PRED_FORMAT2(sameOutput, "1 abCreating stack of max size = 1\r\n" + prompt,
                        session.waitFor(prompt));
    session.type("\x04");
    EXPECT_PRED_FORMAT2(sameOutput, "push(): Warning: stack is full.\r\n\r\n" + prompt + "\r\n",
                        session.waitFor(prompt + "\r\n"));
    EXPECT_TRUE(exitedWithStatusZero(session.waitForEnd()));
}

TEST(TerminalTest, CtrlDEndsWithOneNewlineAndStatusZero) {
    // Typed before Ctrl-D: nothing (at the capacity prompt), or a capacity.
    for (std::string typed : {"", "1\n"}) {
        TerminalSession session;
        session.waitFor("Enter a max stack size: ");
        if (!typed.empty()) {
            session.type(typed);
            session.waitFor(prompt);
        }
        session.type("\x04");
        EXPECT_PRED_FORMAT2(sameOutput, "\r\n", session.waitFor("\r\n"));
        EXPECT_TRUE(exitedWithStatusZero(session.waitForEnd()));
    }
}

TEST(TerminalTest, CtrlCEndsBySigint) {
    TerminalSession session;
    session.waitFor("Enter a max stack size: ");
    session.type("3\n");
    session.waitFor(prompt);
    session.type("\x03");
    int status = session.waitForEnd();
    ASSERT_TRUE(status != -1 && WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT);
}

// The newline before the shell's prompt belongs to a terminal on standard output, whatever
// standard input is.
pid_t startWith(int input, int output, int error = STDERR_FILENO,
                rlim_t addressSpaceLimit = RLIM_INFINITY) {
    pid_t child = fork();
    if (child == 0) {
        const rlimit limit{addressSpaceLimit, addressSpaceLimit};
        setrlimit(RLIMIT_AS, &limit);
        dup2(input, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        dup2(error, STDERR_FILENO);
        execProgram();
    }
    close(input);
    close(output);
    if (error != STDERR_FILENO) {
        close(error);
    }
    return child;
}

// Everything the program writes to fd, then fd closed, and the program's wait status (-1 when it
// did not end in time and was killed).
int readToEndAndWait(pid_t child, int fd, std::string& bytes) {
    bytes = readToEnd(fd);
    close(fd);
    const bool ended = endsInTime(child, "after the end of its output");
    int status = 0;
    waitpid(child, &status, 0);
    return ended ? status : -1;
}

TEST(TerminalTest, PipedInputToATerminalEndsWithANewline) {
    int terminal = -1;
    int screen = -1;
    ASSERT_EQ(openpty(&terminal, &screen, nullptr, nullptr, nullptr), 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "1 a x\n", 6), 6);
    close(ends[1]);
    pid_t child = startWith(ends[0], screen);
    // The terminal gives end of file (EIO) once the program, its only other user, is gone.
    // Read before waiting, so that a full terminal cannot hold the program up.
    std::string seen;
    int status = readToEndAndWait(child, terminal, seen);
    EXPECT_PRED_FORMAT2(
        sameOutput,
        "Stack of Strings\r\nEnter a max stack size: Creating stack of max size = 1\r\n" + prompt +
            "push(): Warning: stack is full.\r\n\r\n" + prompt + "Popped a\r\n" + prompt + "\r\n",
        seen);
    EXPECT_TRUE(exitedWithStatusZero(status));
}

TEST(TerminalTest, TerminalInputToAPipeEndsWithoutANewline) {
    int terminal = -1;
    int keyboard = -1;
    ASSERT_EQ(openpty(&terminal, &keyboard, nullptr, nullptr, nullptr), 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    pid_t child = startWith(keyboard, ends[1]);
    ASSERT_EQ(write(terminal, "1\n", 2), 2);
    ASSERT_EQ(write(terminal, "\x04", 1), 1);
    std::string out;
    int status = readToEndAndWait(child, ends[0], out);
    close(terminal);
    EXPECT_PRED_FORMAT2(
        sameOutput,
        "Stack of Strings\nEnter a max stack size: Creating stack of max size = 1\n" + prompt, out);
    EXPECT_TRUE(exitedWithStatusZero(status));
}

// An error ends the program on the line of the prompt it was answering. Where standard error is
// the terminal that shows that prompt, the message goes on a line of its own; anywhere else it
// starts with the message itself.
TEST(TerminalTest, ErrorMessageOnTheTerminalStartsItsOwnLine) {
    const std::string banner = "Stack of Strings\r\nEnter a max stack size: ";
    const std::string message = "string-stack: read error: Is a directory";
    const std::string onItsOwnLine = banner + "\r\n" + message + "\r\n";
    const std::string toThePipe = message + "\n";
    for (bool errorToTheTerminal : {true, false}) {
        SCOPED_TRACE(errorToTheTerminal ? "standard error the terminal" : "standard error a pipe");
        int terminal = -1;
        int screen = -1;
        ASSERT_EQ(openpty(&terminal, &screen, nullptr, nullptr, nullptr), 0);
        int errorEnds[2];
        ASSERT_EQ(pipe(errorEnds), 0);
        int error = errorToTheTerminal ? dup(screen) : errorEnds[1];
        if (errorToTheTerminal) {
            close(errorEnds[1]);
        }
        pid_t child = startWith(open("/", O_RDONLY | O_DIRECTORY), screen, error);
        std::string seen;
        int status = readToEndAndWait(child, terminal, seen);
        std::string errorOutput = readToEnd(errorEnds[0]);
        close(errorEnds[0]);
        EXPECT_PRED_FORMAT2(sameOutput, errorToTheTerminal ? onItsOwnLine : banner, seen);
        EXPECT_EQ(errorOutput, errorToTheTerminal ? "" : toThePipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    }
}

// Standard input a file of head and then, as a hole, a word of holeSize zero bytes; standard
// output and error one fresh terminal, under an address-space limit. Returns the wait status,
// and what the terminal showed in seen.
int runOnATerminal(const std::string& head, std::size_t holeSize, rlim_t addressSpaceLimit,
                   std::string& seen) {
    int input = memfd_create("terminal-input", MFD_CLOEXEC);
    EXPECT_EQ(write(input, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    EXPECT_EQ(ftruncate(input, static_cast<off_t>(head.size() + holeSize)), 0);
    EXPECT_EQ(lseek(input, 0, SEEK_SET), 0);
    int terminal = -1;
    int screen = -1;
    EXPECT_EQ(openpty(&terminal, &screen, nullptr, nullptr, nullptr), 0);
    pid_t child = startWith(input, screen, dup(screen), addressSpaceLimit);
    return readToEndAndWait(child, terminal, seen);
}

// Every address-space limit a page at a time, from the smallest at which the program loads up
// to the first at which it shows its loop prompt before a long word uses up the memory left.
// Where memory runs out before any output, the message is all the terminal shows, with no
// blank line before it; after output, which ends on a prompt, the message starts a line of its
// own.
TEST(TerminalTest, OutOfMemoryMessageStartsItsOwnLine) {
    SKIP_UNDER_SANITIZERS();
    SKIP_UNDER_EMULATOR();
    const std::string head = "1 ";
    const std::size_t wordLength = std::size_t{64} << 20;
    const std::string dialogue =
        "Stack of Strings\r\nEnter a max stack size: Creating stack of max size = 1\r\n" + prompt;
    const std::string message = "string-stack: out of memory\r\n";
    // Where the stack's slots cannot be had, the program asks again, and the rest of the input
    // is skipped as the rest of the line.
    const std::string slotsRefused =
        "Stack of Strings\r\nEnter a max stack size: "
        "Sorry - not enough memory for a stack of max size = 1\r\nEnter a max stack size: \r\n";
    RunSetup loading;
    loading.inputKind = RunSetup::Input::file;
    loading.input = head;
    loading.holeSize = wordLength;
    bool stoppedBeforeOutput = false;
    for (rlim_t limit = smallestLimitThatLoads(loading);; limit += page) {
        std::string seen;
        int status = runOnATerminal(head, wordLength, limit, seen);
        if (exitedWithStatusZero(status)) {
            ASSERT_PRED_FORMAT2(sameOutput, slotsRefused, seen) << "limit " << limit;
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "limit " << limit;
        // How much of the dialogue came out before the message.
        const auto shown = static_cast<std::size_t>(
            std::mismatch(dialogue.begin(), dialogue.end(), seen.begin(), seen.end()).first -
            dialogue.begin());
        ASSERT_PRED_FORMAT2(sameOutput,
                            dialogue.substr(0, shown) + (shown == 0 ? "" : "\r\n") + message, seen)
            << "limit " << limit;
        stoppedBeforeOutput = stoppedBeforeOutput || shown == 0;
        if (shown == dialogue.size()) {
            break;
        }
    }
    EXPECT_TRUE(stoppedBeforeOutput) << "no limit stopped the program before its first output";
}

}  // namespace
