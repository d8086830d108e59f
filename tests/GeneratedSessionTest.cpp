// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

// Terminal sessions, each a set-up of the streams and the terminal and keys typed until an error
// ends the program, checked against what the terminals, the pipe and the files must show
// (ScreenModel.h). Session n has set-up n modulo the number of set-ups and keys drawn from n, so
// the suite's sessions, 0 up to that number, take every set-up once, and each further round of
// as many takes every set-up again with other keys.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "LoopPrompt.h"
#include "SameOutput.h"
#include "ScreenModel.h"
#include "TerminalSession.h"

namespace {

using Input = SessionSetup::Input;
using Output = SessionSetup::Output;
using ErrorTo = SessionSetup::Error;
using Process = SessionSetup::Process;

// The set-ups: one of each of these, each with the words that describe it.
template <typename Value>
struct Named {
    Value value;
    const char* name;
};

const Named<Output> outputs[] = {
    {Output::terminal, "the terminal"}, {Output::devTty, "/dev/tty"}, {Output::file, "a file"}};
const Named<ErrorTo> errors[] = {{ErrorTo::terminal, "the terminal"},
                                 {ErrorTo::anotherTerminal, "another terminal"},
                                 {ErrorTo::pipe, "a pipe"},
                                 {ErrorTo::file, "a file"}};
const Named<Input> inputs[] = {{Input::terminal, "the terminal"}, {Input::devTty, "/dev/tty"}};
const Named<Process> processes[] = {{Process::leader, "its session's leader"},
                                    {Process::job, "a job under a session leader"}};
const Named<tcflag_t> echoes[] = {{ECHO, "echo"}, {0, "-echo"}, {ECHONL, "-echo echonl"}};
const Named<tcflag_t> canonicalModes[] = {{ICANON, "icanon"}, {0, "-icanon"}};
enum class Ending { outOfMemory, readError };
const Named<Ending> endings[] = {{Ending::outOfMemory, "memory running out"},
                                 {Ending::readError, "a read error"}};

constexpr std::size_t setUps = std::size(outputs) * std::size(errors) * std::size(inputs) *
                               std::size(processes) * std::size(echoes) *
                               std::size(canonicalModes) * std::size(endings);

// A generator of its own (splitmix64), so that a number draws the same keys wherever the suite
// is built.
class Choices {
  public:
    explicit Choices(std::uint64_t seed) : state(seed) {}
    // One of count, each as likely.
    std::size_t oneOf(std::size_t count) { return static_cast<std::size_t>(next() % count); }
    bool either() { return oneOf(2) == 0; }
    // True one time in count.
    bool oneTimeIn(std::size_t count) { return oneOf(count) == 0; }

  private:
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    }
    std::uint64_t state;
};

// Keys typed at once, or while the program is stopped, so that it finds them all waiting, as
// after a paste.
struct Step {
    std::string keys;
    bool whileStopped = false;
};

struct Session {
    std::uint64_t number = 0;
    SessionSetup setup;
    tcflag_t modes = ECHOCTL;
    Ending ending = Ending::outOfMemory;
    // Out of memory, typed again and again until memory runs out.
    std::vector<Step> steps;
    // The set-up's choices, for the description.
    std::vector<std::string> setUpNames;

    bool canonical() const { return (modes & ICANON) != 0; }
};

// How a step's last word ends; left open, it goes on in the next step. Outside canonical mode
// nothing hands a line over: the program reads what is typed as it comes, and a space alone
// ends the word.
enum class WordEnd { enter, afterASpace, inTheWord };

// Whether the program, reading keys a line or a piece at a time in canonical mode, and all at
// once outside it, answers a word before its last read. inWord tells whether a word was left
// open before them.
bool answersBeforeTheLastRead(const std::string& keys, bool canonical, bool inWord) {
    if (!canonical) {
        return false;
    }
    bool answered = false;
    for (std::size_t at = 0; at < keys.size(); ++at) {
        const char key = keys[at];
        if (key == ' ' || key == '\n') {
            answered = answered || inWord;
            inWord = false;
        } else if (key != '\x04') {
            inWord = true;
        }
        if ((key == '\n' || key == '\x04') && at + 1 < keys.size() && answered) {
            return true;
        }
    }
    return false;
}

// Session n: its set-up, the digits of n in the mixed radix of the choices, then its keys, drawn
// from n, in the ways a person types: words ended by Enter, a space or Ctrl-D, or left open;
// empty lines; several words a line; a word in pieces; keys typed while the program is stopped,
// a line answered before the rest.
class SessionMaker {
  public:
    explicit SessionMaker(std::uint64_t number) : rest(number % setUps), choices(number) {
        session.number = number;
    }

    Session make() {
        session.setup.output = digit("standard output", outputs);
        session.setup.error = digit("standard error", errors);
        session.setup.input = digit("standard input", inputs);
        session.setup.process = digit("the program", processes);
        // ECHOCTL as the terminal starts.
        session.modes |= digit("stty", echoes) | digit("stty", canonicalModes);
        session.ending = digit("ending with", endings);
        const std::size_t steps = 2 + choices.oneOf(3);
        for (std::size_t i = 0; i < steps; ++i) {
            session.steps.push_back(makeStep(i == 0, i + 1 == steps));
        }
        return session;
    }

  private:
    template <typename Value, std::size_t count>
    Value digit(const char* dimension, const Named<Value> (&options)[count]) {
        const Named<Value>& chosen = options[rest % count];
        rest /= count;
        session.setUpNames.push_back(std::string(dimension) + ": " + chosen.name);
        return chosen.value;
    }

    // Memory runs out only on a large word, which is the last word that a step ends: every
    // word of a session that runs out of memory is large but those before it in its step. A
    // word left open goes on in the next step, whose word it is; a session typed again and
    // again ends no round so, and starts with a word.
    Step makeStep(bool first, bool last) {
        const bool canonical = session.canonical();
        const bool outOfMemory = session.ending == Ending::outOfMemory;
        const bool goesOn = wordOpen;
        Step step;
        step.whileStopped = choices.either();
        // A line read and answered first, so that the rest was waiting when the answer was
        // delivered.
        if (step.whileStopped && !goesOn && choices.either()) {
            step.keys = shortWord() + "\n";
        }
        if (!goesOn && !(first && outOfMemory) && choices.oneTimeIn(5)) {
            step.keys += emptyLines();
        } else {
            if (!goesOn && choices.oneTimeIn(3)) {
                step.keys += emptyLines();
            }
            if (!goesOn && choices.oneTimeIn(3)) {
                step.keys += shortWord() + " ";
                if (choices.either()) {
                    step.keys += shortWord() + " ";
                }
            }
            const std::string word = lastWord(canonical);
            step.keys += canonical && choices.either() ? inPieces(word) : word;
            WordEnd end = WordEnd::enter;
            do {
                end = static_cast<WordEnd>(choices.oneOf(3));
            } while (end == WordEnd::inTheWord && (goesOn || (last && outOfMemory)));
            step.keys += endKeys(end, canonical);
        }
        // Typed at once, the answer to a word could come before the terminal has echoed what
        // follows it.
        step.whileStopped =
            step.whileStopped || answersBeforeTheLastRead(step.keys, canonical, goesOn);
        return step;
    }

    std::string shortWord() {
        // No x, which pops rather than being pushed.
        static const char letters[] = "abcdefghijklmnopqrstuvwyz";
        std::string word(1 + choices.oneOf(5), ' ');
        for (char& letter : word) {
            letter = letters[choices.oneOf(sizeof letters - 1)];
        }
        return word;
    }

    std::string emptyLines() { return std::string(1 + choices.oneOf(2), '\n'); }

    // The word that the step ends, or the rest of the one that the last step left open. A large
    // word takes memory of its own, and is short enough for a line of the terminal's and,
    // outside canonical mode, for one read of what is typed at once.
    std::string lastWord(bool canonical) {
        if (wordOpen) {
            wordOpen = false;
            return shortWord();
        }
        return session.ending == Ending::outOfMemory ? std::string(canonical ? 3000 : 1500, 'w')
                                                     : shortWord() + shortWord();
    }

    // Two or three pieces, each handed over by Ctrl-D; none empty, which would end the input.
    std::string inPieces(const std::string& word) {
        const std::size_t pieces = std::min(2 + choices.oneOf(2), word.size());
        std::string keys;
        for (std::size_t i = 0; i < pieces; ++i) {
            const std::size_t from = word.size() * i / pieces;
            keys += word.substr(from, word.size() * (i + 1) / pieces - from);
            if (i + 1 < pieces) {
                keys += "\x04";
            }
        }
        return keys;
    }

    std::string endKeys(WordEnd wordEnd, bool canonical) {
        switch (wordEnd) {
            case WordEnd::enter:
                break;
            case WordEnd::afterASpace:
                return canonical ? " \x04" : " ";
            case WordEnd::inTheWord:
                wordOpen = true;
                return canonical ? "\x04" : "";
        }
        return "\n";
    }

    // What is left of the session's number to choose the set-up with.
    std::size_t rest;
    Choices choices;
    Session session;
    // Whether the last step left its word open.
    bool wordOpen = false;
};

// Long runs of one letter, as in the large words, shortened to the letter and their length.
std::string shortened(const std::string& keys) {
    std::string text;
    for (std::size_t at = 0; at < keys.size();) {
        std::size_t run = 1;
        while (at + run < keys.size() && keys[at + run] == keys[at]) {
            ++run;
        }
        const std::string bytes = outputDifference::escaped(keys.substr(at, run));
        text += run > 8 ? outputDifference::escaped(keys.substr(at, 1)) + "{" +
                              std::to_string(run) + "}"
                        : bytes;
        at += run;
    }
    return text;
}

std::string described(const Session& session) {
    const std::string number = std::to_string(session.number);
    std::string text =
        "session " + number + " (STRING_STACK_SESSION_SEED=" + number + " runs it alone):";
    for (const std::string& name : session.setUpNames) {
        text += " " + name + ";";
    }
    text += session.ending == Ending::outOfMemory ? " keys, typed again until memory runs out:"
                                                  : " keys:";
    for (const Step& step : session.steps) {
        text += std::string(step.whileStopped ? " while stopped \"" : " \"") +
                shortened(step.keys) + "\"";
    }
    return text;
}

// How many reads take the keys typed at once: in canonical mode one for each line or piece
// that Enter or Ctrl-D hands over; outside it one, as the program has read everything typed
// before, and the keys come whole.
std::size_t readsOf(const std::string& keys, bool canonical) {
    if (!canonical) {
        return 1;
    }
    return static_cast<std::size_t>(std::count_if(
        keys.begin(), keys.end(), [](char key) { return key == '\n' || key == '\x04'; }));
}

// Why no session of this build can run out of memory, or null.
const char* whyMemoryCannotRunOut() {
#if defined(STRING_STACK_SANITIZED)
    return "memory figures are the sanitizers' here";
#elif defined(STRING_STACK_EMULATOR)
    return "memory figures and address-space limits are the emulator's here";
#else
    return nullptr;
#endif
}

constexpr std::size_t mostStepsTyped = 2000;

// Types the session's keys, each step once the program has read the last and written all it
// had to, until the program ends, and checks every place it wrote to against the model. Returns
// false where it could not be built, having said why.
bool runSession(const Session& session, std::string& notBuilt) {
    const std::string capacity = "100000";
    ScreenModel expected(session.setup, session.modes, capacity);
    SessionSetup setup = session.setup;
    if (session.ending == Ending::readError) {
        std::size_t reads = 1;
        for (const Step& step : session.steps) {
            reads += readsOf(step.keys, session.canonical());
        }
        setup.faults = {"STRING_STACK_FAILED_READ=" + std::to_string(reads + 1)};
    } else {
        // Blocks of a page or more mapped on their own, and the heap grown by no more than it
        // needs: under the limit, the memory left is then at most a page or so of the heap,
        // and runs out within the first few large words rather than after dozens.
        setup.environment = {
            "GLIBC_TUNABLES=glibc.malloc.mmap_threshold=4096:glibc.malloc.top_pad=0"};
    }
    TerminalSession terminal(setup);
    if (!terminal.started()) {
        notBuilt = terminal.whyNotStarted();
        return false;
    }
    terminal.waitForOutput("Enter a max stack size: ");
    terminal.type(capacity + "\n");
    terminal.waitForOutput(prompt);
    terminal.setModes(session.modes);
    if (session.ending == Ending::outOfMemory && !terminal.limitAddressSpaceToWhatItHas()) {
        notBuilt = "this system does not show how much address space a process has";
        return false;
    }
    for (std::size_t typed = 0;; ++typed) {
        const Step& step = session.steps[typed % session.steps.size()];
        bool lastIsLarge = false;
        const std::size_t ended = expected.typed(step.keys, lastIsLarge);
        if (step.whileStopped) {
            terminal.typeWhileStopped(step.keys, echoOf(step.keys, session.modes));
        } else {
            terminal.type(step.keys);
        }
        const bool answered = terminal.waitUntil("the answer to " + shortened(step.keys), [&] {
            return terminal.screen().size() >= expected.screen().size() &&
                   terminal.outputFileHolds().size() >= expected.outputFile().size() &&
                   terminal.allKeysRead();
        });
        if (session.ending == Ending::readError && typed + 1 == session.steps.size()) {
            break;
        }
        if (!answered) {
            EXPECT_TRUE(ended > 0 && lastIsLarge)
                << "the program ended where no word took memory of its own";
            expected.outOfMemoryAtTheLastWord();
            break;
        }
        if (typed == mostStepsTyped) {
            ADD_FAILURE() << "memory had not run out after " << typed << " steps";
            break;
        }
    }
    const int status = terminal.waitForEnd();
    expected.endWith(session.ending == Ending::outOfMemory
                         ? "string-stack: out of memory\n"
                         : "string-stack: read error: Input/output error\n");
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 1)
        << "wait status " << status;
    EXPECT_PRED_FORMAT2(sameOutput, expected.screen(), terminal.screen()) << "the terminal";
    EXPECT_PRED_FORMAT2(sameOutput, expected.otherScreen(), terminal.otherScreen())
        << "the other terminal";
    EXPECT_PRED_FORMAT2(sameOutput, expected.errorWritten(), terminal.errorWritten())
        << "standard error's pipe or file";
    EXPECT_PRED_FORMAT2(sameOutput, expected.outputFile(), terminal.outputFileHolds())
        << "the output file";
    return true;
}

std::uint64_t fromTheEnvironment(const char* name, std::uint64_t otherwise) {
    const char* value = std::getenv(name);
    return value == nullptr ? otherwise : std::strtoull(value, nullptr, 10);
}

// STRING_STACK_SESSION_SEED=N runs session N alone, as a failure's trace tells;
// STRING_STACK_SESSIONS=M runs M sessions from there (from 0 without a number given), as many
// more rounds as a longer run can afford.
TEST(TerminalTest, GeneratedSessionsShowTheErrorMessageOnALineOfItsOwn) {
    SKIP_WITHOUT_PSEUDO_TERMINALS();
    const std::uint64_t first = fromTheEnvironment("STRING_STACK_SESSION_SEED", 0);
    const std::uint64_t count = fromTheEnvironment(
        "STRING_STACK_SESSIONS", std::getenv("STRING_STACK_SESSION_SEED") ? 1 : setUps);
    ASSERT_GT(count, 0U) << "STRING_STACK_SESSIONS must be a number of sessions";
    // The sessions not built, by why.
    std::map<std::string, std::vector<std::uint64_t>> notBuilt;
    for (std::uint64_t number = first; number < first + count; ++number) {
        const Session session = SessionMaker(number).make();
        SCOPED_TRACE(described(session));
        std::string why;
        if (session.ending == Ending::outOfMemory && whyMemoryCannotRunOut() != nullptr) {
            why = whyMemoryCannotRunOut();
        } else if (runSession(session, why)) {
            continue;
        }
        notBuilt[why].push_back(number);
    }
    if (!notBuilt.empty()) {
        std::string said;
        std::size_t sessions = 0;
        for (const auto& [why, numbers] : notBuilt) {
            sessions += numbers.size();
            said += "; " + std::to_string(numbers.size()) + " as " + why + " (session " +
                    std::to_string(numbers.front()) + " among them)";
        }
        GTEST_SKIP() << sessions << " of " << count << " sessions could not be built on this system"
                     << said;
    }
}

}  // namespace
