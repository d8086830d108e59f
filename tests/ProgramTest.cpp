// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "AddressSpace.h"
#include "ChildProcess.h"
#include "LoopPrompt.h"
#include "MemoryLimits.h"
#include "SameOutput.h"
#include "VariedBytes.h"

namespace {

const std::string fullWarning = "push(): Warning: stack is full.\n\n";
const std::string fullError = "push(): Error: stack is full. Abort\n\n";
const std::string emptyAnswer = "Sorry - stack is empty. Please push strings first\n";
const std::string badCapacity =
    "Sorry - the max stack size must be a whole number from 0 to 2147483647\n"
    "Enter a max stack size: ";

std::string created(const std::string& maxSize) {
    return "Creating stack of max size = " + maxSize + "\n";
}
std::string slotsRefused(const std::string& maxSize) {
    return "Sorry - not enough memory for a stack of max size = " + maxSize +
           "\nEnter a max stack size: ";
}
std::string popped(const std::string& word) {
    return "Popped " + word + "\n";
}
std::string prompts(int count) {
    std::string all;
    for (int i = 0; i < count; ++i) {
        all += prompt;
    }
    return all;
}

struct DialogueCase {
    const char* name;
    std::string input;
    std::string expectedOutput;
};

// Names each case in the test log; GoogleTest looks this function up by its name.
// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const DialogueCase& dialogueCase, std::ostream* stream) {
    *stream << dialogueCase.name;
}

class DialogueTest : public ::testing::TestWithParam<DialogueCase> {};

TEST_P(DialogueTest, ExactOutput) {
    RunResult result = runProgram(GetParam().input);
    EXPECT_PRED_FORMAT2(sameOutput, GetParam().expectedOutput, result.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Program, DialogueTest,
    ::testing::Values(
        DialogueCase{"WorkedExample", "2\nred\ngreen\nblue\nx\nx\nx\n",
                     banner + created("2") + prompt + prompt + fullWarning + prompt + fullError +
                         prompt + popped("green") + prompt + popped("red") + prompt + emptyAnswer +
                         prompt},
        DialogueCase{"SeveralWordsOnOneLine", "3\na b x\n",
                     banner + created("3") + prompts(3) + popped("b") + prompt},
        DialogueCase{"OnlyLoneLowerCaseXPops", "4\nX xx x1 x\n",
                     banner + created("4") + prompts(4) + popped("x1") + prompt},
        DialogueCase{"CapacityAndWordsShareALine", "3 a b\n", banner + created("3") + prompts(3)},
        DialogueCase{"WordRightAfterCapacity", "5x\n",
                     banner + created("5") + prompt + emptyAnswer + prompt},
        DialogueCase{"CapacityZeroRefusesEveryPush", "0\na x b\n",
                     banner + created("0") + prompt + fullError + prompt + emptyAnswer + prompt +
                         fullError + prompt},
        DialogueCase{"CapacityWithPlusSign", "+3\n", banner + created("3") + prompt},
        DialogueCase{"CapacityWithLeadingZeros", "007\n", banner + created("7") + prompt},
        DialogueCase{"NegativeZeroCapacity", "-0\n", banner + created("0") + prompt},
        DialogueCase{"WhiteSpaceAndManyZerosBeforeCapacity", " \n\t000000000000000000003x",
                     banner + created("3") + prompt + emptyAnswer + prompt},
        DialogueCase{"CapacityEndsAtTheDot", "3.5 x\n",
                     banner + created("3") + prompt + prompt + popped(".5") + prompt},
        DialogueCase{"CrLfInput", "2\r\nred\r\nx\r\n",
                     banner + created("2") + prompts(2) + popped("red") + prompt},
        DialogueCase{"AnyBytesButWhiteSpaceMakeAWord", std::string("1\n\xff\x80\0\x01 x\n", 9),
                     banner + created("1") + prompt + fullWarning + prompt +
                         popped(std::string("\xff\x80\0\x01", 4)) + prompt},
        DialogueCase{"NoInputAtAll", "", banner},
        DialogueCase{"InputEndsAfterTheCapacity", "4", banner + created("4") + prompt},
        DialogueCase{"InputEndsInsideAWord", "1 ab",
                     banner + created("1") + prompt + fullWarning + prompt},
        DialogueCase{"InputEndsAfterASign", "-", banner + badCapacity},
        DialogueCase{"NotANumberDiscardsTheLine", "abc 7\n2\nx\n",
                     banner + badCapacity + created("2") + prompt + emptyAnswer + prompt},
        DialogueCase{
            "BareSignsAreNotNumbers", "+\n-\n--5\n+-1\n1\n",
            banner + badCapacity + badCapacity + badCapacity + badCapacity + created("1") + prompt},
        // Two signs are refused whatever they would make of the number: a reading that took any
        // number of them, whether the last or all of them set the sign, would accept some.
        DialogueCase{
            "TwoSignsAreNotANumber", "++3\n--0\n-+2\n--3\n1\n",
            banner + badCapacity + badCapacity + badCapacity + badCapacity + created("1") + prompt},
        DialogueCase{"NegativeCapacity", "-1 2\n3\n", banner + badCapacity + created("3") + prompt},
        DialogueCase{"CapacityAboveLargest", "2147483648\n99999999999999999999999999999999\n1\n",
                     banner + badCapacity + badCapacity + created("1") + prompt},
        DialogueCase{"OneDigitPastLargestIsRefused", "21474836470\n19\n",
                     banner + badCapacity + created("19") + prompt},
        // Around 2^63 and 2^64, where a wider integer that went on counting while it could take
        // a digit would wrap to a small capacity: 2^63 and 2^64 to 0, the numbers after them to
        // 1, -2^64 to -0.
        DialogueCase{"CapacityAroundTwoToTheSixtyThreeIsRefused",
                     "9223372036854775807\n9223372036854775808\n9223372036854775809\n"
                     "+9223372036854775808\n-9223372036854775808\n"
                     "00000000000000000000009223372036854775808\n1\n",
                     banner + badCapacity + badCapacity + badCapacity + badCapacity + badCapacity +
                         badCapacity + created("1") + prompt},
        DialogueCase{"CapacityAroundTwoToTheSixtyFourIsRefused",
                     "18446744073709551615\n18446744073709551616\n18446744073709551617\n"
                     "+18446744073709551616\n-18446744073709551616\n"
                     "000000000000000000000018446744073709551616\n1\n",
                     banner + badCapacity + badCapacity + badCapacity + badCapacity + badCapacity +
                         badCapacity + created("1") + prompt},
        // Words too long to be stored inside a string object, so that every slot owns memory.
        DialogueCase{
            "FreedSlotsTakeNewWords",
            "2 first-long-enough-word second-long-enough-word x third-long-enough-word x x "
            "fourth-long-enough-word\n",
            banner + created("2") + prompts(2) + fullWarning + prompt +
                popped("second-long-enough-word") + prompt + fullWarning + prompt +
                popped("third-long-enough-word") + prompt + popped("first-long-enough-word") +
                prompt + prompt},
        // Every slot that holds a word when the input ends gives its memory back.
        DialogueCase{"EndsHoldingTwoLongWords",
                     "3 first-long-enough-word second-long-enough-word\n",
                     banner + created("3") + prompts(3)}),
    [](const ::testing::TestParamInfo<DialogueCase>& info) { return info.param.name; });

// Long words pushed, then popped, read from a file so that the reader's blocks fall at the same
// places in every run: around what the reader's buffer of four 64 KiB blocks holds of a word
// after "1 ", around the 1 MiB pieces a longer word is gathered in, over several pieces, and
// two long words one after the other, the shorter first and the longer first. A word that
// starts 40 bytes before the end of the buffer's last block, once the first word has filled
// the buffer, is scanned up to the end of the buffer's memory: a scan that read ahead further
// than the padding allows would read past it there, which the memory checker sees.
TEST(ProgramTest, LongWordsComeBackByteForByte) {
    const std::size_t bufferRoom = 4 * (std::size_t{64} << 10) - 2;
    const std::size_t piece = std::size_t{1} << 20;
    const struct {
        const char* name;
        std::vector<std::size_t> lengths;
    } cases[] = {
        {"a byte short of the buffer's room", {bufferRoom - 1}},
        {"the buffer's room", {bufferRoom}},
        {"a byte past the buffer's room", {bufferRoom + 1}},
        {"a word from 40 bytes before the buffer's end on", {bufferRoom - 41, 100}},
        {"a byte short of a piece", {piece - 1}},
        {"a piece", {piece}},
        {"a byte past a piece", {piece + 1}},
        {"several pieces", {3 * piece + 12345}},
        {"a longer word after a long one", {piece * 3 / 2, 3 * piece}},
        {"a shorter word after a long one", {3 * piece, piece * 3 / 2}},
    };
    for (const auto& words : cases) {
        SCOPED_TRACE(words.name);
        const std::string capacity = std::to_string(words.lengths.size());
        RunSetup setup;
        setup.inputKind = RunSetup::Input::file;
        setup.input = capacity;
        std::string expected = banner + created(capacity);
        std::vector<std::string> pushed;
        for (std::size_t length : words.lengths) {
            pushed.push_back(variedWord(length, static_cast<std::uint32_t>(pushed.size())));
            setup.input += " " + pushed.back();
            expected += prompt;
        }
        expected += fullWarning;
        for (auto word = pushed.rbegin(); word != pushed.rend(); ++word) {
            setup.input += " x";
            expected += prompt + popped(*word);
        }
        RunResult result = runProgram(setup);
        EXPECT_PRED_FORMAT2(sameOutput, expected + prompt, result.out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitStatus, 0);
    }
}

// Pairs of a distinct word and x, with the output they make.
struct PushPopRun {
    std::string input = "3\n";
    std::string output = banner + created("3");
    explicit PushPopRun(int pairs) {
        for (int i = 0; i < pairs; ++i) {
            std::string word = "w" + std::to_string(i);
            input += word + " x\n";
            output += prompt + prompt + popped(word);
        }
        output += prompt;
    }
};

TEST(ProgramTest, ManyWordsComeOutInOrder) {
    PushPopRun run(200000);
    RunResult result = runProgram(run.input);
    EXPECT_PRED_FORMAT2(sameOutput, run.output, result.out);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(ProgramTest, UnusedCapacityCostsNoMemory) {
    SKIP_UNDER_SANITIZERS();
    SKIP_UNDER_EMULATOR();
    // The largest capacity, whose slots take 64 GiB; where addresses have 32 bits, one whose
    // slots take a quarter of the address space.
    const std::string capacity = std::to_string(largeCapacity);
    LiveProgram program;
    EXPECT_PRED_FORMAT2(sameOutput, banner + created(capacity) + prompts(4) + popped("c") + prompt,
                        program.exchange(capacity + "\na b c x\n", popped("c") + prompt));
    // Constructing the slots would touch all of them.
    EXPECT_LT(program.statusKiB("VmHWM"), 8 * 1024);
    EXPECT_EQ(program.finish(), 0);
}

// Giving back slots that were never used must cost as little as reserving them: destroying
// every slot of the largest capacity, constructed or not, would read 64 GiB on the way out.
// Where addresses have 32 bits, those slots cannot be reserved and the capacity is refused.
// An emulator keeps its own account of every page of those 64 GiB, which takes it a second.
TEST(ProgramTest, LargestCapacityEndsAtOnce) {
    SKIP_UNDER_EMULATOR();
    const bool reservable = SIZE_MAX / sizeof(std::string) >= 2147483647;
    RunResult result = runProgram("2147483647 a b x\n");
    EXPECT_PRED_FORMAT2(
        sameOutput,
        banner + (reservable ? created("2147483647") + prompts(3) + popped("b") + prompt
                             : "Sorry - not enough memory for a stack of max "
                               "size = 2147483647\nEnter a max stack size: "),
        result.out);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_LT(result.cpuSeconds, 2.0);
}

// Capacities whose slots take more bytes than 32 bits count. With strings of 32 bytes, 2^27 and
// 2^28 slots, and one more, are where a count of bytes kept in 32 bits wraps to nothing or to
// one slot; the largest capacity takes 64 GiB. With strings of 24 bytes, 178956971 slots are
// 2^32 + 8 bytes, which a 32-bit std::size_t wraps to one page. Where the slots are reserved,
// pushes well past the first page come back in order. Where addresses have 32 bits the system
// may refuse slots of gigabytes, and must where std::size_t cannot count their bytes: the
// capacity is then refused and asked again.
TEST(ProgramTest, SlotBytesPastThirtyTwoBitsAreCountedInFull) {
    const int capacities[] = {134217727, 134217728, 134217729, 178956971,
                              268435455, 268435456, 268435457, 2147483647};
    const int words = 400;
    std::string pushesAndPops;
    std::string answers = prompts(words);
    for (int i = 1; i <= words; ++i) {
        pushesAndPops += " w" + std::to_string(i);
    }
    for (int i = words; i > 0; --i) {
        pushesAndPops += " x";
        answers += prompt + popped("w" + std::to_string(i));
    }
    const std::string afterCreation = answers + prompt + prompt + popped("2") + prompt;
    const std::string afterRefusal = created("2") + prompt + emptyAnswer + prompt;
    for (int capacity : capacities) {
#ifdef STRING_STACK_EMULATOR
        // As for LargestCapacityEndsAtOnce: an emulator takes a second over those 64 GiB.
        if (capacity == INT_MAX) {
            std::cout << "[ NOTE ] the largest capacity is left out under an emulator\n";
            continue;
        }
#endif
        const std::string maxSize = std::to_string(capacity);
        SCOPED_TRACE("capacity " + maxSize);
        const std::string reserved = created(maxSize) + afterCreation;
        const std::string refused = slotsRefused(maxSize) + afterRefusal;
        RunResult result = runProgram(maxSize + pushesAndPops + "\n2\nx\n");
        const bool mustBeRefused =
            SIZE_MAX / sizeof(std::string) < static_cast<std::size_t>(capacity);
        if (mustBeRefused || (sizeof(void*) < 8 && result.out == banner + refused)) {
            EXPECT_PRED_FORMAT2(sameOutput, banner + refused, result.out);
        } else {
            EXPECT_PRED_FORMAT2(sameOutput, banner + reserved, result.out);
        }
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitStatus, 0);
    }
}

bool startsWith(const std::string& text, const std::string& head) {
    return text.compare(0, head.size(), head) == 0;
}

// Words of one length, each of one letter, a line each.
std::string wordLines(std::size_t words, std::size_t length) {
    std::string lines;
    for (std::size_t i = 0; i < words; ++i) {
        lines += std::string(length, static_cast<char>('a' + i % 26)) + "\n";
    }
    return lines;
}

// Runs the program under every limit from the smallest that loads, a step at a time, until
// it gets through with status 0, when its output must be the expected one. Every run before must
// end with the out-of-memory answer, having written a beginning of the expected output, and never
// by a signal; each of those runs is handed to the check, with its setup. Where the stack's slots
// could not be reserved, the program says so and asks again, which takes the rest of the input: any
// end but a signal is right.
template <typename Check>
void sweepMemoryLimits(RunSetup setup, const std::string& expected, rlim_t step, Check check) {
    const std::string slotsRefused = banner + "Sorry - not enough memory for a stack";
    rlim_t smallest = 0;
    ASSERT_NO_FATAL_FAILURE(findSmallestLimitThatLoads(setup, smallest));
    for (rlim_t limit = smallest;; limit += step) {
        setup.addressSpaceLimit = limit;
        RunResult result = runProgram(setup);
        ASSERT_EQ(result.signal, 0) << "limit " << limit << ", standard error: " << result.err;
        if (startsWith(result.out, slotsRefused)) {
            continue;
        }
        if (result.exitStatus == 0) {
            EXPECT_EQ(result.err, "") << "limit " << limit;
            ASSERT_PRED_FORMAT2(sameOutput, expected, result.out) << "limit " << limit;
            return;
        }
        ASSERT_EQ(result.exitStatus, 1) << "limit " << limit << ", standard error: " << result.err;
        ASSERT_EQ(result.err, "string-stack: out of memory\n") << "limit " << limit;
        ASSERT_PRED_FORMAT2(sameOutput, expected.substr(0, result.out.size()), result.out)
            << "limit " << limit;
        check(setup, result);
    }
}

// A page at a time: the worked example, then a word long enough to be put together across
// input blocks, pushed and popped. Once with malloc as it is, and once with malloc serving
// every block from 4 KiB up from a mapping of its own, as it can be tuned to: there the C++
// runtime's reserve for exceptions, set aside before the program starts, and the program's
// probe for it are each had or refused at a limit of their own, and a probe no larger than
// the reserve would let the limits between them end the program by abort().
TEST(ProgramTest, EveryMemoryLimitGetsAnAnswer) {
    SKIP_UNDER_SANITIZERS();
    SKIP_UNDER_EMULATOR();
    const std::string longWord(200 << 10, 'w');
    RunSetup setup;
    setup.inputKind = RunSetup::Input::file;
    setup.input = "2\nred\ngreen\nblue\nx\nx\nx\n" + longWord + " a x x\n";
    const std::string expected = banner + created("2") + prompt + prompt + fullWarning + prompt +
                                 fullError + prompt + popped("green") + prompt + popped("red") +
                                 prompt + emptyAnswer + prompt + prompt + fullWarning + prompt +
                                 popped("a") + prompt + popped(longWord) + prompt;
    const struct {
        const char* name;
        const char* wrapper;
    } allocators[] = {
        {"malloc as it is", ""},
        {"malloc mapping from 4 KiB up", "env GLIBC_TUNABLES=glibc.malloc.mmap_threshold=4096"}};
    for (const auto& allocator : allocators) {
        SCOPED_TRACE(allocator.name);
        setup.wrapper = allocator.wrapper;
        sweepMemoryLimits(setup, expected, page, [](const RunSetup&, const RunResult&) {});
    }
}

// A word that reaches the end of the input is given from the reader's buffer, as one that white
// space ends there is, and so takes no more memory: under every address-space limit from the
// smallest that loads until the input with a final newline gets through, the input without it
// ends alike, both out of memory, both refused the slots or both through. Gathered in pieces,
// as a word too long for the buffer is, it would take a megabyte more. Once a word read in one
// block, once one that goes on into the next.
TEST(ProgramTest, WordThatEndsTheInputTakesNoMoreMemoryThanOneANewlineEnds) {
    SKIP_UNDER_SANITIZERS();
    SKIP_UNDER_EMULATOR();
    const std::string expected = banner + created("1") + prompt + fullWarning + prompt;
    for (const std::string& word : {std::string("abc"), std::string(100000, 'w')}) {
        SCOPED_TRACE("a word of " + std::to_string(word.size()) + " bytes");
        RunSetup newlineEnded;
        newlineEnded.inputKind = RunSetup::Input::file;
        newlineEnded.input = "1 " + word + "\n";
        RunSetup inputEnded = newlineEnded;
        inputEnded.input.pop_back();
        rlim_t smallest = 0;
        ASSERT_NO_FATAL_FAILURE(findSmallestLimitThatLoads(newlineEnded, smallest));
        for (rlim_t limit = smallest;; limit += 4 * page) {
            ASSERT_LT(limit - smallest, rlim_t{64} << 20)
                << "the input with a final newline never got through";
            newlineEnded.addressSpaceLimit = limit;
            inputEnded.addressSpaceLimit = limit;
            const RunResult withNewline = runProgram(newlineEnded);
            const RunResult result = runProgram(inputEnded);
            ASSERT_EQ(result.exitStatus, withNewline.exitStatus) << "limit " << limit;
            ASSERT_EQ(result.err, withNewline.err) << "limit " << limit;
            ASSERT_PRED_FORMAT2(sameOutput, withNewline.out, result.out) << "limit " << limit;
            if (withNewline.out == expected) {
                break;
            }
        }
    }
}

// Words of 20000 bytes, three to an input block, each stored: memory runs out at whichever
// word first needs more, and the prompts written since the block was read are still pending
// then. The prompts that come out tell which word that was; at some limits it must be one
// that lies wholly in the last block read. With standard output a file that the output so
// far fills but for its last byte, writing that output fails, and the write error is told.
TEST(ProgramTest, OutputPendingWhenMemoryRunsOutIsWrittenFirst) {
    SKIP_UNDER_SANITIZERS();
    SKIP_UNDER_EMULATOR();
    const std::size_t wordLength = 20000;
    const std::size_t words = 200;
    const std::string header = "1000\n";
    RunSetup setup;
    setup.inputKind = RunSetup::Input::file;
    setup.input = header + wordLines(words, wordLength);
    const std::string expected = banner + created("1000") + prompts(words + 1);
    const std::size_t blockSize = 1 << 16;
    bool pendingOutputWasWritten = false;
    sweepMemoryLimits(setup, expected, 4 * page, [&](RunSetup limited, const RunResult& result) {
        const std::size_t before = (banner + created("1000")).size();
        std::size_t promptsWritten = (std::max(result.out.size(), before) - before) / prompt.size();
        if (promptsWritten == 0) {
            return;
        }
        std::size_t lastWordStart = header.size() + (promptsWritten - 1) * (wordLength + 1);
        auto blocksRead =
            (static_cast<std::size_t>(result.inputOffset) + blockSize - 1) / blockSize;
        if (lastWordStart < (blocksRead - 1) * blockSize) {
            return;
        }
        pendingOutputWasWritten = true;
        limited.outputKind = RunSetup::Output::file;
        limited.fileSizeLimit = result.out.size() - 1;
        RunResult cut = runProgram(limited);
        EXPECT_EQ(cut.err, "string-stack: write error: File too large\n")
            << "limit " << limited.addressSpaceLimit;
        EXPECT_EQ(cut.exitStatus, 1);
        EXPECT_PRED_FORMAT2(sameOutput, result.out.substr(0, result.out.size() - 1), cut.out);
    });
    EXPECT_TRUE(pendingOutputWasWritten) << "no run showed the output pending at the failure";
}

// Resident memory while the program waits: before a long word, at its peak after pushing and
// popping it, and once a short word has taken its slot.
TEST(ProgramTest, LongWordIsHeldOnceAndGivenBack) {
    SKIP_UNDER_SANITIZERS();
    SKIP_UNDER_EMULATOR();
    const std::size_t mebibytes = 64;
    std::string word(mebibytes << 20, 'w');
    LiveProgram program;
    ASSERT_PRED_FORMAT2(sameOutput, banner + created("1") + prompt,
                        program.exchange("1\n", prompt));
    long before = program.statusKiB("VmRSS");
    ASSERT_PRED_FORMAT2(sameOutput, fullWarning + prompt + popped(word) + prompt,
                        program.exchange(word + "\nx\n", popped(word) + prompt));
    // One copy and a little: a pop that copied the word would hold it twice.
    EXPECT_LT(program.statusKiB("VmHWM"), static_cast<long>(mebibytes + 8) << 10);
    ASSERT_PRED_FORMAT2(sameOutput, fullWarning + prompt,
                        program.exchange("short\n", fullWarning + prompt));
    EXPECT_LT(program.statusKiB("VmRSS"), before + (4 << 10));
    EXPECT_EQ(program.finish(), 0);
}

TEST(ProgramTest, NonBlockingPipesAreWaitedFor) {
    struct {
        const char* name;
        bool input;
        int pairs;
    } cases[] = {{"input", true, 6000}, {"output", false, 20000}};
    for (const auto& nonBlocking : cases) {
        PushPopRun run(nonBlocking.pairs);
        RunSetup setup;
        setup.input = run.input;
        setup.nonBlockingInput = nonBlocking.input;
        setup.nonBlockingOutput = !nonBlocking.input;
        setup.feedSlowly = nonBlocking.input;
        setup.readSlowly = !nonBlocking.input;
        const auto begin = std::chrono::steady_clock::now();
        RunResult result = runProgram(setup);
        const std::chrono::duration<double> wallTime = std::chrono::steady_clock::now() - begin;
        EXPECT_PRED_FORMAT2(sameOutput, run.output, result.out)
            << "non-blocking " << nonBlocking.name;
        // The program sleeps while it waits: a wait that polled without blocking would spend
        // about the whole run on the processor.
        EXPECT_LT(result.cpuSeconds, wallTime.count() / 4)
            << "non-blocking " << nonBlocking.name << ", run of " << wallTime.count() << " s";
        EXPECT_EQ(result.err, "") << "non-blocking " << nonBlocking.name;
        EXPECT_EQ(result.exitStatus, 0) << "non-blocking " << nonBlocking.name;
    }
}

// The input pipe stays open between lines, as a user's or a script's would: each answer
// comes while the program waits for the next line, not once the input ends.
TEST(ProgramTest, OpenNonBlockingInputIsAnsweredLineByLine) {
    LiveProgram program(LiveProgram::Input::nonBlocking);
    EXPECT_PRED_FORMAT2(sameOutput, banner + created("1") + prompt,
                        program.exchange("1\n", created("1") + prompt));
    EXPECT_PRED_FORMAT2(sameOutput, fullWarning + prompt + popped("a") + prompt,
                        program.exchange("a x\n", popped("a") + prompt));
    EXPECT_EQ(program.finish(), 0);
}

// A word may come in reads shorter than a block, as from a user typing into a pipe or a script
// writing in pieces: each read's bytes are scanned on from where the bytes before them ended,
// however short they were. Each piece is sent once the program has read the one before.
TEST(ProgramTest, WordInThreeShortReadsIsOneWord) {
    LiveProgram program;
    EXPECT_PRED_FORMAT2(sameOutput, banner + created("2") + prompt,
                        program.exchange("2 ab", created("2") + prompt));
    program.send("cd");
    EXPECT_PRED_FORMAT2(
        sameOutput,
        prompt + fullWarning + prompt + popped("fg") + prompt + popped("abcde") + prompt,
        program.exchange("e fg\nx\nx\n", popped("abcde") + prompt));
    EXPECT_EQ(program.finish(), 0);
}

// Enough pairs for the output to fill many blocks.
const int bulkPairs = 3000;

TEST(ProgramTest, BulkOutputLeavesInBlocksThroughAnEnlargedPipe) {
    PushPopRun run(bulkPairs);
    RunSetup setup;
    setup.input = run.input;
    setup.inputKind = RunSetup::Input::file;
    RunResult result = runProgram(setup);
    EXPECT_PRED_FORMAT2(sameOutput, run.output, result.out);
    if (result.writeCalls < 0) {
        std::cout << "[ NOTE ] this system shows no count of write calls; not checked\n";
    } else {
        // A block at a time, and the banner before the input is read: no write takes more than
        // a block, and the output is not held back to go out at the end.
        const auto blocks = static_cast<long long>(run.output.size() >> 16);
        EXPECT_GE(result.writeCalls, blocks) << "for " << run.output.size() << " bytes of output";
        EXPECT_LE(result.writeCalls, blocks + 3)
            << "for " << run.output.size() << " bytes of output";
    }
    EXPECT_GE(result.outputPipeSize, 1 << 20);
}

// Every enlarged pipe counts against its user's pipe quota for as long as it is open, and a
// test harness may keep many programs waiting side by side. A program that has written only
// small output leaves its pipe at the size it was made with, however long it waits.
TEST(ProgramTest, SmallOutputLeavesTheWaitingProgramsPipeAlone) {
    LiveProgram program;
    const int size = program.outputPipeSizeAtStart();
    ASSERT_GT(size, 0);
    program.exchange("", banner);
    EXPECT_EQ(program.outputPipeSize(), size) << "waiting for the capacity";
    program.exchange("3 a b x\n", popped("b") + prompt);
    EXPECT_EQ(program.outputPipeSize(), size) << "waiting for a word";
    EXPECT_EQ(program.finish(), 0);
}

bool pipeCanBe(int size) {
    int ends[2];
    if (pipe(ends) != 0) {
        return false;
    }
    bool resized = fcntl(ends[1], F_SETPIPE_SZ, size) == size;
    close(ends[0]);
    close(ends[1]);
    return resized;
}

// strace may be installed where tracing is refused, as in many build sandboxes; then the
// program it starts never runs.
bool straceWorks() {
    RunSetup setup;
    setup.wrapper = "strace -e trace=none";
    return runProgram(setup).out == banner;
}

// The pipe is shared with the caller: it is made larger when the output is bulk and the pipe
// small, and otherwise left as it is. strace shows whether the program resized it, which tells
// even where this system allows no pipe larger than the program asks for.
TEST(ProgramTest, OutputPipeIsOnlyEverEnlarged) {
    const int enlarged = 1 << 20;
    const bool traced = straceWorks();
    const PushPopRun small(1);
    const PushPopRun bulk(bulkPairs);
    struct {
        int size;
        const PushPopRun& run;
        int sizeAfter;
    } cases[] = {{64 << 10, small, 64 << 10},
                 {64 << 10, bulk, enlarged},
                 {enlarged, bulk, enlarged},
                 {4 << 20, bulk, 4 << 20}};
    for (const auto& pipeCase : cases) {
        if (!pipeCanBe(pipeCase.size)) {
            std::cout << "[ NOTE ] this system allows no pipe of " << pipeCase.size << " bytes\n";
            continue;
        }
        const char* output = &pipeCase.run == &small ? "small output" : "bulk output";
        RunSetup setup;
        setup.input = pipeCase.run.input;
        setup.outputPipeSize = pipeCase.size;
        if (traced) {
            setup.wrapper = "strace -e trace=/^fcntl";
        }
        RunResult result = runProgram(setup);
        // Not the exit status: the leak checker of a sanitized build fails under strace.
        EXPECT_PRED_FORMAT2(sameOutput, pipeCase.run.output, result.out);
        EXPECT_EQ(result.outputPipeSize, pipeCase.sizeAfter)
            << output << ", pipe of " << pipeCase.size;
        if (traced) {
            EXPECT_EQ(result.err.find("F_SETPIPE_SZ") != std::string::npos,
                      pipeCase.sizeAfter != pipeCase.size)
                << output << ", pipe of " << pipeCase.size << ":\n"
                << result.err;
        }
    }
    if (!traced) {
        GTEST_SKIP() << "strace is not installed or cannot trace here: sizes checked only";
    }
}

// Output that fills the block exactly is not yet bulk: the block leaves whole, in one write,
// when the program next reads, and the pipe keeps its size. The word is as long as makes the
// prompt after its pop the block's last bytes, the banner having gone out before the input was
// read, all of it in one read.
TEST(ProgramTest, OutputOfExactlyOneBlockLeavesInOneWriteThroughThePipeAsItIs) {
    const std::size_t block = 1 << 16;
    const std::string beforeWord = created("1") + prompt + fullWarning + prompt + "Popped ";
    const std::string afterWord = "\n" + prompt;
    const std::string word(block - beforeWord.size() - afterWord.size(), 'a');
    RunSetup setup;
    setup.inputKind = RunSetup::Input::file;
    setup.input = "1 " + word + " x\n";
    const int pipeSize = 64 << 10;
    const bool sized = pipeCanBe(pipeSize);
    if (sized) {
        setup.outputPipeSize = pipeSize;
    } else {
        std::cout << "[ NOTE ] this system allows no pipe of " << pipeSize
                  << " bytes; its size not checked\n";
    }
    RunResult result = runProgram(setup);
    EXPECT_PRED_FORMAT2(sameOutput, banner + beforeWord + word + afterWord, result.out);
    EXPECT_EQ(result.exitStatus, 0);
    if (result.writeCalls < 0) {
        std::cout << "[ NOTE ] this system shows no count of write calls; not checked\n";
    } else {
        EXPECT_EQ(result.writeCalls, 2) << "the banner's, then the block's";
    }
    if (sized) {
        EXPECT_EQ(result.outputPipeSize, pipeSize);
    }
}

std::string manyWords() {
    std::string input = "5\n";
    for (int i = 0; i < 100000; ++i) {
        input += "word x\n";
    }
    return input;
}

const std::string outOfMemory = "string-stack: out of memory\n";

std::string writeError(const std::string& reason) {
    return "string-stack: write error: " + reason + "\n";
}
std::string readError(const std::string& reason) {
    return "string-stack: read error: " + reason + "\n";
}

// A run of the program and all it leaves: its output, its standard error and how it ended.
struct RunCase {
    const char* name;
    // Made when the case runs, so that the table holds none of the long inputs.
    RunSetup (*setup)();
    std::string out;
    std::string err;
    int exitStatus;  // -1 where a signal ends the program
    int signal = 0;
    // How far a file input was read, where that is checked.
    std::optional<long long> inputOffset{};
};

// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const RunCase& runCase, std::ostream* stream) {
    *stream << runCase.name;
}

RunSetup piped(const std::string& input) {
    RunSetup setup;
    setup.input = input;
    return setup;
}

RunSetup fromFile(const std::string& input) {
    RunSetup setup = piped(input);
    setup.inputKind = RunSetup::Input::file;
    return setup;
}

// Standard output refuses every write, with SIGPIPE ignored, and the input is a file of many
// words, which tells how far it was read.
RunSetup unwritable(RunSetup::Output kind) {
    RunSetup setup = fromFile(manyWords());
    setup.outputKind = kind;
    setup.ignoreSigpipe = true;
    return setup;
}

RunSetup unreadable(RunSetup::Input kind) {
    RunSetup setup;
    setup.inputKind = kind;
    return setup;
}

// Standard error refuses the message, with SIGPIPE ignored: the program ends at once all the
// same, with status 1 and its output as far as it got. One that tried the message again and
// again would be given up on at the helpers' patience, a thousand times its normal time.
RunSetup refusingTheMessage(RunSetup setup, RunSetup::Error kind) {
    setup.errorKind = kind;
    setup.ignoreSigpipe = true;
    return setup;
}

// After the banner, the input a directory.
RunSetup readErrorRefused(RunSetup::Error kind) {
    return refusingTheMessage(unreadable(RunSetup::Input::directory), kind);
}

// The output a file that may grow only to the banner and a few bytes more, so that the write
// after the capacity is read fails in the creation line, after those bytes.
constexpr std::size_t bytesPastTheBanner = 10;
RunSetup writeErrorRefused(RunSetup::Error kind) {
    RunSetup setup = piped("1 a x\n");
    setup.outputKind = RunSetup::Output::file;
    setup.fileSizeLimit = banner.size() + bytesPastTheBanner;
    return refusingTheMessage(setup, kind);
}
std::string outputUntilTheWriteError() {
    return (banner + created("1")).substr(0, banner.size() + bytesPastTheBanner);
}

// Input answered by refused capacities, as many as the output block holds the answers of, then
// a capacity that is granted; and the output, but for the creation line, that it is answered
// with.
struct RefusalsFillingTheBlock {
    static constexpr std::size_t block = 1 << 16;
    std::string input = "2147483647\n2147483647\n";
    std::string output = banner + slotsRefused("2147483647") + slotsRefused("2147483647");
    RefusalsFillingTheBlock() {
        const std::size_t badLines = (block - (output.size() - banner.size())) / badCapacity.size();
        for (std::size_t i = 0; i < badLines; ++i) {
            input += "a\n";
            output += badCapacity;
        }
        input += "5\n";
    }
    // What the block has room for after the answers, once the banner has gone out before the
    // input was read.
    std::size_t roomLeft() const { return block - (output.size() - banner.size()); }
};

class RunOutcomeTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunOutcomeTest, OutputErrorAndEnd) {
    const RunSetup setup = GetParam().setup();
    // Under the sanitizers and an emulator, memory figures are theirs.
    if (setup.addressSpaceLimit != RLIM_INFINITY) {
        SKIP_UNDER_SANITIZERS();
        SKIP_UNDER_EMULATOR();
    }
    // Beyond what a string holds on a 32-bit system, a word would take a run hours to read.
    if (static_cast<double>(setup.holeSize) > 1e10) {
        GTEST_SKIP() << "an input of " << setup.holeSize << " bytes is more than any run reads";
    }
    RunResult result = runProgram(setup);
    EXPECT_PRED_FORMAT2(sameOutput, GetParam().out, result.out);
    EXPECT_PRED_FORMAT2(sameOutput, GetParam().err, result.err);
    EXPECT_EQ(result.exitStatus, GetParam().exitStatus);
    EXPECT_EQ(result.signal, GetParam().signal);
    if (GetParam().inputOffset) {
        EXPECT_EQ(result.inputOffset, *GetParam().inputOffset) << "how far the input was read";
    }
    if (setup.fullErrorDrainedAfter.count() > 0) {
        // While standard error is full the program sleeps, rather than spinning.
        EXPECT_LT(result.cpuSeconds,
                  std::chrono::duration<double>(setup.fullErrorDrainedAfter).count() / 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Program, RunOutcomeTest,
    ::testing::Values(
        RunCase{"CapacityTooLargeForMemoryAsksAgain",
                [] {
                    RunSetup setup = piped("100000000 a\n2147483647\n2\nx\n");
                    setup.addressSpaceLimit = rlim_t{1} << 30;
                    return setup;
                },
                banner + slotsRefused("100000000") + slotsRefused("2147483647") + created("2") +
                    prompt + emptyAnswer + prompt,
                "", 0},
        RunCase{"OutOfMemoryForAWordEndsWithStatusOne",
                [] {
                    RunSetup setup = piped("2 a x\n" + std::string(200 << 20, 'w'));
                    setup.addressSpaceLimit = rlim_t{96} << 20;
                    return setup;
                },
                banner + created("2") + prompts(2) + popped("a") + prompt, outOfMemory, 1},
        // Forty words of 2 MiB and a byte, all stored. At their size they fit in an address
        // space a quarter larger than their bytes and the program's own; a string whose
        // capacity doubled as the word was read would take nearly twice their bytes.
        RunCase{"LongWordsAreStoredAtTheirSize",
                [] {
                    const std::size_t wordLength = (std::size_t{2} << 20) + 1;
                    RunSetup setup = piped("40\n" + wordLines(40, wordLength));
                    setup.addressSpaceLimit = 40 * wordLength * 5 / 4 + (rlim_t{24} << 20);
                    return setup;
                },
                banner + created("40") + prompts(40) + fullWarning + prompt, "", 0},
        // A word one byte longer than a string can hold, of zero bytes, read from a file with a
        // hole so that only the program needs the memory.
        RunCase{"WordLongerThanAStringCanHoldIsOutOfMemory",
                [] {
                    RunSetup setup = piped("1 ");
                    setup.inputKind = RunSetup::Input::file;
                    setup.holeSize = std::string().max_size() + 1;
                    setup.inputAfterHole = " x\n";
                    return setup;
                },
                banner + created("1") + prompt, outOfMemory, 1},
        // Some file systems report a failed write only when the file is closed.
        RunCase{"FailedCloseOfTheOutputIsAWriteError",
                [] {
                    RunSetup setup = piped("1 a x\n");
                    setup.faults = {"STRING_STACK_FAILED_CLOSE=1"};
                    return setup;
                },
                banner + created("1") + prompt + fullWarning + prompt + popped("a") + prompt,
                writeError("Input/output error"), 1},
        RunCase{"ClosedOutputPipeEndsBySigpipe",
                [] {
                    RunSetup setup = piped(manyWords());
                    setup.outputKind = RunSetup::Output::closedPipe;
                    return setup;
                },
                "", "", -1, SIGPIPE},
        // Standard error, like standard output, may be a non-blocking pipe behind a slow
        // reader: the message waits for room, all of it, and the program sleeps meanwhile.
        RunCase{"FullNonBlockingStandardErrorGetsTheWholeMessage",
                [] {
                    RunSetup setup = piped("1 a x\n");
                    setup.outputKind = RunSetup::Output::devFull;
                    setup.fullErrorDrainedAfter = std::chrono::milliseconds(500);
                    return setup;
                },
                "", writeError("No space left on device"), 1},
        // A descriptor may take part of the message, as a non-blocking terminal with little
        // room left does: the rest follows, once, so that the message arrives whole and in
        // order. A pipe takes a message of the program's size whole or not at all, so the part
        // is the faults build's short write.
        RunCase{"StandardErrorTakingPartOfTheMessageGetsTheRest",
                [] {
                    RunSetup setup = piped("1 a x\n");
                    setup.outputKind = RunSetup::Output::devFull;
                    // The first write is the banner's, which fails; the second is the message's.
                    setup.faults = {"STRING_STACK_SHORT_WRITE=2"};
                    return setup;
                },
                "", writeError("No space left on device"), 1},
        RunCase{"ReadErrorWithStandardErrorFullEndsAtOnce",
                [] { return readErrorRefused(RunSetup::Error::devFull); }, banner, "", 1},
        RunCase{"ReadErrorWithStandardErrorClosedEndsAtOnce",
                [] { return readErrorRefused(RunSetup::Error::closed); }, banner, "", 1},
        RunCase{"ReadErrorWithStandardErrorAPipeWithoutReaderEndsAtOnce",
                [] { return readErrorRefused(RunSetup::Error::closedPipe); }, banner, "", 1},
        RunCase{"WriteErrorWithStandardErrorFullEndsAtOnce",
                [] { return writeErrorRefused(RunSetup::Error::devFull); },
                outputUntilTheWriteError(), "", 1},
        RunCase{"WriteErrorWithStandardErrorClosedEndsAtOnce",
                [] { return writeErrorRefused(RunSetup::Error::closed); },
                outputUntilTheWriteError(), "", 1},
        RunCase{"WriteErrorWithStandardErrorAPipeWithoutReaderEndsAtOnce",
                [] { return writeErrorRefused(RunSetup::Error::closedPipe); },
                outputUntilTheWriteError(), "", 1},
        // Memory runs out while a failed write is reported, and the write is the creation
        // line's. That is no refusal of the slots, to be answered with another chance: the
        // program ends, out of memory, after delivering what it wrote before. Answers to
        // refused capacities fill the output block so that the creation line is the first to
        // overflow it.
        RunCase{"OutOfMemoryAtAFailedWriteOfTheCreationLineEndsTheProgram",
                [] {
                    const RefusalsFillingTheBlock refusals;
                    EXPECT_LT(refusals.roomLeft(), created("5").size())
                        << "the creation line does not overflow the block";
                    RunSetup setup = fromFile(refusals.input);
                    // Where rlim_t has 32 bits, 4 GiB is all of the address space.
                    setup.addressSpaceLimit = static_cast<rlim_t>(
                        std::min<unsigned long long>(4ULL << 30, RLIM_INFINITY));
                    // The first write is the banner's, before the input is read.
                    setup.faults = {"STRING_STACK_FAILED_WRITE=2",
                                    "STRING_STACK_FAILED_ALLOCATION_AFTER_WRITE=2"};
                    return setup;
                },
                RefusalsFillingTheBlock().output, outOfMemory, 1}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

// Input that cannot be read and output that cannot be written, which memcheck runs again.
INSTANTIATE_TEST_SUITE_P(
    UnreadableOrUnwritable, RunOutcomeTest,
    ::testing::Values(
        // Output that fails stops the program at once, before it reads any input.
        RunCase{"UnwritableOutputToAFullDeviceStopsWithoutReading",
                [] { return unwritable(RunSetup::Output::devFull); }, "",
                writeError("No space left on device"), 1, /*signal=*/0, /*inputOffset=*/0},
        RunCase{"UnwritableOutputToAClosedPipeStopsWithoutReading",
                [] { return unwritable(RunSetup::Output::closedPipe); }, "",
                writeError("Broken pipe"), 1, /*signal=*/0, /*inputOffset=*/0},
        RunCase{"UnreadableInputADirectoryIsAReadError",
                [] { return unreadable(RunSetup::Input::directory); }, banner,
                readError("Is a directory"), 1},
        RunCase{"UnreadableInputClosedIsAReadError",
                [] { return unreadable(RunSetup::Input::closed); }, banner,
                readError("Bad file descriptor"), 1}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

// A block half taken by one write before the next fails, with memory out as that is reported:
// the block's rest goes out then, not its first half again.
TEST(ProgramTest, FailedFlushKeepsOnlyTheUnwrittenRest) {
    PushPopRun run(5000);
    RunSetup setup;
    setup.inputKind = RunSetup::Input::file;
    setup.input = run.input;
    setup.faults = {"STRING_STACK_SHORT_WRITE=2", "STRING_STACK_FAILED_WRITE=3",
                    "STRING_STACK_FAILED_ALLOCATION_AFTER_WRITE=3"};
    RunResult result = runProgram(setup);
    EXPECT_GT(result.out.size(), banner.size() + (1 << 16) / 2);
    EXPECT_PRED_FORMAT2(sameOutput, run.output.substr(0, result.out.size()), result.out);
    EXPECT_EQ(result.err, "string-stack: out of memory\n");
    EXPECT_EQ(result.exitStatus, 1);
}

}  // namespace
