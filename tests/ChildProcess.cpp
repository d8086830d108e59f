#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Pipe {
    int readEnd = -1;
    int writeEnd = -1;
    Pipe() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        readEnd = ends[0];
        writeEnd = ends[1];
    }
};

void closeIfOpen(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

int makeInputFile(const std::string& bytes) {
    int fd = memfd_create("program-input", 0);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        lseek(fd, 0, SEEK_SET) != 0) {
        throw std::runtime_error("input file");
    }
    return fd;
}

// The program, run under the wrapper command named in STRING_STACK_WRAPPER if there is one
// (a memory checker, say).
std::vector<std::string> commandWords() {
    std::vector<std::string> words;
    const char* wrapper = std::getenv("STRING_STACK_WRAPPER");
    std::istringstream wrapperWords(wrapper == nullptr ? "" : wrapper);
    for (std::string word; wrapperWords >> word;) {
        words.push_back(word);
    }
    words.emplace_back(STRING_STACK_PATH);
    return words;
}

[[noreturn]] void startChild(const RunSetup& setup, int inputFd, int outputFd, int errorFd) {
    if (setup.inputKind == RunSetup::Input::closed) {
        close(STDIN_FILENO);
    } else {
        dup2(inputFd, STDIN_FILENO);
    }
    dup2(outputFd, STDOUT_FILENO);
    dup2(errorFd, STDERR_FILENO);
    (void)std::signal(SIGPIPE, setup.ignoreSigpipe ? SIG_IGN : SIG_DFL);
    rlimit limit{setup.addressSpaceLimit, setup.addressSpaceLimit};
    setrlimit(RLIMIT_AS, &limit);
    std::vector<std::string> words = commandWords();
    std::vector<char*> arguments;
    arguments.reserve(words.size() + 1);
    for (std::string& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);
    execvp(arguments[0], arguments.data());
    std::_Exit(127);
}

// Feeds the input and collects both outputs at once, so that no pipe can fill up and stall.
void exchange(const std::string& input, int& toChild, int& fromChild, int& errFromChild,
              RunResult& result) {
    std::size_t sent = 0;
    if (toChild >= 0 && input.empty()) {
        closeIfOpen(toChild);
    }
    char chunk[1 << 16];
    while (fromChild >= 0 || errFromChild >= 0) {
        pollfd fds[3] = {{fromChild, POLLIN, 0}, {errFromChild, POLLIN, 0}, {toChild, POLLOUT, 0}};
        if (poll(fds, 3, -1) < 0) {
            continue;
        }
        if (fds[2].revents != 0) {
            ssize_t written = write(toChild, input.data() + sent, input.size() - sent);
            if (written > 0) {
                sent += static_cast<std::size_t>(written);
            }
            if ((written < 0 && errno != EAGAIN) || sent == input.size()) {
                closeIfOpen(toChild);
            }
        }
        int* sources[2] = {&fromChild, &errFromChild};
        std::string* sinks[2] = {&result.out, &result.err};
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            ssize_t received = read(*sources[i], chunk, sizeof chunk);
            if (received <= 0) {
                closeIfOpen(*sources[i]);
            } else {
                sinks[i]->append(chunk, static_cast<std::size_t>(received));
            }
        }
    }
    closeIfOpen(toChild);
}

}  // namespace

RunResult runProgram(const RunSetup& setup) {
    // A child that stops reading must not end the test with SIGPIPE.
    (void)std::signal(SIGPIPE, SIG_IGN);
    RunResult result;
    Pipe input;
    Pipe output;
    Pipe error;
    int inputFd = input.readEnd;
    if (setup.inputKind == RunSetup::Input::file) {
        inputFd = makeInputFile(setup.input);
    } else if (setup.inputKind == RunSetup::Input::directory) {
        inputFd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    int outputFd = output.writeEnd;
    if (setup.outputKind == RunSetup::Output::devFull) {
        outputFd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else if (setup.outputKind == RunSetup::Output::closedPipe) {
        closeIfOpen(output.readEnd);
    }
    pid_t child = fork();
    if (child == 0) {
        startChild(setup, inputFd, outputFd, error.writeEnd);
    }
    closeIfOpen(input.readEnd);
    closeIfOpen(output.writeEnd);
    closeIfOpen(error.writeEnd);
    if (setup.inputKind != RunSetup::Input::pipe) {
        closeIfOpen(input.writeEnd);
    }
    if (outputFd != output.writeEnd) {
        close(outputFd);
    }
    fcntl(input.writeEnd, F_SETFL, O_NONBLOCK);
    exchange(setup.input, input.writeEnd, output.readEnd, error.readEnd, result);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    result.maxResidentKiB = usage.ru_maxrss;
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    if (inputFd != input.readEnd) {
        result.inputOffset = lseek(inputFd, 0, SEEK_CUR);
        close(inputFd);
    }
    return result;
}

RunResult runProgram(const std::string& input) {
    RunSetup setup;
    setup.input = input;
    return runProgram(setup);
}
