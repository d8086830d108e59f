// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "Deadline.h"
#include "LoopPrompt.h"
#include "MemoryLimits.h"
#include "SameOutput.h"
#include "ScreenModel.h"
#include "TerminalSession.h"
#include "Text.h"

namespace {

// The banner as a terminal shows it.
const std::string bannerShown = onATerminal(banner);

using Input = SessionSetup::Input;
using Output = SessionSetup::Output;
using ErrorTo = SessionSetup::Error;
using Process = SessionSetup::Process;

// The program its session's leader, with all its streams on the session's terminal.
const SessionSetup allOnTheTerminal;

// Where the program's standard streams go, and whether it is its session's leader.
SessionSetup streams(Output output, ErrorTo error, Input input = Input::terminal,
                     Process process = Process::leader) {
    SessionSetup setup;
    setup.output = output;
    setup.error = error;
    setup.input = input;
    setup.process = process;
    return setup;
}

// Whether the wait status, -1 for a program killed, is of an exit with code.
bool exitedWithStatus(int status, int code) {
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// Keys typed, and all that the terminal shows after them, from their echo up to where the
// program waits for more keys, or ends.
struct Keys {
    std::string typed;
    std::string screen;
};

enum class TerminalMode { blocking, nonBlocking };

struct KeysCase {
    const char* name;
    TerminalMode mode;
    std::vector<Keys> steps;
};

// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const KeysCase& keysCase, std::ostream* stream) {
    *stream << keysCase.name;
}

class KeysTest : public ::testing::TestWithParam<KeysCase> {};

// Each screen is shown whole before the program waits, which is only there if the program
// wrote it before waiting; after the last keys the program ends with status 0.
TEST_P(KeysTest, EachScreenIsShownThenTheProgramEnds) {
    SKIP_WITHOUT_PSEUDO_TERMINALS();
    SessionSetup setup;
    setup.nonBlocking = GetParam().mode == TerminalMode::nonBlocking;
    TerminalSession session(setup);
    for (const Keys& keys : GetParam().steps) {
        SCOPED_TRACE("after typing " + outputDifference::escaped(keys.typed));
        session.type(keys.typed);
        EXPECT_PRED_FORMAT2(sameOutput, keys.screen, session.waitFor(keys.screen));
    }
    EXPECT_TRUE(exitedWithStatus(session.waitForEnd(), 0));
}

std::vector<Keys> aSessionToCtrlD() {
    return {
        {"", bannerShown},
        {"2\n", "2\r\nCreating stack of max size = 2\r\n" + prompt},
        {"red green blue x\n",
         "red green blue x\r\n" + prompt + "push(): Warning: stack is full.\r\n\r\n" + prompt +
             "push(): Error: stack is full. Abort\r\n\r\n" + prompt + "Popped green\r\n" + prompt},
        {"x\n", "x\r\nPopped red\r\n" + prompt},
        {"\x04", "\r\n"}};
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, KeysTest,
    ::testing::Values(KeysCase{"EveryPromptIsShownBeforeTheProgramWaits", TerminalMode::blocking,
                               aSessionToCtrlD()},
                      KeysCase{"EveryPromptIsShownBeforeTheProgramWaitsOnANonBlockingTerminal",
                               TerminalMode::nonBlocking, aSessionToCtrlD()},
                      // Ctrl-D after "ab" hands the line over without a newline, so the word may go
                      // on; the second Ctrl-D is the end of input, which ends the word and the
                      // program, with no third wait.
                      KeysCase{
                          "EndOfInputIsFinal",
                          TerminalMode::blocking,
                          {{"", bannerShown},
                           {"1 ab\x04", "1 abCreating stack of max size = 1\r\n" + prompt},
                           {"\x04", "push(): Warning: stack is full.\r\n\r\n" + prompt + "\r\n"}}},
                      KeysCase{"CtrlDAtTheCapacityPromptEndsWithOneNewlineAndStatusZero",
                               TerminalMode::blocking,
                               {{"", bannerShown}, {"\x04", "\r\n"}}},
                      KeysCase{"CtrlDAtTheLoopPromptEndsWithOneNewlineAndStatusZero",
                               TerminalMode::blocking,
                               {{"", bannerShown},
                                {"1\n", "1\r\nCreating stack of max size = 1\r\n" + prompt},
                                {"\x04", "\r\n"}}}),
    [](const ::testing::TestParamInfo<KeysCase>& info) { return info.param.name; });

TEST(TerminalTest, CtrlCEndsBySigint) {
    SKIP_WITHOUT_PSEUDO_TERMINALS();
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

enum class TerminalSide { input, output };

// The program with a terminal on one side and a pipe on the other: the input written to the
// pipe or typed, and all the output as the terminal or the pipe shows it.
struct OneTerminalCase {
    const char* name;
    TerminalSide terminal;
    std::string input;
    std::string output;
};

// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const OneTerminalCase& oneTerminal, std::ostream* stream) {
    *stream << oneTerminal.name;
}

class OneTerminalTest : public ::testing::TestWithParam<OneTerminalCase> {};

TEST_P(OneTerminalTest, OutputAndStatusZero) {
    SKIP_WITHOUT_PSEUDO_TERMINALS();
    const OneTerminalCase& sides = GetParam();
    int terminal = -1;
    int programsTerminal = -1;
    ASSERT_EQ(openpty(&terminal, &programsTerminal, nullptr, nullptr, nullptr), 0);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const bool typed = sides.terminal == TerminalSide::input;
    pid_t child =
        typed ? startWith(programsTerminal, ends[1]) : startWith(ends[0], programsTerminal);
    const int keys = typed ? terminal : ends[1];
    ASSERT_EQ(write(keys, sides.input.data(), sides.input.size()),
              static_cast<ssize_t>(sides.input.size()));
    if (!typed) {
        close(ends[1]);
    }
    // The terminal gives end of file (EIO) once the program, its only other user, is gone.
    // Read before waiting, so that a full terminal cannot hold the program up.
    std::string seen;
    int status = readToEndAndWait(child, typed ? ends[0] : terminal, seen);
    if (typed) {
        close(terminal);
    }
    EXPECT_PRED_FORMAT2(sameOutput, sides.output, seen);
    EXPECT_TRUE(exitedWithStatus(status, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, OneTerminalTest,
    ::testing::Values(OneTerminalCase{"PipedInputToATerminalEndsWithANewline", TerminalSide::output,
                                      "1 a x\n",
                                      bannerShown + "Creating stack of max size = 1\r\n" + prompt +
                                          "push(): Warning: stack is full.\r\n\r\n" + prompt +
                                          "Popped a\r\n" + prompt + "\r\n"},
                      OneTerminalCase{"TerminalInputToAPipeEndsWithoutANewline",
                                      TerminalSide::input, "1\n\x04",
                                      banner + "Creating stack of max size = 1\n" + prompt}),
    [](const ::testing::TestParamInfo<OneTerminalCase>& info) { return info.param.name; });

bool hasEnded(pid_t child) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid == child;
}

// Waits until the program has read everything sent to it through the socket whose end it
// shares with programEnd, so that the next packet sent is the whole of its next read; or until
// it has ended without.
void waitUntilRead(int programEnd, pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    int unread = 0;
    while (ioctl(programEnd, FIONREAD, &unread) == 0 && unread > 0 && !hasEnded(child)) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << unread << " bytes of input still unread after " << patience.count()
                          << " ms";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Runs the program with standard output the terminal whose other side is screen, standard
// error the given descriptor, and standard input a socket that takes the packets one a read
// and is reset once the terminal shows shown. Returns the wait status, and all that the
// terminal showed in seen.
// The socket is a stream, each packet sent once the program has read the one before: a reader
// of a socket of packets can find the end of input, which the closing sets just before the
// reset, and miss the reset, where a stream's reader looks for both under the lock that the
// closing holds.
int runUntilReset(const std::vector<std::string>& packets, const std::string& shown, int terminal,
                  int screen, int error, std::string& seen) {
    // A byte left unread at the test's end makes its closing a reset.
    int sockets[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    EXPECT_EQ(send(sockets[0], "!", 1, 0), 1);
    const int programEnd = fcntl(sockets[0], F_DUPFD_CLOEXEC, 0);
    pid_t child = startWith(sockets[0], screen, error);
    for (const std::string& packet : packets) {
        EXPECT_EQ(send(sockets[1], packet.data(), packet.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(packet.size()));
        waitUntilRead(programEnd, child);
    }
    readUntilItEndsIn(terminal, seen, shown);
    close(sockets[1]);
    close(programEnd);
    std::string rest;
    int status = readToEndAndWait(child, terminal, rest);
    seen += rest;
    return status;
}

// A read error ends the program where its output left off: on the line of a prompt, or at the
// start of one after an answer. Where standard error is the terminal that shows the output, the
// message goes on a line of its own, with no blank line before it; anywhere else, another
// terminal too, it starts with the message itself, and the terminal that shows the output has
// its line ended as at the end of input. Each output is written to the start of the
// output block, over what an earlier one left there: two of them leave a byte just past their
// end that tells the opposite of their last byte.
TEST(TerminalTest, ErrorMessageOnTheTerminalStartsItsOwnLine) {
    SKIP_WITHOUT_PSEUDO_TERMINALS();
    const std::string popWord(prompt.size() - std::string("Popped ").size(), 'w');
    const struct {
        const char* name;
        std::vector<std::string> packets;
        std::string output;
    } inputs[] = {
        {"no input", {}, banner},
        // Nothing was written past the answer's newline before: the byte there is no newline.
        {"a refused capacity",
         {"abc"},
         banner + "Sorry - the max stack size must be a whole number from 0 to 2147483647\n"},
        // The pop's answer, as long as a prompt up to its newline, leaves that newline just past
        // the last prompt.
        {"a prompt after a pop",
         {"2\n", popWord + "\n", "x\n", "a\n"},
         banner + "Creating stack of max size = 2\n" + prompt + prompt + "Popped " + popWord +
             "\n" + prompt + prompt},
    };
    enum class Error { theTerminal, anotherTerminal, aPipe };
    const struct {
        Error kind;
        const char* name;
    } errors[] = {{Error::theTerminal, "the terminal"},
                  {Error::anotherTerminal, "another terminal"},
                  {Error::aPipe, "a pipe"}};
    const std::string message = "string-stack: read error: Connection reset by peer\n";
    for (const auto& input : inputs) {
        for (const auto& error : errors) {
            SCOPED_TRACE(std::string(input.name) + ", standard error " + error.name);
            int terminal = -1;
            int screen = -1;
            ASSERT_EQ(openpty(&terminal, &screen, nullptr, nullptr, nullptr), 0);
            // The program's standard error, and the test's end of it where that is not the
            // terminal.
            int errorFd = -1;
            int errorShown = -1;
            if (error.kind == Error::theTerminal) {
                errorFd = dup(screen);
            } else if (error.kind == Error::anotherTerminal) {
                ASSERT_EQ(openpty(&errorShown, &errorFd, nullptr, nullptr, nullptr), 0);
            } else {
                int errorEnds[2];
                ASSERT_EQ(pipe(errorEnds), 0);
                errorShown = errorEnds[0];
                errorFd = errorEnds[1];
            }
            const std::string shown = onATerminal(input.output);
            std::string seen;
            int status = runUntilReset(input.packets, shown, terminal, screen, errorFd, seen);
            std::string errorSeen;
            if (errorShown >= 0) {
                errorSeen = readToEnd(errorShown);
                close(errorShown);
            }
            const bool lineOpen = input.output.back() != '\n';
            EXPECT_PRED_FORMAT2(sameOutput,
                                (lineOpen ? shown + "\r\n" : shown) +
                                    (error.kind == Error::theTerminal ? onATerminal(message) : ""),
                                seen);
            EXPECT_EQ(errorSeen, error.kind == Error::theTerminal ? ""
                                 : error.kind == Error::aPipe     ? message
                                                                  : onATerminal(message));
            EXPECT_TRUE(exitedWithStatus(status, 1));
        }
    }
}

// Standard output and error one fresh terminal, under an address-space limit, and standard
// input a file of head and then, as a hole, a word of holeSize zero bytes, or, where head is
// empty, that terminal, with Ctrl-D typed before the program starts. Returns the wait status,
// and what the terminal showed in seen.
int runOnATerminal(const std::string& head, std::size_t holeSize, rlim_t addressSpaceLimit,
                   std::string& seen) {
    int terminal = -1;
    int screen = -1;
    EXPECT_EQ(openpty(&terminal, &screen, nullptr, nullptr, nullptr), 0);
    int input = -1;
    if (head.empty()) {
        input = dup(screen);
        EXPECT_EQ(write(terminal, "\x04", 1), 1);
    } else {
        input = memfd_create("terminal-input", MFD_CLOEXEC);
        EXPECT_EQ(write(input, head.data(), head.size()), static_cast<ssize_t>(head.size()));
        EXPECT_EQ(ftruncate(input, static_cast<off_t>(head.size() + holeSize)), 0);
        EXPECT_EQ(lseek(input, 0, SEEK_SET), 0);
    }
    pid_t child = startWith(input, screen, dup(screen), addressSpaceLimit);
    return readToEndAndWait(child, terminal, seen);
}

// Every address-space limit a page at a time, from the smallest at which the program loads up
// to the first at which it shows its loop prompt before a long word from a file uses up the
// memory left, or, with the input the terminal and nothing typed but Ctrl-D, up to the first at
// which it gets as far as the end of input. Where memory runs out before any output, the
// message is all the terminal shows, with no blank line before it; after output, which ends on
// a prompt, the message starts a line of its own.
TEST(TerminalTest, OutOfMemoryMessageStartsItsOwnLine) {
    SKIP_WITHOUT_PSEUDO_TERMINALS();
    SKIP_UNDER_SANITIZERS();
    SKIP_UNDER_EMULATOR();
    const std::string message = "string-stack: out of memory\r\n";
    const struct {
        const char* name;
        // The file's head, or empty for the terminal.
        std::string head;
        // All that the terminal shows up to where the memory left runs out at the latest.
        std::string dialogue;
        // What the terminal shows where the program ends with status 0: where the stack's
        // slots cannot be had, the program asks again, and the rest of the input is skipped as
        // the rest of the line.
        std::string endedWithStatusZero;
    } inputs[] = {
        {"a file with a long word", "1 ",
         bannerShown + "Creating stack of max size = 1\r\n" + prompt,
         bannerShown + "Sorry - not enough memory for a stack of max size = 1\r\n"
                       "Enter a max stack size: \r\n"},
        {"the terminal", "", bannerShown, bannerShown + "\r\n"},
    };
    const std::size_t wordLength = std::size_t{64} << 20;
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        RunSetup loading;
        loading.inputKind = RunSetup::Input::file;
        loading.input = input.head;
        loading.holeSize = input.head.empty() ? 0 : wordLength;
        rlim_t smallest = 0;
        ASSERT_NO_FATAL_FAILURE(findSmallestLimitThatLoads(loading, smallest));
        bool stoppedBeforeOutput = false;
        for (rlim_t limit = smallest;; limit += page) {
            std::string seen;
            int status = runOnATerminal(input.head, wordLength, limit, seen);
            if (exitedWithStatus(status, 0)) {
                ASSERT_PRED_FORMAT2(sameOutput, input.endedWithStatusZero, seen)
                    << "limit " << limit;
                if (input.head.empty()) {
                    break;
                }
                continue;
            }
            ASSERT_TRUE(exitedWithStatus(status, 1)) << "limit " << limit;
            // How much of the dialogue came out before the message.
            const auto shown =
                static_cast<std::size_t>(std::mismatch(input.dialogue.begin(), input.dialogue.end(),
                                                       seen.begin(), seen.end())
                                             .first -
                                         input.dialogue.begin());
            ASSERT_PRED_FORMAT2(
                sameOutput, input.dialogue.substr(0, shown) + (shown == 0 ? "" : "\r\n") + message,
                seen)
                << "limit " << limit;
            stoppedBeforeOutput = stoppedBeforeOutput || shown == 0;
            if (shown == input.dialogue.size()) {
                break;
            }
        }
        EXPECT_TRUE(stoppedBeforeOutput) << "no limit stopped the program before its first output";
    }
}

// The output of a dialogue that took every word it read: the banner, the creation line, and a
// prompt before each word, with nothing after the last.
void expectOnlyPromptsAfter(const std::string& head, const std::string& written) {
    const std::size_t prompts =
        written.size() > head.size() ? (written.size() - head.size()) / prompt.size() : 0;
    std::string expected = head;
    for (std::size_t i = 0; i < std::max(prompts, std::size_t{1}); ++i) {
        expected += prompt;
    }
    EXPECT_PRED_FORMAT2(sameOutput, expected, written) << "the output file";
}

// The screen that shows the output after keys typed so many times, memory running out on the
// last word, as ScreenModel.h works it out: the hand-written rows below check the model that
// the generated sessions are checked against.
std::string modelledScreen(const SessionSetup& setup, tcflag_t modes, const std::string& keys,
                           int typed) {
    ScreenModel model(setup, modes, "100000");
    bool lastIsLarge = false;
    for (int i = 0; i < typed; ++i) {
        model.typed(keys, lastIsLarge);
    }
    model.outOfMemoryAtTheLastWord();
    model.endWith("string-stack: out of memory\n");
    return setup.output == Output::anotherTerminal ? model.otherScreen() : model.screen();
}

// Words typed at the terminal until memory runs out: the message starts at the start of a line,
// with no empty line before it, on whichever terminal shows it, and the terminal that shows the
// output has its line ended. The echo of the Enter that ended the last word has ended the line
// where it came after the last prompt; where the word was handed over by Ctrl-D in the middle of
// a line, where the terminal echoes nothing, or the newline as ^J, and where the lines came at
// once, so that the terminal echoed them before the prompts written after them, the line is
// open. An output file holds the dialogue's output alone.
TEST(TerminalTest, OutOfMemoryMessageAfterTypedWordsStartsALineOfItsOwn) {
    SKIP_WITHOUT_PSEUDO_TERMINALS();
    SKIP_UNDER_SANITIZERS();
    SKIP_UNDER_EMULATOR();
    const std::string word(3000, 'w');
    const std::string pastedWord(1300, 'w');
    const std::string halfWord(1500, 'w');
    const std::string message = "string-stack: out of memory\r\n";
    const struct {
        const char* name;
        SessionSetup setup;
        // The terminal's modes: ICANON, and ECHO, none, or ECHONL alone; and ECHOCTL, as the
        // terminal starts, which matters only outside canonical mode.
        tcflag_t modes;
        std::string keys;
        bool typedWhileStopped;
        // What the screen that shows the output (or, where that is a file, the input) ends in
        // after the keys while memory lasts, and what it ends in at last.
        std::string answer;
        std::string ending;
    } typings[] = {
        {"words ended by Enter", allOnTheTerminal, ICANON | ECHO, word + "\n", false,
         word + "\r\n" + prompt, "w\r\n" + message},
        {"words ended by Enter, not echoed", allOnTheTerminal, ICANON, word + "\n", false, prompt,
         prompt + "\r\n" + message},
        {"words ended by Enter, only the newline echoed", allOnTheTerminal, ICANON | ECHONL,
         word + "\n", false, "\r\n" + prompt, prompt + "\r\n" + message},
        // One word, a piece at a time, until it is long enough to be gathered.
        {"a word handed over by Ctrl-D", allOnTheTerminal, ICANON | ECHO, word + "\x04", false,
         word, "w\r\n" + message},
        // A short word first, which takes no memory of its own, so that memory runs out on one
        // of the lines that were waiting when the prompt before them was delivered.
        {"lines that arrive together", allOnTheTerminal, ICANON | ECHO,
         "a\n" + pastedWord + "\n" + pastedWord + "\n", true,
         pastedWord + "\r\n" + prompt + prompt + prompt, prompt + "\r\n" + message},
        // The short word's prompt is delivered only once the second word has run out of memory.
        {"two words on a line", allOnTheTerminal, ICANON | ECHO, "a " + word + "\n", false,
         "w\r\n" + prompt + prompt, "w\r\n" + prompt + "\r\n" + message},
        {"a word handed over by Ctrl-D, the output a file",
         streams(Output::file, ErrorTo::terminal), ICANON | ECHO, word + "\x04", false, word,
         "w\r\n" + message},
        {"words ended by Enter, standard error a pipe", streams(Output::terminal, ErrorTo::pipe),
         ICANON | ECHO, word + "\n", false, word + "\r\n" + prompt, "w\r\n"},
        {"words ended by Enter at /dev/tty, standard error a pipe",
         streams(Output::terminal, ErrorTo::pipe, Input::devTty), ICANON | ECHO, word + "\n", false,
         word + "\r\n" + prompt, "w\r\n"},
        {"words typed at one terminal, output and error on another",
         streams(Output::anotherTerminal, ErrorTo::anotherTerminal), ICANON | ECHO, word + "\n",
         false, prompt, prompt + "\r\n" + message},
        // As an interactive shell runs it: a job in a process group of its own, in the
        // foreground of the session whose leader is the shell, where the foreground group and
        // the session are two numbers.
        {"words ended by Enter at /dev/tty, in a job",
         streams(Output::terminal, ErrorTo::terminal, Input::devTty, Process::job), ICANON | ECHO,
         word + "\n", false, word + "\r\n" + prompt, "w\r\n" + message},
        {"words ended by Enter, the output /dev/tty, in a job",
         streams(Output::devTty, ErrorTo::terminal, Input::terminal, Process::job), ICANON | ECHO,
         word + "\n", false, word + "\r\n" + prompt, "w\r\n" + message},
        // Two reads of lines that were waiting when the prompt before them was delivered, with
        // no output between them.
        {"lines that arrive together, an empty line before the word", allOnTheTerminal,
         ICANON | ECHO, "a\n\n" + word + "\n", true, "w\r\n" + prompt + prompt,
         prompt + "\r\n" + message},
        {"lines that arrive together, the word in pieces", allOnTheTerminal, ICANON | ECHO,
         "a\n" + halfWord + "\x04" + halfWord + "\n", true, "w\r\n" + prompt + prompt,
         prompt + "\r\n" + message},
        // Its continuation and Enter were already waiting when the program read the first
        // piece, after the prompt.
        {"a word handed over by Ctrl-D and its continuation, typed together", allOnTheTerminal,
         ICANON | ECHO, halfWord + "\x04" + halfWord + "\n", true, "w\r\n" + prompt,
         "w\r\n" + message},
        // Outside canonical mode ECHONL echoes nothing, and ECHO shows a newline as ^J where
        // ECHOCTL shows every control character so.
        {"words ended by Enter outside canonical mode, only the newline to be echoed",
         allOnTheTerminal, ECHONL | ECHOCTL, word + "\n", false, prompt, prompt + "\r\n" + message},
        {"words ended by Enter outside canonical mode", allOnTheTerminal, ECHO | ECHOCTL,
         word + "\n", false, "w^J" + prompt, "w^J\r\n" + message},
        // The input's terminal alone shows the echo, and the message after it. Typed while the
        // program is stopped, so that the terminal has echoed them whole before it reads them:
        // typed at once, the echo of the end of a word may come after the program has read
        // it, and after the message.
        {"words ended by Enter outside canonical mode, the output a file",
         streams(Output::file, ErrorTo::terminal), ECHO | ECHOCTL, word + "\n", true, "w^J",
         "w^J\r\n" + message},
        {"words ended by Enter outside canonical mode, control characters echoed as they are",
         allOnTheTerminal, ECHO, word + "\n", false, "w\r\n" + prompt, "w\r\n" + message},
        // The Enter is echoed, the word not.
        {"an Enter alone, then a word handed over by Ctrl-D, only the newline echoed",
         allOnTheTerminal, ICANON | ECHONL, "\n" + word + " \x04", false, "\r\n" + prompt,
         prompt + "\r\n" + message},
    };
    std::string notBuilt;
    for (const auto& typing : typings) {
        SCOPED_TRACE(typing.name);
        TerminalSession session(typing.setup);
        if (!session.started()) {
            notBuilt += std::string("; ") + typing.name + ": " + session.whyNotStarted();
            continue;
        }
        session.waitForOutput("Enter a max stack size: ");
        session.type("100000\n");
        session.waitForOutput(prompt);
        session.setModes(typing.modes);
        if (!session.limitAddressSpaceToWhatItHas()) {
            GTEST_SKIP() << "this system does not show how much address space a process has";
        }
        // Until the screen shows the message, or something else than the answer: its end.
        int typed = 0;
        while (typed < 10000) {
            const std::size_t fileHeld = session.outputFileHolds().size();
            if (typing.typedWhileStopped) {
                session.typeWhileStopped(typing.keys, echoOf(typing.keys, typing.modes));
            } else {
                session.type(typing.keys);
            }
            ++typed;
            const std::string shown = session.waitForAnswerOr(typing.answer, message);
            // Where the output goes to a file, the screen shows only the echo: there a line
            // typed is answered with a prompt, after which the program waits for more keys.
            if (typing.setup.output == Output::file && endsWith(typing.keys, "\n")) {
                session.waitUntil("the prompt in the output file",
                                  [&] { return session.outputFileHolds().size() > fileHeld; });
            }
            if (!endsWith(shown, typing.answer) || shown.find(message) != std::string::npos ||
                session.hasEnded()) {
                break;
            }
        }
        const int status = session.waitForEnd();
        const std::string& seen = typing.setup.output == Output::anotherTerminal
                                      ? session.otherScreen()
                                      : session.screen();
        // Keys typed after the message are still echoed there.
        const std::size_t at = seen.find(message);
        const std::size_t end = at == std::string::npos ? seen.size() : at + message.size();
        const std::size_t shown = std::min(end, typing.ending.size());
        EXPECT_PRED_FORMAT2(sameOutput, typing.ending, seen.substr(end - shown, shown));
        const std::string modelled = modelledScreen(typing.setup, typing.modes, typing.keys, typed);
        EXPECT_PRED_FORMAT2(
            sameOutput, typing.ending,
            modelled.substr(modelled.size() - std::min(modelled.size(), typing.ending.size())))
            << "the end of the screen as the model of the generated sessions shows it";
        EXPECT_TRUE(exitedWithStatus(status, 1));
        EXPECT_EQ(session.errorWritten(),
                  typing.setup.error == ErrorTo::pipe ? "string-stack: out of memory\n" : "");
        if (typing.setup.output == Output::file) {
            expectOnlyPromptsAfter(banner + "Creating stack of max size = 100000\n",
                                   session.outputFileHolds());
        }
    }
    if (!notBuilt.empty()) {
        GTEST_SKIP() << "sessions this system cannot build" << notBuilt;
    }
}

// The first write fails, before anything is read: the message is all the terminal shows, right
// below the command line, with no empty line before it, as nothing was written or echoed there.
TEST(TerminalTest, ErrorBeforeAnythingIsReadStartsRightBelowTheCommandLine) {
    SKIP_WITHOUT_PSEUDO_TERMINALS();
    const struct {
        const char* name;
        Output output;
        std::string screen;
    } outputs[] = {
        {"the output /dev/full", Output::devFull,
         "string-stack: write error: No space left on device\r\n"},
        {"the output a pipe without reader, SIGPIPE ignored", Output::pipeWithoutReader,
         "string-stack: write error: Broken pipe\r\n"},
    };
    for (const auto& output : outputs) {
        SCOPED_TRACE(output.name);
        TerminalSession session(streams(output.output, ErrorTo::terminal));
        EXPECT_TRUE(exitedWithStatus(session.waitForEnd(), 1));
        EXPECT_PRED_FORMAT2(sameOutput, output.screen, session.screen());
    }
}

// A read error after a word handed over by Ctrl-D, while the output goes to a file: the echo
// left the input's terminal inside a line, whatever the word's last byte. Where that terminal
// also shows standard error, the message starts the next line; a pipe holds the message alone,
// and the terminal is left as it was. The file holds the dialogue's output, nothing more.
TEST(TerminalTest, ReadErrorAfterAWordHandedOverStartsALineOfItsOwn) {
    SKIP_WITHOUT_PSEUDO_TERMINALS();
    const std::string message = "string-stack: read error: Input/output error\n";
    const std::string dialogue = banner + "Creating stack of max size = 1\n" + prompt;
    const struct {
        const char* name;
        ErrorTo error;
        std::string screen;
        std::string errorWritten;
    } errors[] = {
        {"standard error the terminal", ErrorTo::terminal, "1\r\n\xff\r\n" + onATerminal(message),
         ""},
        {"standard error a pipe", ErrorTo::pipe, "1\r\n\xff", message},
    };
    for (const auto& error : errors) {
        SCOPED_TRACE(error.name);
        SessionSetup setup = streams(Output::file, error.error);
        setup.faults = {"STRING_STACK_FAILED_READ=3"};
        TerminalSession session(setup);
        session.type("1\n\xff\x04");
        EXPECT_TRUE(exitedWithStatus(session.waitForEnd(), 1));
        EXPECT_PRED_FORMAT2(sameOutput, error.screen, session.screen());
        EXPECT_EQ(error.errorWritten, session.errorWritten());
        EXPECT_PRED_FORMAT2(sameOutput, dialogue, session.outputFileHolds());
    }
}

// /dev/tty opens the controlling terminal under a device number of its own: standard error or
// output opened so is still the terminal that shows the prompt. Where the output goes to
// another terminal, the message on the controlling one starts at once, and the other terminal
// has its line ended; so does the message on another terminal while the output is the
// controlling one, though only the controlling terminal tells its foreground process group.
TEST(TerminalTest, ErrorMessageWithAControllingTerminalStartsItsOwnLineOnlyWhereThePromptIs) {
    SKIP_WITHOUT_PSEUDO_TERMINALS();
    const std::string message = "string-stack: read error: Is a directory\r\n";
    // The standard streams opened as /dev/tty, and put on another terminal; -1 for none.
    struct {
        const char* name;
        int throughDevTty;
        int onAnotherTerminal;
        std::string screen;
        std::string otherScreen;
    } cases[] = {
        {"standard error /dev/tty", STDERR_FILENO, -1, bannerShown + "\r\n" + message, ""},
        {"standard output /dev/tty", STDOUT_FILENO, -1, bannerShown + "\r\n" + message, ""},
        {"standard error /dev/tty, output another terminal", STDERR_FILENO, STDOUT_FILENO, message,
         bannerShown + "\r\n"},
        {"standard error another terminal", -1, STDERR_FILENO, bannerShown + "\r\n", message}};
    for (const auto& streams : cases) {
        SCOPED_TRACE(streams.name);
        int other = -1;
        int otherScreen = -1;
        ASSERT_EQ(openpty(&other, &otherScreen, nullptr, nullptr, nullptr), 0);
        int terminal = -1;
        pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
        if (child == 0) {
            dup2(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC), STDIN_FILENO);
            if (streams.onAnotherTerminal >= 0) {
                dup2(otherScreen, streams.onAnotherTerminal);
            }
            if (streams.throughDevTty >= 0) {
                dup2(open("/dev/tty", O_WRONLY | O_CLOEXEC), streams.throughDevTty);
            }
            close(other);
            close(otherScreen);
            execProgram();
        }
        close(otherScreen);
        std::string seen;
        int status = readToEndAndWait(child, terminal, seen);
        std::string seenElsewhere = readToEnd(other);
        close(other);
        EXPECT_PRED_FORMAT2(sameOutput, streams.screen, seen);
        EXPECT_PRED_FORMAT2(sameOutput, streams.otherScreen, seenElsewhere);
        EXPECT_TRUE(exitedWithStatus(status, 1));
    }
}

}  // namespace
