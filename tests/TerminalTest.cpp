#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

namespace {

const std::string prompt =
    "Enter any string to push it,  or enter the character 'x' to pop (then hit return):";

// The program on a pseudo-terminal that is its controlling terminal, as in an interactive
// shell. Output arrives with the terminal's newline translation (\n becomes \r\n) and with the
// echo of what is typed.
class TerminalSession {
  public:
    TerminalSession() {
        child = forkpty(&terminal, nullptr, nullptr, nullptr);
        if (child == 0) {
            execl(STRING_STACK_PATH, "string-stack", static_cast<char*>(nullptr));
            std::_Exit(127);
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
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!endsWith(screen, text) && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{terminal, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) {
                continue;
            }
            char chunk[4096];
            ssize_t received = read(terminal, chunk, sizeof chunk);
            if (received <= 0) {
                break;
            }
            screen.append(chunk, static_cast<std::size_t>(received));
        }
        EXPECT_TRUE(endsWith(screen, text)) << "screen so far: " << screen;
        std::string seen;
        seen.swap(screen);
        return seen;
    }

    int waitForEnd() {
        int status = 0;
        waitpid(child, &status, 0);
        child = -1;
        return status;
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

TEST(TerminalTest, EveryPromptIsShownBeforeTheProgramWaits) {
    TerminalSession session;
    EXPECT_EQ(session.waitFor("Enter a max stack size: "),
              "Stack of Strings\r\nEnter a max stack size: ");
    session.type("2\n");
    EXPECT_EQ(session.waitFor(prompt), "2\r\nCreating stack of max size = 2\r\n" + prompt);
    session.type("red green blue x\n");
    EXPECT_EQ(session.waitFor("Popped green\r\n" + prompt),
              "red green blue x\r\n" + prompt + "push(): Warning: stack is full.\r\n\r\n" + prompt +
                  "push(): Error: stack is full. Abort\r\n\r\n" + prompt + "Popped green\r\n" +
                  prompt);
    session.type("x\n");
    EXPECT_EQ(session.waitFor(prompt), "x\r\nPopped red\r\n" + prompt);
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
        EXPECT_EQ(session.waitFor("\r\n"), "\r\n");
        int status = session.waitForEnd();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST(TerminalTest, CtrlCEndsBySigint) {
    TerminalSession session;
    session.waitFor("Enter a max stack size: ");
    session.type("3\n");
    session.waitFor(prompt);
    session.type("\x03");
    int status = session.waitForEnd();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT);
}

}  // namespace
