// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#include "TerminalSession.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "ChildProcess.h"
#include "ProcessStatus.h"
#include "SameOutput.h"
#include "Text.h"

namespace {

// The exit status of a child that could not build the session, having said why.
constexpr int couldNotBuild = 125;

// Resetting fd to -1 makes a second call do nothing, so a descriptor number that has since been
// given to something else is not closed by mistake.
void closeIfOpen(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// The flag acts at exec, not at fork: the children can still use the descriptor while they build
// the session, and copies that dup2() makes of it do not carry the flag.
void keepFromThePrograms(int fd) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// In a child: tells the test why the session cannot be built, and ends.
[[noreturn]] void cannotBuild(int started, const char* what) {
    (void)dprintf(started, "%s: %s", what, std::strerror(errno));
    // Leaves without flushing the stdio buffers or running the exit handlers that fork() copied
    // from the test, which would otherwise act twice.
    std::_Exit(couldNotBuild);
}

// In a job's leader: tells the test what it waits for, and ends where it cannot.
void report(int fd, const void* bytes, std::size_t size) {
    if (write(fd, bytes, size) != static_cast<ssize_t>(size)) {
        std::_Exit(couldNotBuild);
    }
}

// The descriptor that the started pipe's writing end has in the children.
int startedFd = -1;

// Expects fd to be open already: open() then returns another number, and closing that one leaves
// the copy on fd.
void openAs(int fd, const char* path) {
    const int opened = open(path, O_RDWR);
    if (opened < 0 || dup2(opened, fd) < 0) {
        cannotBuild(startedFd, path);
    }
    close(opened);
}

// Why no pseudo-terminal can be had, each step as openpty() takes it, or empty.
std::string pseudoTerminalRefusal() {
    // O_NOCTTY here and below keeps the probe from giving the test process a controlling terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        return std::string("posix_openpt: ") + std::strerror(errno);
    }
    std::string why;
    const char* name = nullptr;
    if (grantpt(master) != 0) {
        why = std::string("grantpt: ") + std::strerror(errno);
    } else if (unlockpt(master) != 0) {
        why = std::string("unlockpt: ") + std::strerror(errno);
    } else if ((name = ptsname(master)) == nullptr) {
        why = std::string("ptsname: ") + std::strerror(errno);
    } else {
        const int terminal = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal < 0) {
            why = std::string("open ") + name + ": " + std::strerror(errno);
        } else {
            close(terminal);
        }
    }
    close(master);
    return why;
}

// fd becomes the writing end of a pipe whose reading end is closed, and SIGPIPE is ignored, so
// that a write there fails with EPIPE.
void giveAPipeWithoutReader(int fd) {
    // After dup2(), closing both ends leaves fd as the pipe's one writer and no reader at all,
    // which is what makes a write fail. An ignored signal stays ignored across exec, so the
    // program started later inherits that too.
    int ends[2] = {-1, -1};
    if (pipe(ends) != 0 || dup2(ends[1], fd) < 0) {
        cannotBuild(startedFd, "a pipe without reader");
    }
    close(ends[0]);
    close(ends[1]);
    (void)std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

const std::string& whyNoPseudoTerminal() {
    // The probe runs once, on the first call; later calls return the stored answer, so the notice
    // is printed at most once per test process.
    static const std::string why = [] {
        std::string refusal = pseudoTerminalRefusal();
        if (!refusal.empty()) {
            std::cerr << "No pseudo-terminal can be opened here (" << refusal
                      << "): every test that needs one skips.\n";
        }
        return refusal;
    }();
    return why;
}

TerminalSession::TerminalSession(const SessionSetup& _setup) : setup(_setup) {
    int otherSide = -1;
    EXPECT_EQ(openpty(&shownOn[sessionTerminal].fd, &screenSide, nullptr, nullptr, nullptr), 0);
    if (setup.output == SessionSetup::Output::anotherTerminal ||
        setup.error == SessionSetup::Error::anotherTerminal) {
        EXPECT_EQ(openpty(&shownOn[otherTerminal].fd, &otherSide, nullptr, nullptr, nullptr), 0);
    }
    int errorSide = -1;
    if (setup.error == SessionSetup::Error::pipe) {
        int ends[2] = {-1, -1};
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        shownOn[errorPipe].fd = ends[0];
        errorSide = ends[1];
    }
    if (setup.output == SessionSetup::Output::file) {
        outputFile = memfd_create("terminal-output", MFD_CLOEXEC);
    }
    if (setup.error == SessionSetup::Error::file) {
        errorFile = memfd_create("terminal-error", MFD_CLOEXEC);
    }
    // openpty() takes no close-on-exec flag, unlike pipe2() and memfd_create(), so it is set
    // afterwards, but before start() forks.
    for (int fd : {shownOn[sessionTerminal].fd, screenSide, shownOn[otherTerminal].fd}) {
        if (fd >= 0) {
            keepFromThePrograms(fd);
        }
    }
    start(otherSide, errorSide);
    // The children have their own copies by now. If the test kept the writing end of the error
    // pipe, reading that pipe to its end would not finish even after the program had ended.
    closeIfOpen(otherSide);
    closeIfOpen(errorSide);
}

// waitForEnd() sets child to -1 once it has reaped it, so an ended session signals no process id
// that may have passed to another process. In a job session the program is the leader's child, so
// it is killed separately and the test waits for the leader alone.
TerminalSession::~TerminalSession() {
    if (child > 0) {
        if (program != child && program > 0) {
            kill(program, SIGKILL);
        }
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    for (Shown& shown : shownOn) {
        closeIfOpen(shown.fd);
    }
    for (int* fd : {&screenSide, &outputFile, &errorFile, &jobReports}) {
        closeIfOpen(*fd);
    }
}

// Forks the leader and learns through the started pipe how building went. Its writing end closes
// at exec, so reading zero bytes means that the program has started, while any bytes are the
// reason from cannotBuild(), kept in notStarted.
void TerminalSession::start(int otherSide, int errorSide) {
    int started[2] = {-1, -1};
    EXPECT_EQ(pipe2(started, O_CLOEXEC), 0);
    int reports[2] = {-1, -1};
    if (setup.process == SessionSetup::Process::job) {
        EXPECT_EQ(pipe2(reports, O_CLOEXEC), 0);
    }
    child = fork();
    if (child == 0) {
        close(started[0]);
        startedFd = started[1];
        jobReports = reports[1];
        runAsLeader(otherSide, errorSide);
    }
    // The test's copies of the writing ends must go, or the read below would not see the end of
    // the pipe when the program starts.
    close(started[1]);
    closeIfOpen(reports[1]);
    jobReports = reports[0];
    // Nothing comes before the program starts, or the children end, unless they say why they
    // cannot build the session.
    char why[256];
    ssize_t received = 0;
    while (readableInTime(started[0], "the program to start") &&
           (received = read(started[0], why, sizeof why)) < 0 && errno == EINTR) {
    }
    close(started[0]);
    if (received > 0) {
        notStarted.assign(why, static_cast<std::size_t>(received));
        return;
    }
    // A leader session runs the program in the forked child itself. For a job the id is replaced
    // by the one the leader reports, which comes before any stop report on the same pipe.
    program = child;
    if (jobReports >= 0 && readableInTime(jobReports, "the job's process id")) {
        EXPECT_EQ(read(jobReports, &program, sizeof program), static_cast<ssize_t>(sizeof program));
    }
}

void TerminalSession::runAsLeader(int otherSide, int errorSide) {
    // login_tty() starts a new session, puts the terminal on descriptors 0, 1 and 2 and closes the
    // one it was given, hence the duplicate: screenSide stays open.
    if (login_tty(dup(screenSide)) != 0) {
        cannotBuild(startedFd, "the session's controlling terminal");
    }
    if (setup.process == SessionSetup::Process::leader) {
        becomeProgram(otherSide, errorSide);
    }
    const pid_t job = fork();
    if (job == 0) {
        if (setpgid(0, 0) != 0) {
            cannotBuild(startedFd, "a process group of its own");
        }
        // As a shell's child does before it becomes the job, so that the job reads from the
        // start in the foreground, wherever the shell has got to.
        (void)std::signal(SIGTTOU, SIG_IGN);
        // The new group is still in the background, where this call would stop the caller with
        // SIGTTOU. The signal is ignored just around it, since an ignored signal would stay
        // ignored in the program.
        if (tcsetpgrp(STDIN_FILENO, getpid()) != 0) {
            cannotBuild(startedFd, "the terminal's foreground");
        }
        (void)std::signal(SIGTTOU, SIG_DFL);
        becomeProgram(otherSide, errorSide);
    }
    // Both the job and the leader set the group, so it exists whichever runs first. The result is
    // not checked because the call fails once the job has gone through exec.
    setpgid(job, job);
    // The leader does not exec, so its copy would stay open and hide from the test that the job
    // has started.
    close(startedFd);
    report(jobReports, &job, sizeof job);
    int status = 0;
    // WUNTRACED makes waitpid() return for stops as well as for the end. One "T" goes out per
    // stop, and stop() takes one in; the loop leaves once the job has ended.
    while (waitpid(job, &status, WUNTRACED) == job && WIFSTOPPED(status)) {
        report(jobReports, "T", 1);
    }
    // Passes the job's end on as the leader's own, since the test can wait for the leader alone: a
    // job killed by SIGABRT makes the leader die of SIGABRT, and a job that exits with 3 makes it
    // exit with 3.
    if (WIFSIGNALED(status)) {
        (void)std::signal(WTERMSIG(status), SIG_DFL);
        (void)raise(WTERMSIG(status));
    }
    std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

void TerminalSession::becomeProgram(int otherSide, int errorSide) {
    // O_NONBLOCK belongs to the open file description, which login_tty() made descriptors 0, 1 and
    // 2 share. Input from /dev/tty is opened afresh below, after this step, and so does not have
    // the flag.
    if (setup.nonBlocking) {
        fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    }
    if (setup.input == SessionSetup::Input::devTty) {
        openAs(STDIN_FILENO, "/dev/tty");
    }
    // The session's terminal needs no step here or for standard error, as login_tty() has already
    // put it there. The copies made by dup2() outlive exec, while the memfd originals close.
    switch (setup.output) {
        case SessionSetup::Output::terminal:
            break;
        case SessionSetup::Output::devTty:
            openAs(STDOUT_FILENO, "/dev/tty");
            break;
        case SessionSetup::Output::anotherTerminal:
            dup2(otherSide, STDOUT_FILENO);
            break;
        case SessionSetup::Output::file:
            dup2(outputFile, STDOUT_FILENO);
            break;
        case SessionSetup::Output::devFull:
            openAs(STDOUT_FILENO, "/dev/full");
            break;
        case SessionSetup::Output::pipeWithoutReader:
            giveAPipeWithoutReader(STDOUT_FILENO);
            break;
    }
    switch (setup.error) {
        case SessionSetup::Error::terminal:
            break;
        case SessionSetup::Error::anotherTerminal:
            dup2(otherSide, STDERR_FILENO);
            break;
        case SessionSetup::Error::pipe:
            dup2(errorSide, STDERR_FILENO);
            break;
        case SessionSetup::Error::file:
            dup2(errorFile, STDERR_FILENO);
            break;
    }
    // putenv() keeps the pointer rather than a copy, so the strings must live until exec; they do,
    // being part of setup.
    for (const auto* settings : {&setup.faults, &setup.environment}) {
        for (const std::string& setting : *settings) {
            putenv(const_cast<char*>(setting.c_str()));
        }
    }
    execProgram("", setup.faults.empty() ? STRING_STACK_PATH : STRING_STACK_FAULTS_PATH);
}

void TerminalSession::type(const std::string& keys) const {
    ASSERT_EQ(write(shownOn[sessionTerminal].fd, keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
}

// Lets the program find all the keys at once: it is stopped, the terminal takes in and echoes the
// keys, and only then does it go on. In canonical mode the keys should end a line, by newline or
// Ctrl-D, because the terminal does not count an unfinished one as waiting.
void TerminalSession::typeWhileStopped(const std::string& keys, const std::string& echo) {
    stop();
    termios settings{};
    EXPECT_EQ(tcgetattr(screenSide, &settings), 0);
    const bool canonical = (settings.c_lflag & ICANON) != 0;
    // Must be worked out before typing. With nothing waiting, "ab" and Ctrl-D in canonical mode
    // give 0 + 3 - 1 = 2, as the Ctrl-D is not counted as input; outside canonical mode they give
    // 3.
    const std::size_t held =
        bytesWaiting() + keys.size() -
        (canonical ? static_cast<std::size_t>(std::count(keys.begin(), keys.end(), '\x04')) : 0);
    type(keys);
    // Where the screen is not read, the terminal can neither echo nor take in more.
    waitUntil("the terminal to take in the keys typed while the program is stopped",
              [&] { return bytesWaiting() == held && endsWith(screen(), echo); });
    EXPECT_EQ(kill(program, SIGCONT), 0);
}

std::size_t TerminalSession::bytesWaiting() const {
    // A poll of the terminal first has it take in what was typed, as far as it can.
    pollfd taken{screenSide, POLLIN, 0};
    poll(&taken, 1, 0);
    int waiting = 0;
    EXPECT_EQ(ioctl(screenSide, TIOCINQ, &waiting), 0);
    return static_cast<std::size_t>(waiting);
}

// Returns once the stop has taken effect, not merely been asked for. The test can wait for its own
// child, but hears of a job's stop from the leader, whose child the job is.
void TerminalSession::stop() const {
    EXPECT_EQ(kill(program, SIGSTOP), 0);
    if (program == child) {
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, WUNTRACED), child);
        EXPECT_TRUE(WIFSTOPPED(status));
        return;
    }
    char stopped = 0;
    EXPECT_TRUE(readableInTime(jobReports, "the job to stop") &&
                read(jobReports, &stopped, 1) == 1 && stopped == 'T');
}

void TerminalSession::setModes(tcflag_t modes) const {
    termios settings{};
    ASSERT_EQ(tcgetattr(screenSide, &settings), 0);
    constexpr tcflag_t set = ICANON | ECHO | ECHONL | ECHOCTL;
    // Replaces these four flags and leaves the rest: modes of ICANON alone clears ECHO, ECHONL and
    // ECHOCTL but does not touch ISIG.
    settings.c_lflag = (settings.c_lflag & ~set) | (modes & set);
    // The keys the sessions count on, given again: Ctrl-D hands a line over, and outside
    // canonical mode each byte is read as it comes. Some systems keep the end-of-file key and
    // the least count of a read in one place (SPARC), where qemu-user, going from one layout
    // to the other, gives back the count as the key.
    if ((modes & ICANON) != 0) {
        settings.c_cc[VEOF] = '\x04';
        settings.c_cc[VEOL] = _POSIX_VDISABLE;
    } else {
        settings.c_cc[VMIN] = 1;
        settings.c_cc[VTIME] = 0;
    }
    // TCSANOW keeps input already typed but not yet read, which TCSAFLUSH would throw away.
    ASSERT_EQ(tcsetattr(screenSide, TCSANOW, &settings), 0);
}

// What is mapped stays usable, but the program cannot grow beyond it. The status gives KiB and the
// limit takes bytes, so 5000 becomes 5120000. Returns false, with no limit set, where the size
// cannot be read.
bool TerminalSession::limitAddressSpaceToWhatItHas() const {
    const long mappedKiB = statusKiB(program, "VmSize");
    if (mappedKiB < 0) {
        return false;
    }
    const rlimit limit{static_cast<rlim_t>(mappedKiB) << 10, static_cast<rlim_t>(mappedKiB) << 10};
    EXPECT_EQ(prlimit(program, RLIMIT_AS, &limit, nullptr), 0) << std::strerror(errno);
    return true;
}

// In canonical mode an unfinished line does not make the terminal readable, so it counts as read
// here. A failed poll gives false.
bool TerminalSession::allKeysRead() const {
    pollfd waiting{screenSide, POLLIN, 0};
    return poll(&waiting, 1, 0) == 0;
}

bool TerminalSession::hasEnded() const {
    siginfo_t info{};
    // WNOWAIT leaves the ended child to be reaped by waitForEnd(). While it runs, si_pid stays 0;
    // a failing waitid(), as when child is already -1, counts as ended.
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid == child;
}

// Returns the raw wait status, to be taken apart with WIFEXITED and the like, or -1 where the end
// did not come in time. The child is reaped before the last output is collected, so nothing more
// can be written by it meanwhile.
int TerminalSession::waitForEnd() {
    const bool ended = endsInTime(child, "after the last keys typed");
    int status = 0;
    waitpid(child, &status, 0);
    child = -1;
    collectToTheEnd();
    return ended ? status : -1;
}

// Makes one round: waits up to timeout, then reads at most 8192 bytes from each place that is
// ready. True means that bytes came; a round that met just an end or a timeout gives false.
bool TerminalSession::collect(std::chrono::milliseconds timeout) {
    pollfd ready[shownPlaces];
    nfds_t count = 0;
    for (Shown& shown : shownOn) {
        if (shown.fd >= 0 && !shown.atItsEnd) {
            ready[count++] = pollfd{shown.fd, POLLIN, 0};
        }
    }
    if (poll(ready, count, static_cast<int>(timeout.count())) <= 0) {
        return false;
    }
    bool came = false;
    for (nfds_t i = 0; i < count; ++i) {
        if (ready[i].revents == 0) {
            continue;
        }
        // ready holds only the open places, packed together, so its indexes do not match those of
        // shownOn and the descriptor is what links them.
        for (Shown& shown : shownOn) {
            if (shown.fd != ready[i].fd) {
                continue;
            }
            char chunk[8192];
            const ssize_t received = read(shown.fd, chunk, sizeof chunk);
            if (received > 0) {
                shown.bytes.append(chunk, static_cast<std::size_t>(received));
                came = true;
            } else if (received == 0 || errno != EINTR) {
                // A terminal whose other side has closed gives an error rather than zero bytes, so
                // both count as the end. Without the mark, poll() would report the place again at
                // once on every later round.
                shown.atItsEnd = true;
            }
        }
    }
    return came;
}

// Once the program and its leader have ended: the test's own descriptor keeps the terminals
// open, but a poll there returns only once all that was written has come.
void TerminalSession::collectToTheEnd() {
    while (collect(std::chrono::milliseconds(0))) {
    }
    if (shownOn[errorPipe].fd >= 0) {
        shownOn[errorPipe].bytes += readToEnd(shownOn[errorPipe].fd);
        shownOn[errorPipe].atItsEnd = true;
    }
}

namespace {

std::string fileContents(int fd) {
    if (fd < 0) {
        return "";
    }
    // The program's descriptor is a copy of this one and shares its offset. Seeking to the end
    // leaves the offset where the next write belongs, and pread() does not move it; rewinding to
    // read would make the program overwrite its output.
    std::string bytes(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    return bytes;
}

std::size_t fileSize(int fd) {
    return fd < 0 ? 0 : static_cast<std::size_t>(lseek(fd, 0, SEEK_END));
}

}  // namespace

std::size_t TerminalSession::filesSize() const {
    return fileSize(outputFile) + fileSize(errorFile);
}

std::string TerminalSession::outputFileHolds() const {
    return fileContents(outputFile);
}

// Without an error file this is what collect() has gathered from the pipe so far, and empty if the
// session has no pipe either.
std::string TerminalSession::errorWritten() const {
    return errorFile >= 0 ? fileContents(errorFile) : shownOn[errorPipe].bytes;
}

TerminalSession::Shown& TerminalSession::showsTheOutput() {
    return shownOn[setup.output == SessionSetup::Output::anotherTerminal ? otherTerminal
                                                                         : sessionTerminal];
}

// Returns what came since the last call and marks it as returned: with "abc" held and 1 returned,
// it gives "bc" and the mark moves to 3. The bytes themselves stay, so that waits can still match
// the whole end of the screen.
std::string TerminalSession::fresh(Shown& shown) {
    std::string came = shown.bytes.substr(shown.returned);
    shown.returned = shown.bytes.size();
    return came;
}

// Looks at the whole screen, bytes already returned included, so a screen that already ends in
// text satisfies it at once.
std::string TerminalSession::waitFor(const std::string& text) {
    Shown& shown = shownOn[sessionTerminal];
    waitUntil("the screen to end in " + outputDifference::escaped(text),
              [&] { return endsWith(shown.bytes, text); });
    EXPECT_PRED_FORMAT2(
        sameOutput, text,
        shown.bytes.substr(shown.bytes.size() - std::min(shown.bytes.size(), text.size())))
        << "the end of the screen";
    return fresh(shown);
}

void TerminalSession::waitForOutput(const std::string& tail) {
    if (outputFile < 0) {
        Shown& shown = showsTheOutput();
        waitUntil("the output to end in " + outputDifference::escaped(tail),
                  [&] { return endsWith(shown.bytes, tail); });
        EXPECT_TRUE(endsWith(shown.bytes, tail)) << "the output shown ends in " << shown.bytes;
        // Drops what was shown, so that a later wait on this terminal returns only what came after
        // it.
        fresh(shown);
        return;
    }
    waitUntil("the output file to end in " + outputDifference::escaped(tail),
              [&] { return endsWith(outputFileHolds(), tail); });
    EXPECT_TRUE(endsWith(outputFileHolds(), tail))
        << "the output file ends in " << outputFileHolds();
}

std::string TerminalSession::waitForAnswerOr(const std::string& answer, const std::string& ending) {
    Shown& shown = showsTheOutput();
    waitUntil("the answer or the program's last words", [&] {
        // The answer must lie wholly in bytes not yet returned, or the prompt left from last time
        // would match: with nothing new, 0 >= answer.size() fails. Unread keys mean that the
        // prompt may answer an earlier word. The ending counts anywhere in the new bytes.
        const std::size_t from = shown.returned;
        return (endsWith(shown.bytes, answer) && shown.bytes.size() - from >= answer.size() &&
                allKeysRead()) ||
               shown.bytes.find(ending, from) != std::string::npos;
    });
    return fresh(shown);
}
