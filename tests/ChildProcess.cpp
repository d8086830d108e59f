// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Deadline.h"
#include "ProcessStatus.h"
#include "Text.h"

namespace {

// Both ends are close-on-exec, so the program keeps only what is copied onto its standard streams.
// Were it to hold the writing end of its own input pipe, it would never see the end of that input.
// There is no destructor: whoever makes a Pipe closes its ends.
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

// Takes the descriptor by reference and leaves -1 in it, so closing twice does nothing and poll()
// skips the entry from then on.
void closeIfOpen(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// The flags belong to the open pipe end, not to the descriptor number, so what is set before
// fork() also holds for the child's copy.
void addFlags(int fd, int flags) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | flags);
}

// A file input's hole, which reads as zero bytes and costs no memory, and the bytes after it.
void appendHole(int fd, const RunSetup& setup) {
    // With 3 bytes of input, a hole of 10 and a tail of 2, the tail goes to offset 13 and the file
    // becomes 15 bytes long. When the tail is empty, ftruncate() alone makes the hole. pwrite()
    // leaves the file offset at 0, where the program starts reading.
    const auto tailAt = static_cast<off_t>(setup.input.size() + setup.holeSize);
    const std::string& tail = setup.inputAfterHole;
    if (pwrite(fd, tail.data(), tail.size(), tailAt) != static_cast<ssize_t>(tail.size()) ||
        ftruncate(fd, tailAt + static_cast<off_t>(tail.size())) != 0) {
        throw std::runtime_error("program-input");
    }
}

// The file is rewound after the write, because a child that gets this descriptor shares its offset
// and would otherwise start at the end.
int makeFile(const char* name, const std::string& bytes) {
    int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        lseek(fd, 0, SEEK_SET) != 0) {
        throw std::runtime_error(name);
    }
    return fd;
}

std::string fileContents(int fd) {
    std::string bytes(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
    if (pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("output file");
    }
    return bytes;
}

#ifdef STRING_STACK_EMULATOR
const char* const emulator = STRING_STACK_EMULATOR;
#else
const char* const emulator = "";
#endif

// The program, run under the given wrapper command or else the one named in
// STRING_STACK_WRAPPER if there is one (a memory checker, say), and through the emulator of a
// build for another architecture.
std::vector<std::string> commandWords(const std::string& wrapper, const char* program) {
    // Words are split at white space only, without any quoting. A wrapper "a -b" and an emulator
    // "c" give a, -b, c, program: the wrapper runs the emulator, which runs the program. The
    // program's path is added whole, so it may contain spaces.
    std::vector<std::string> words;
    const char* wrapperSetting = std::getenv("STRING_STACK_WRAPPER");
    std::istringstream wrapperWords(!wrapper.empty()            ? wrapper
                                    : wrapperSetting == nullptr ? ""
                                                                : wrapperSetting);
    std::istringstream emulatorWords(emulator);
    for (std::istringstream* source : {&wrapperWords, &emulatorWords}) {
        for (std::string word; *source >> word;) {
            words.push_back(word);
        }
    }
    words.emplace_back(program);
    return words;
}

}  // namespace

void execProgram(const std::string& wrapper, const char* program) {
    std::vector<std::string> words = commandWords(wrapper, program);
    std::vector<char*> arguments;
    arguments.reserve(words.size() + 1);
    for (std::string& word : words) {
        // These point into the strings of words, which must stay unchanged until execvp().
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);
    execvp(arguments[0], arguments.data());
    // On the test's own standard error, or in what it collects from the program's: a program
    // that cannot be started at all fails every case, and this says why.
    (void)dprintf(STDERR_FILENO, "cannot start %s: %s\n", arguments[0], std::strerror(errno));
    // Reached only when execvp() failed. _Exit() skips the exit handlers and the flushing of stdio
    // buffers that this child copied from the test process, which would otherwise write the test's
    // pending output a second time.
    std::_Exit(127);
}

namespace {

// Runs in the forked child: waits for the parent's go-ahead, arranges streams, signals and limits,
// which all outlast the exec, then becomes the program.
[[noreturn]] void startChild(const RunSetup& setup, Pipe& start, int inputFd, int outputFd,
                             int errorFd) {
    // While the child held this copy of the writing end, the read below could never see the end of
    // the pipe.
    closeIfOpen(start.writeEnd);
    char go = 0;
    // No byte is ever sent: read() returns 0 once the parent closes its writing end in
    // openIoFigures().
    while (read(start.readEnd, &go, 1) < 0 && errno == EINTR) {
    }
    if (setup.inputKind == RunSetup::Input::closed) {
        close(STDIN_FILENO);
    } else {
        dup2(inputFd, STDIN_FILENO);
    }
    // dup2() gives a copy without close-on-exec, so it survives the exec while the original is
    // closed by it.
    dup2(outputFd, STDOUT_FILENO);
    if (setup.errorKind == RunSetup::Error::closed) {
        close(STDERR_FILENO);
    } else {
        dup2(errorFd, STDERR_FILENO);
    }
    (void)std::signal(SIGPIPE, setup.ignoreSigpipe ? SIG_IGN : SIG_DFL);
    if (setup.fileSizeLimit != RLIM_INFINITY) {
        (void)std::signal(SIGXFSZ, SIG_IGN);
    }
    rlimit limit{setup.addressSpaceLimit, setup.addressSpaceLimit};
    setrlimit(RLIMIT_AS, &limit);
    rlimit fileLimit{setup.fileSizeLimit, setup.fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &fileLimit);
    // execProgram() does not return, so what follows runs only when faults are given.
    if (setup.faults.empty()) {
        execProgram(setup.wrapper);
    }
    for (const std::string& fault : setup.faults) {
        // "STRING_STACK_FAILED_WRITE=2" is split at its first equals sign into the variable's name
        // and the value "2".
        std::size_t equals = fault.find('=');
        setenv(fault.substr(0, equals).c_str(), fault.substr(equals + 1).c_str(), 1);
    }
    execProgram(setup.wrapper, STRING_STACK_FAULTS_PATH);
}

// The program's messages are a line each, and a memory checker's reports a few kilobytes:
// standard error longer than this is being written without end, a message again and again.
constexpr std::size_t mostStandardError = std::size_t{16} << 20;

// Returns false so that a caller can give up in one statement. Killing the program is left to
// runProgram().
bool giveUp(int& toChild, int& fromChild, int& errFromChild) {
    closeIfOpen(fromChild);
    closeIfOpen(errFromChild);
    closeIfOpen(toChild);
    return false;
}

// Feeds the input and collects both outputs at once, so that no pipe can fill up and stall.
// Slowly, it moves small pieces with a pause before each. Returns false, the test failing,
// when it gave up on a program that neither took input nor wrote for a while, or that wrote
// more to standard error than any report takes.
bool feedAndCollect(const RunSetup& setup, int& toChild, int& fromChild, int& errFromChild,
                    RunResult& result) {
    const std::string& input = setup.input;
    const bool slowly = setup.feedSlowly || setup.readSlowly;
    // In slow feeding, 150 bytes of input go out in pieces of at most 64, so 64, 64 and 22 when
    // the pipe takes each whole.
    const std::size_t inputPiece = setup.feedSlowly ? 64 : input.size();
    const std::size_t outputPiece = setup.readSlowly ? 4 << 10 : 1 << 16;
    std::size_t sent = 0;
    // With nothing to send, the end of the input has to be given here, as the loop closes the pipe
    // only after a write.
    if (toChild >= 0 && input.empty()) {
        closeIfOpen(toChild);
    }
    std::vector<char> chunk(outputPiece);
    // The end of both outputs ends the loop, not the end of the input: a program may stop without
    // reading everything.
    while (fromChild >= 0 || errFromChild >= 0) {
        pollfd fds[3] = {{fromChild, POLLIN, 0}, {errFromChild, POLLIN, 0}, {toChild, POLLOUT, 0}};
        const int ready = poll(fds, 3, static_cast<int>(patience.count()));
        // The wait starts anew on every round, so patience limits a standstill and not the whole
        // run.
        if (ready == 0) {
            ADD_FAILURE() << "the program neither took input nor wrote for " << patience.count()
                          << " ms, having taken " << sent << " of " << input.size()
                          << " input bytes and written " << result.out.size() << " bytes";
            return giveUp(toChild, fromChild, errFromChild);
        }
        if (ready < 0) {
            continue;
        }
        if (slowly) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Any event counts, not just POLLOUT: when the reader has gone, poll() reports an error,
        // the write fails with EPIPE and the pipe is closed below.
        if (fds[2].revents != 0) {
            ssize_t written =
                write(toChild, input.data() + sent, std::min(inputPiece, input.size() - sent));
            if (written > 0) {
                sent += static_cast<std::size_t>(written);
            }
            // EAGAIN only means that the pipe is full for now. Closing after the last byte is what
            // tells the program that its input has ended.
            if ((written < 0 && errno != EAGAIN) || sent == input.size()) {
                closeIfOpen(toChild);
            }
        }
        int* sources[2] = {&fromChild, &errFromChild};
        std::string* sinks[2] = {&result.out, &result.err};
        for (int i = 0; i < 2; ++i) {
            // A hang-up counts too. read() still gives the bytes left in the pipe first, and then
            // 0, which closes this source.
            if (fds[i].revents == 0) {
                continue;
            }
            ssize_t received = read(*sources[i], chunk.data(), chunk.size());
            if (received <= 0) {
                closeIfOpen(*sources[i]);
            } else {
                sinks[i]->append(chunk.data(), static_cast<std::size_t>(received));
            }
        }
        if (result.err.size() > mostStandardError) {
            ADD_FAILURE() << "the program wrote more than " << mostStandardError
                          << " bytes to standard error, beginning: " << result.err.substr(0, 100);
            return giveUp(toChild, fromChild, errFromChild);
        }
    }
    closeIfOpen(toChild);
    return true;
}

double seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// The child's I/O figures, opened while it lives and waits at the start: the kernel shows an
// ended process's figures to root only, but goes on serving them to a file opened before.
int openIoFigures(pid_t child, Pipe& start) {
    int figures = open(("/proc/" + std::to_string(child) + "/io").c_str(), O_RDONLY | O_CLOEXEC);
    // This releases the child from its read in startChild(), so it has to come after the open
    // above.
    closeIfOpen(start.writeEnd);
    return figures;
}

// Read once the child has ended, and before it is reaped.
long long writeCallsOf(pid_t child, int figures) {
    // endsInTime() leaves the child unreaped, so its figures are final and its process number is
    // still its own.
    if (!endsInTime(child, "after closing its output")) {
        closeIfOpen(figures);
        return -1;
    }
    std::string text(4096, '\0');
    const ssize_t length = figures < 0 ? -1 : pread(figures, text.data(), text.size(), 0);
    closeIfOpen(figures);
    std::istringstream io(text.substr(0, length < 0 ? 0 : static_cast<std::size_t>(length)));
    std::string key;
    long long value = 0;
    // The text is pairs of a name and a number: "syscw: 12" gives 12. If the figures could not be
    // opened or read, the text is empty and the result is -1.
    while (io >> key >> value) {
        if (key == "syscw:") {
            return value;
        }
    }
    return -1;
}

// Frees the process number, so anything that signals the child or reads its figures must come
// before. For a child ended by a signal, exitStatus keeps its -1.
void reap(pid_t child, RunResult& result) {
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
}

// Whether count bytes came, none of them later than patience after the one before.
bool bytesCome(int fd, std::size_t count) {
    std::vector<char> bytes(count);
    for (std::size_t received = 0; received < count;) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(patience.count())) == 0) {
            return false;
        }
        // Asks for no more than is still missing, so the program's own messages behind the filling
        // stay in the pipe for feedAndCollect().
        ssize_t got = read(fd, bytes.data() + received, count - received);
        if (got == 0 || (got < 0 && errno != EINTR)) {
            return false;
        }
        received += got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    return true;
}

// Makes the pipe's writing end non-blocking and fills the pipe; returns how many bytes that took.
std::size_t fillNonBlocking(int writeEnd) {
    // Without this the write that finds the pipe full would block forever, as nobody reads yet.
    // The flag stays set, so the program finds its standard error non-blocking.
    addFlags(writeEnd, O_NONBLOCK);
    const std::vector<char> page(4096, 'f');
    std::size_t filled = 0;
    // A pipe that holds 65536 bytes takes 16 of these pages, and the next write fails with EAGAIN.
    for (ssize_t written = 0; (written = write(writeEnd, page.data(), page.size())) > 0;) {
        filled += static_cast<std::size_t>(written);
    }
    return filled;
}

}  // namespace

// Makes all the pipes, puts other descriptors in place of those the setup does not want, forks,
// and lets the child go once its figures are open. Then it exchanges data until the outputs end,
// reads the figures and only then reaps the child.
RunResult runProgram(const RunSetup& setup) {
    // A child that stops reading must not end the test with SIGPIPE.
    (void)std::signal(SIGPIPE, SIG_IGN);
    RunResult result;
    Pipe input;
    Pipe output;
    Pipe error;
    const std::size_t errorFilling =
        setup.fullErrorDrainedAfter.count() > 0 ? fillNonBlocking(error.writeEnd) : 0;
    int inputFd = input.readEnd;
    if (setup.inputKind == RunSetup::Input::file) {
        inputFd = makeFile("program-input", setup.input);
        appendHole(inputFd, setup);
    } else if (setup.inputKind == RunSetup::Input::directory) {
        // A directory can be opened, but reading it fails with EISDIR.
        inputFd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    int outputFd = output.writeEnd;
    if (setup.outputKind == RunSetup::Output::devFull) {
        // Every write to /dev/full fails with ENOSPC.
        outputFd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else if (setup.outputKind == RunSetup::Output::file) {
        outputFd = makeFile("program-output", "");
    } else if (setup.outputKind == RunSetup::Output::closedPipe) {
        // Closed before fork(), so that the child has no copy of the reading end either and its
        // writes find no reader.
        closeIfOpen(output.readEnd);
    }
    int errorFd = error.writeEnd;
    if (setup.errorKind == RunSetup::Error::devFull) {
        errorFd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else if (setup.errorKind == RunSetup::Error::closedPipe) {
        closeIfOpen(error.readEnd);
    }
    if (setup.nonBlockingInput) {
        addFlags(input.readEnd, O_NONBLOCK);
    }
    if (setup.nonBlockingOutput) {
        addFlags(output.writeEnd, O_NONBLOCK);
    }
    if (setup.outputPipeSize != 0 &&
        fcntl(output.writeEnd, F_SETPIPE_SZ, setup.outputPipeSize) < 0) {
        throw std::runtime_error("cannot resize the output pipe");
    }
    Pipe start;
    pid_t child = fork();
    if (child == 0) {
        startChild(setup, start, inputFd, outputFd, errorFd);
    }
    int figures = openIoFigures(child, start);
    closeIfOpen(start.readEnd);
    closeIfOpen(input.readEnd);
    // If the parent kept the writing ends of the outputs, reading them would never come to an end
    // and feedAndCollect() would wait in vain.
    closeIfOpen(output.writeEnd);
    closeIfOpen(error.writeEnd);
    // This leaves -1 in input.writeEnd, by which feedAndCollect() knows that there is nothing to
    // feed.
    if (setup.inputKind != RunSetup::Input::pipe) {
        closeIfOpen(input.writeEnd);
    }
    if (outputFd != output.writeEnd && setup.outputKind != RunSetup::Output::file) {
        close(outputFd);
    }
    if (errorFd != error.writeEnd) {
        close(errorFd);
    }
    // Kept open past the end of the output, to ask the pipe's size once the program is done.
    int outputPipe = output.readEnd >= 0 ? fcntl(output.readEnd, F_DUPFD_CLOEXEC, 0) : -1;
    // Lets a write take what fits instead of blocking while the outputs wait to be read. The
    // program's reading end has flags of its own and is not affected.
    addFlags(input.writeEnd, O_NONBLOCK);
    // The filling is taken out before the exchange, so that result.err gets only what the program
    // wrote.
    if (errorFilling > 0) {
        std::this_thread::sleep_for(setup.fullErrorDrainedAfter);
        EXPECT_TRUE(bytesCome(error.readEnd, errorFilling)) << "the filling of standard error";
    }
    if (!feedAndCollect(setup, input.writeEnd, output.readEnd, error.readEnd, result)) {
        // Without the kill, writeCallsOf() would wait through patience once more for a program
        // already given up on.
        kill(child, SIGKILL);
    }
    if (outputPipe >= 0) {
        result.outputPipeSize = fcntl(outputPipe, F_GETPIPE_SZ);
        close(outputPipe);
    }
    result.writeCalls = writeCallsOf(child, figures);
    reap(child, result);
    if (inputFd != input.readEnd) {
        result.inputOffset = lseek(inputFd, 0, SEEK_CUR);
        close(inputFd);
    }
    if (setup.outputKind == RunSetup::Output::file) {
        result.out = fileContents(outputFd);
        close(outputFd);
    }
    return result;
}

RunResult runProgram(const std::string& input) {
    RunSetup setup;
    setup.input = input;
    return runProgram(setup);
}

LiveProgram::LiveProgram(Input inputKind) {
    (void)std::signal(SIGPIPE, SIG_IGN);
    Pipe input;
    Pipe output;
    if (inputKind == Input::nonBlocking) {
        addFlags(input.readEnd, O_NONBLOCK);
    }
    // Asked before fork(), when the program cannot have changed it yet.
    pipeSizeAtStart = fcntl(output.readEnd, F_GETPIPE_SZ);
    child = fork();
    if (child == 0) {
        dup2(input.readEnd, STDIN_FILENO);
        dup2(output.writeEnd, STDOUT_FILENO);
        execProgram();
    }
    close(input.readEnd);
    close(output.writeEnd);
    toChild = input.writeEnd;
    fromChild = output.readEnd;
    // exchange() and send() count on writes that return at once when the pipe is full.
    addFlags(toChild, O_NONBLOCK);
}

LiveProgram::~LiveProgram() {
    // finish() sets child to -1, so a program that a test has already finished is not waited for
    // again.
    if (child > 0) {
        finish();
    }
}

std::string LiveProgram::exchange(const std::string& input, const std::string& tail) {
    std::string out;
    std::vector<char> chunk(1 << 16);
    std::size_t sent = 0;
    while (sent < input.size() || !endsWith(out, tail)) {
        bool sending = sent < input.size();
        // Once all is sent, the input pipe is left out of the poll: being writable, it would make
        // poll() return at once, round after round.
        pollfd fds[2] = {{fromChild, POLLIN, 0}, {sending ? toChild : -1, POLLOUT, 0}};
        int ready = poll(fds, 2, static_cast<int>(patience.count()));
        if (ready == 0) {
            ADD_FAILURE() << "the program neither took input nor wrote for " << patience.count()
                          << " ms, having taken " << sent << " of " << input.size()
                          << " input bytes and written " << out.size() << " bytes of the answer";
            break;
        }
        if (ready < 0) {
            continue;
        }
        if (fds[1].revents != 0) {
            ssize_t written = write(toChild, input.data() + sent, input.size() - sent);
            sent += written > 0 ? static_cast<std::size_t>(written) : 0;
        }
        if (fds[0].revents != 0) {
            ssize_t received = read(fromChild, chunk.data(), chunk.size());
            // The output has ended, so tail can no longer come; the caller gets what there is.
            if (received <= 0) {
                break;
            }
            out.append(chunk.data(), static_cast<std::size_t>(received));
        }
    }
    return out;
}

// Writes what fits, then asks every millisecond how much is unread. Unlike in exchange(), the
// deadline covers the whole call, progress or not. Nothing reads the output here, so a program
// that fills its output pipe stops reading until the deadline.
void LiveProgram::send(const std::string& input) const {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::size_t sent = 0;
    for (;;) {
        int unread = 0;
        if (sent < input.size()) {
            ssize_t written = write(toChild, input.data() + sent, input.size() - sent);
            sent += written > 0 ? static_cast<std::size_t>(written) : 0;
        } else if (ioctl(toChild, FIONREAD, &unread) != 0) {
            ADD_FAILURE() << "the input pipe does not tell how much of it is unread";
            return;
        } else if (unread == 0) {
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the program had not read the " << input.size() << " bytes sent "
                          << patience.count() << " ms later";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

long LiveProgram::statusKiB(const char* field) const {
    // The :: picks the free function, which this member's own name hides.
    return ::statusKiB(child, field);
}

int LiveProgram::outputPipeSize() const {
    return fcntl(fromChild, F_GETPIPE_SZ);
}

// The order matters: closing the input lets the program end, and reading its output, which is
// dropped, keeps it from blocking on a full pipe before it is waited for. Returns -1 when a signal
// ended it, as when endsInTime() had to kill it.
int LiveProgram::finish() {
    closeIfOpen(toChild);
    readToEnd(fromChild);
    closeIfOpen(fromChild);
    endsInTime(child, "after the end of its input");
    RunResult result;
    reap(child, result);
    child = -1;
    return result.exitStatus;
}
