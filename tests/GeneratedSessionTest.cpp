// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

// Terminal sessions generated from a seed, each ending with an error message, and checked
// against what the terminals, the pipe and the files must show, worked out from the keys typed,
// the terminal's echo rules and the dialogue's output alone.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "LoopPrompt.h"
#include "SameOutput.h"
#include "TerminalSession.h"

namespace {

using Input = SessionSetup::Input;
using Output = SessionSetup::Output;
using ErrorTo = SessionSetup::Error;
using Process = SessionSetup::Process;

// The suite's sessions, enough for every choice below to come up at least once
// (GeneratedSessionsCoverEveryChoice checks it), and for each of the faults that these
// sessions are made to find to fail one of them.
constexpr std::uint64_t suitesSessions = 100;

// A generator of its own (splitmix64), so that a seed makes the same session wherever the
// suite is built.
class Choices {
  public:
    explicit Choices(std::uint64_t seed) : state(seed) {}
    // One of count, each as likely.
    std::size_t oneOf(std::size_t count) { return static_cast<std::size_t>(next() % count); }
    bool either() { return oneOf(2) == 0; }

  private:
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    }
    std::uint64_t state;
};

// The choices, each with the words that describe it.
template <typename Value>
struct Named {
    Value value;
    const char* name;
};

const Named<tcflag_t> echoes[] = {{ECHO, "echo"}, {0, "-echo"}, {ECHONL, "-echo echonl"}};
const Named<tcflag_t> canonicalModes[] = {{ICANON, "icanon"}, {0, "-icanon"}};
const Named<Output> outputs[] = {
    {Output::terminal, "the terminal"}, {Output::devTty, "/dev/tty"}, {Output::file, "a file"}};
const Named<ErrorTo> errors[] = {{ErrorTo::terminal, "the terminal"},
                                 {ErrorTo::anotherTerminal, "another terminal"},
                                 {ErrorTo::pipe, "a pipe"},
                                 {ErrorTo::file, "a file"}};
const Named<Input> inputs[] = {{Input::terminal, "the terminal"}, {Input::devTty, "/dev/tty"}};
const Named<Process> processes[] = {{Process::leader, "its session's leader"},
                                    {Process::job, "a job under a session leader"}};

enum class Ending { outOfMemory, readError };
const Named<Ending> endings[] = {{Ending::outOfMemory, "memory running out"},
                                 {Ending::readError, "a read error"}};

// How a step's last word ends; left open, it goes on in the next step. Outside canonical mode
// nothing hands a line over: the program reads what is typed as it comes, and a space alone
// ends the word.
enum class WordEnd { enter, afterASpace, inTheWord };
const Named<WordEnd> wordEnds[] = {
    {WordEnd::enter, "Enter"},
    {WordEnd::afterASpace, "a space, and Ctrl-D in canonical mode"},
    {WordEnd::inTheWord, "left open, handed over by Ctrl-D in canonical mode"}};

template <typename Value, std::size_t count>
const Named<Value>& pick(Choices& choices, const Named<Value> (&options)[count]) {
    return options[choices.oneOf(count)];
}

// A choice as its dimension and its name.
template <typename Value>
std::string choiceName(const char* dimension, const Named<Value>& option) {
    return std::string(dimension) + ": " + option.name;
}

// What a step's keys may hold, each taken or not.
const char* const typedAtOnce = "keys: typed";
const char* const typedWhileStopped = "keys: typed while stopped";
const char* const aLineBefore = "keys: a line before them";
const char* const emptyLinesAlone = "keys: empty lines alone";
const char* const emptyLinesBefore = "keys: empty lines before the word";
const char* const wordsBefore = "keys: words before it on its line";
const char* const wordInPieces = "keys: the word in pieces, each handed over by Ctrl-D";

// Keys typed at once, or while the program is stopped, so that it finds them all waiting, as
// after a paste.
struct Step {
    std::string keys;
    bool whileStopped = false;
};

// A word large enough to take memory of its own, short enough for a line of the terminal's
// and, outside canonical mode, for one read of what is typed at once.
std::size_t largeWordSize(bool canonical) {
    return canonical ? 3000 : 1500;
}

std::string shortWord(Choices& choices) {
    // No x, which pops rather than being pushed.
    static const char letters[] = "abcdefghijklmnopqrstuvwyz";
    std::string word(1 + choices.oneOf(5), ' ');
    for (char& letter : word) {
        letter = letters[choices.oneOf(sizeof letters - 1)];
    }
    return word;
}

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

struct Session {
    std::uint64_t seed = 0;
    SessionSetup setup;
    tcflag_t modes = 0;
    Ending ending = Ending::outOfMemory;
    // Out of memory, typed again and again until memory runs out.
    std::vector<Step> steps;
    // The choices made, for the description and for the coverage: the set-up's first.
    std::vector<std::string> choices;

    bool canonical() const { return (modes & ICANON) != 0; }
};

class SessionMaker {
  public:
    explicit SessionMaker(std::uint64_t seed) : choices(seed) { session.seed = seed; }

    Session make() {
        session.setup.output = choose("standard output", outputs);
        session.setup.error = choose("standard error", errors);
        session.setup.input = choose("standard input", inputs);
        session.setup.process = choose("the program", processes);
        // ECHOCTL as the terminal starts.
        session.modes = choose("stty", echoes) | choose("stty", canonicalModes) | ECHOCTL;
        session.ending = choose("ending with", endings);
        const std::size_t steps = 2 + choices.oneOf(3);
        for (std::size_t i = 0; i < steps; ++i) {
            session.steps.push_back(makeStep(i == 0, i + 1 == steps));
        }
        return session;
    }

  private:
    template <typename Value, std::size_t count>
    Value choose(const char* dimension, const Named<Value> (&options)[count]) {
        const Named<Value>& chosen = pick(choices, options);
        session.choices.push_back(choiceName(dimension, chosen));
        return chosen.value;
    }

    // Takes what is chosen one time in count.
    bool take(const char* what, std::size_t count) {
        const bool taken = choices.oneOf(count) == 0;
        if (taken) {
            session.choices.emplace_back(what);
        }
        return taken;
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
        // Read and answered first, so that the rest was waiting when the answer was delivered.
        if (step.whileStopped && !goesOn && take(aLineBefore, 2)) {
            step.keys = shortWord(choices) + "\n";
        }
        if (!goesOn && !(first && outOfMemory) && take(emptyLinesAlone, 5)) {
            step.keys += emptyLines();
        } else {
            if (!goesOn && take(emptyLinesBefore, 3)) {
                step.keys += emptyLines();
            }
            if (!goesOn && take(wordsBefore, 3)) {
                step.keys += shortWord(choices) + " ";
                if (choices.either()) {
                    step.keys += shortWord(choices) + " ";
                }
            }
            const std::string word = lastWord(canonical);
            step.keys += canonical && take(wordInPieces, 2) ? inPieces(word) : word;
            const Named<WordEnd>* end = nullptr;
            do {
                end = &pick(choices, wordEnds);
            } while (end->value == WordEnd::inTheWord && (goesOn || (last && outOfMemory)));
            session.choices.push_back(choiceName("the last word ending", *end));
            step.keys += endKeys(end->value, canonical);
        }
        // Typed at once, the answer to a word could come before the terminal has echoed what
        // follows it.
        step.whileStopped =
            step.whileStopped || answersBeforeTheLastRead(step.keys, canonical, goesOn);
        session.choices.emplace_back(step.whileStopped ? typedWhileStopped : typedAtOnce);
        return step;
    }

    std::string emptyLines() { return std::string(1 + choices.oneOf(2), '\n'); }

    // The word that the step ends, or the rest of the one that the last step left open.
    std::string lastWord(bool canonical) {
        if (wordOpen) {
            wordOpen = false;
            return shortWord(choices);
        }
        return session.ending == Ending::outOfMemory ? std::string(largeWordSize(canonical), 'w')
                                                     : shortWord(choices) + shortWord(choices);
    }

    std::string inPieces(const std::string& word) {
        // None empty, which would end the input.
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

    Choices choices;
    Session session;
    // Whether the last step left its word open.
    bool wordOpen = false;
};

Session makeSession(std::uint64_t seed) {
    return SessionMaker(seed).make();
}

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

// The set-up's choices, the first seven, and the keys.
constexpr std::size_t setUpChoices = 7;

std::string described(const Session& session) {
    std::string text = "seed " + std::to_string(session.seed) +
                       " (STRING_STACK_SESSION_SEED=" + std::to_string(session.seed) +
                       " runs it alone):";
    for (std::size_t i = 0; i < setUpChoices; ++i) {
        text += " " + session.choices[i] + ";";
    }
    text += session.ending == Ending::outOfMemory ? " keys, typed again until memory runs out:"
                                                  : " keys:";
    for (const Step& step : session.steps) {
        text += std::string(step.whileStopped ? " while stopped \"" : " \"") +
                shortened(step.keys) + "\"";
    }
    return text;
}

// What a terminal echoes of the keys that these sessions type: letters, spaces, newlines and,
// in canonical mode only, the end-of-file character Ctrl-D. In canonical mode ECHO echoes
// every byte but Ctrl-D, which hands the line over unseen, and ECHONL alone echoes the
// newlines; a newline echoed ends the line. Outside canonical mode ECHONL echoes nothing, and
// ECHO shows a newline as any other control character: as ^J where ECHOCTL is set.
std::string echoOf(const std::string& keys, tcflag_t modes) {
    const bool canonical = (modes & ICANON) != 0;
    const bool echoAll = (modes & ECHO) != 0;
    std::string shown;
    for (char key : keys) {
        if (key == '\x04') {
            continue;
        }
        if (key != '\n') {
            shown += echoAll ? std::string(1, key) : "";
        } else if (canonical) {
            shown += echoAll || (modes & ECHONL) != 0 ? "\r\n" : "";
        } else if (echoAll) {
            shown += (modes & ECHOCTL) != 0 ? "^J" : "\r\n";
        }
    }
    return shown;
}

// The bytes the program reads of keys: all but the Ctrl-D that, in canonical mode, hands a
// line over.
std::string readOf(const std::string& keys, bool canonical) {
    std::string bytes;
    for (char key : keys) {
        if (!canonical || key != '\x04') {
            bytes += key;
        }
    }
    return bytes;
}

// How many reads take the keys typed at once: in canonical mode one for each line or piece
// that Enter or Ctrl-D hands over; outside it one, as the program has read everything typed
// before, and the keys come whole.
std::size_t readsOf(const std::string& keys, bool canonical) {
    if (!canonical) {
        return 1;
    }
    std::size_t reads = 0;
    for (char key : keys) {
        reads += key == '\n' || key == '\x04' ? 1 : 0;
    }
    return reads;
}

// A byte after which a line is open: a terminal's line is ended by a newline alone.
void endTheLine(std::string& screen) {
    if (!screen.empty() && screen.back() != '\n') {
        screen += "\r\n";
    }
}

// What each place must show, from the keys and the dialogue's output: the program pushes every
// word it reads and writes a prompt before the next; and the terminal shows the echo of keys
// before anything that the program writes after reading them.
class Expected {
  public:
    explicit Expected(const Session& _session) : session(_session) {
        output(banner);
        echo("100000\n", ICANON | ECHO);
        output("Creating stack of max size = 100000\n" + prompt);
    }

    // Returns how many words the step's keys end, and whether the last of them is large.
    std::size_t typed(const Step& step, bool& lastIsLarge) {
        echo(step.keys, session.modes);
        std::size_t ended = 0;
        for (char byte : readOf(step.keys, session.canonical())) {
            if (byte != ' ' && byte != '\n') {
                ++wordLength;
            } else if (wordLength > 0) {
                ++ended;
                // Longer than a string holds without memory of its own.
                lastIsLarge = wordLength > 15;
                wordLength = 0;
                output(prompt);
            }
        }
        return ended;
    }

    // Memory ran out on the last word the last step ended, which got no prompt.
    void outOfMemoryAtTheLastWord() {
        std::string& shown = outputOnTheTerminal() ? screen : outputFile;
        shown.resize(shown.size() - prompt.size());
    }

    // The message where standard error goes, starting a line on a terminal, and the line of
    // the terminal that shows the output ended.
    void endWith(const std::string& message) {
        if (outputOnTheTerminal()) {
            endTheLine(screen);
        }
        switch (session.setup.error) {
            case ErrorTo::terminal:
                endTheLine(screen);
                screen += onATerminal(message);
                break;
            case ErrorTo::anotherTerminal:
                endTheLine(otherScreen);
                otherScreen += onATerminal(message);
                break;
            case ErrorTo::pipe:
            case ErrorTo::file:
                errorWritten = message;
                break;
        }
    }

    bool outputOnTheTerminal() const { return session.setup.output != Output::file; }

    std::string screen;
    std::string otherScreen;
    std::string outputFile;
    std::string errorWritten;

  private:
    void echo(const std::string& keys, tcflag_t modes) { screen += echoOf(keys, modes); }
    void output(const std::string& bytes) {
        if (outputOnTheTerminal()) {
            screen += onATerminal(bytes);
        } else {
            outputFile += bytes;
        }
    }

    const Session& session;
    std::size_t wordLength = 0;
};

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
// had to, until the program ends. Returns false where it could not be built, having said why.
bool runSession(const Session& session, std::string& notBuilt) {
    Expected expected(session);
    SessionSetup setup = session.setup;
    if (session.ending == Ending::readError) {
        std::size_t reads = 1;
        for (const Step& step : session.steps) {
            reads += readsOf(step.keys, session.canonical());
        }
        setup.faults = {"STRING_STACK_FAILED_READ=" + std::to_string(reads + 1)};
    }
    if (session.ending == Ending::outOfMemory) {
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
    terminal.type("100000\n");
    terminal.waitForOutput(prompt);
    terminal.setModes(session.modes);
    if (session.ending == Ending::outOfMemory && !terminal.limitAddressSpaceToWhatItHas()) {
        notBuilt = "this system does not show how much address space a process has";
        return false;
    }
    for (std::size_t typed = 0;; ++typed) {
        const Step& step = session.steps[typed % session.steps.size()];
        bool lastIsLarge = false;
        const std::size_t ended = expected.typed(step, lastIsLarge);
        if (step.whileStopped) {
            terminal.typeWhileStopped(step.keys, echoOf(step.keys, session.modes));
        } else {
            terminal.type(step.keys);
        }
        const bool answered = terminal.waitUntil("the answer to " + shortened(step.keys), [&] {
            return terminal.screen().size() >= expected.screen.size() &&
                   terminal.outputFileHolds().size() >= expected.outputFile.size() &&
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
    EXPECT_PRED_FORMAT2(sameOutput, expected.screen, terminal.screen()) << "the terminal";
    EXPECT_PRED_FORMAT2(sameOutput, expected.otherScreen, terminal.otherScreen())
        << "the other terminal";
    EXPECT_PRED_FORMAT2(sameOutput, expected.errorWritten, terminal.errorWritten())
        << "standard error's pipe or file";
    EXPECT_PRED_FORMAT2(sameOutput, expected.outputFile, terminal.outputFileHolds())
        << "the output file";
    return true;
}

std::uint64_t fromTheEnvironment(const char* name, std::uint64_t otherwise) {
    const char* value = std::getenv(name);
    return value == nullptr ? otherwise : std::strtoull(value, nullptr, 10);
}

// Each session is made from its seed alone. STRING_STACK_SESSION_SEED=N runs session N alone,
// as a failure's trace tells; STRING_STACK_SESSIONS=M runs M sessions from there (from 1
// without a seed given), as many more as a longer run can afford.
TEST(TerminalTest, GeneratedSessionsShowTheErrorMessageOnALineOfItsOwn) {
    SKIP_WITHOUT_PSEUDO_TERMINALS();
    const std::uint64_t first = fromTheEnvironment("STRING_STACK_SESSION_SEED", 1);
    const std::uint64_t count = fromTheEnvironment(
        "STRING_STACK_SESSIONS", std::getenv("STRING_STACK_SESSION_SEED") ? 1 : suitesSessions);
    ASSERT_GT(count, 0U) << "STRING_STACK_SESSIONS must be a number of sessions";
    // The seeds of the sessions not built, by why.
    std::map<std::string, std::vector<std::uint64_t>> notBuilt;
    for (std::uint64_t seed = first; seed < first + count; ++seed) {
        const Session session = makeSession(seed);
        SCOPED_TRACE(described(session));
        std::string why;
        if (session.ending == Ending::outOfMemory && whyMemoryCannotRunOut() != nullptr) {
            why = whyMemoryCannotRunOut();
        } else if (runSession(session, why)) {
            continue;
        }
        notBuilt[why].push_back(seed);
    }
    if (!notBuilt.empty()) {
        std::string said;
        std::size_t sessions = 0;
        for (const auto& [why, seeds] : notBuilt) {
            sessions += seeds.size();
            said += "; " + std::to_string(seeds.size()) + " as " + why + " (seed " +
                    std::to_string(seeds.front()) + " among them)";
        }
        GTEST_SKIP() << sessions << " of " << count << " sessions could not be built on this system"
                     << said;
    }
}

// Every choice that a session is made of comes up in the suite's sessions.
TEST(TerminalTest, GeneratedSessionsCoverEveryChoice) {
    std::vector<std::string> made;
    for (std::uint64_t seed = 1; seed <= suitesSessions; ++seed) {
        const Session session = makeSession(seed);
        made.insert(made.end(), session.choices.begin(), session.choices.end());
    }
    std::vector<std::string> everyChoice = {typedAtOnce,     typedWhileStopped, aLineBefore,
                                            emptyLinesAlone, emptyLinesBefore,  wordsBefore,
                                            wordInPieces};
    auto add = [&everyChoice](const char* dimension, const auto& options) {
        for (const auto& option : options) {
            everyChoice.push_back(choiceName(dimension, option));
        }
    };
    add("standard output", outputs);
    add("standard error", errors);
    add("standard input", inputs);
    add("the program", processes);
    add("stty", echoes);
    add("stty", canonicalModes);
    add("ending with", endings);
    add("the last word ending", wordEnds);
    for (const std::string& choice : everyChoice) {
        EXPECT_NE(std::find(made.begin(), made.end(), choice), made.end())
            << "no session chooses " << choice;
    }
}

}  // namespace
