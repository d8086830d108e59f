#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "ChildProcess.h"

namespace {

const std::string start = "Stack of Strings\nEnter a max stack size: ";
const std::string prompt =
    "Enter any string to push it,  or enter the character 'x' to pop (then hit return):";
const std::string fullWarning = "push(): Warning: stack is full.\n\n";
const std::string fullError = "push(): Error: stack is full. Abort\n\n";
const std::string emptyAnswer = "Sorry - stack is empty. Please push strings first\n";
const std::string badCapacity =
    "Sorry - the max stack size must be a whole number from 0 to 2147483647\n"
    "Enter a max stack size: ";

std::string created(const std::string& maxSize) {
    return "Creating stack of max size = " + maxSize + "\n";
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
    EXPECT_EQ(result.out, GetParam().expectedOutput);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Program, DialogueTest,
    ::testing::Values(
        DialogueCase{"WorkedExample", "2\nred\ngreen\nblue\nx\nx\nx\n",
                     start + created("2") + prompt + prompt + fullWarning + prompt + fullError +
                         prompt + popped("green") + prompt + popped("red") + prompt + emptyAnswer +
                         prompt},
        DialogueCase{"SeveralWordsOnOneLine", "3\na b x\n",
                     start + created("3") + prompts(3) + popped("b") + prompt},
        DialogueCase{"OnlyLoneLowerCaseXPops", "4\nX xx x1 x\n",
                     start + created("4") + prompts(4) + popped("x1") + prompt},
        DialogueCase{"CapacityAndWordsShareALine", "3 a b\n", start + created("3") + prompts(3)},
        DialogueCase{"WordRightAfterCapacity", "5x\n",
                     start + created("5") + prompt + emptyAnswer + prompt},
        DialogueCase{"CapacityZeroRefusesEveryPush", "0\na x b\n",
                     start + created("0") + prompt + fullError + prompt + emptyAnswer + prompt +
                         fullError + prompt},
        DialogueCase{"CapacityWithPlusSign", "+3\n", start + created("3") + prompt},
        DialogueCase{"CapacityWithLeadingZeros", "007\n", start + created("7") + prompt},
        DialogueCase{"NegativeZeroCapacity", "-0\n", start + created("0") + prompt},
        DialogueCase{"WhiteSpaceAndManyZerosBeforeCapacity", " \n\t000000000000000000003x",
                     start + created("3") + prompt + emptyAnswer + prompt},
        DialogueCase{"CapacityEndsAtTheDot", "3.5 x\n",
                     start + created("3") + prompt + prompt + popped(".5") + prompt},
        DialogueCase{"CrLfInput", "2\r\nred\r\nx\r\n",
                     start + created("2") + prompts(2) + popped("red") + prompt},
        DialogueCase{"AnyBytesButWhiteSpaceMakeAWord", std::string("1\n\xff\x80\0\x01 x\n", 9),
                     start + created("1") + prompt + fullWarning + prompt +
                         popped(std::string("\xff\x80\0\x01", 4)) + prompt},
        DialogueCase{"NoInputAtAll", "", start},
        DialogueCase{"InputEndsAfterTheCapacity", "4", start + created("4") + prompt},
        DialogueCase{"InputEndsInsideAWord", "1 ab",
                     start + created("1") + prompt + fullWarning + prompt},
        DialogueCase{"InputEndsAfterASign", "-", start + badCapacity},
        DialogueCase{"NotANumberDiscardsTheLine", "abc 7\n2\nx\n",
                     start + badCapacity + created("2") + prompt + emptyAnswer + prompt},
        DialogueCase{
            "BareSignsAreNotNumbers", "+\n-\n--5\n+-1\n1\n",
            start + badCapacity + badCapacity + badCapacity + badCapacity + created("1") + prompt},
        DialogueCase{"NegativeCapacity", "-1 2\n3\n", start + badCapacity + created("3") + prompt},
        DialogueCase{"CapacityAboveLargest", "2147483648\n99999999999999999999999999999999\n1\n",
                     start + badCapacity + badCapacity + created("1") + prompt}),
    [](const ::testing::TestParamInfo<DialogueCase>& info) { return info.param.name; });

TEST(ProgramTest, MegabyteWordRoundTrips) {
    std::string word(3 << 20, 'w');
    RunResult result = runProgram("1 " + word + " x");
    EXPECT_EQ(result.out,
              start + created("1") + prompt + fullWarning + prompt + popped(word) + prompt);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(ProgramTest, ManyWordsComeOutInOrder) {
    std::string input = "3\n";
    std::string expected = start + created("3");
    for (int i = 0; i < 200000; ++i) {
        std::string word = "w" + std::to_string(i);
        input += word + " x\n";
        expected += prompt + prompt + popped(word);
    }
    RunResult result = runProgram(input);
    EXPECT_TRUE(result.out == expected + prompt) << "output differs";
    EXPECT_EQ(result.exitStatus, 0);
}

#ifdef STRING_STACK_SANITIZED
#define SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "memory figures are the sanitizers' here"
#else
#define SKIP_UNDER_SANITIZERS()
#endif

TEST(ProgramTest, UnusedCapacityCostsNoMemory) {
    SKIP_UNDER_SANITIZERS();
    RunResult result = runProgram("100000000\na b c x\n");
    EXPECT_EQ(result.out, start + created("100000000") + prompts(4) + popped("c") + prompt);
    // Constructing the slots would touch 3.2 GB.
    EXPECT_LT(result.maxResidentKiB, 32 * 1024);
}

const rlim_t memoryLimit = rlim_t{96} << 20;

TEST(ProgramTest, CapacityTooLargeForMemoryAsksAgain) {
    SKIP_UNDER_SANITIZERS();
    RunSetup setup;
    setup.input = "100000000 a\n2147483647\n2\nx\n";
    setup.addressSpaceLimit = memoryLimit;
    RunResult result = runProgram(setup);
    EXPECT_EQ(result.out, start +
                              "Sorry - not enough memory for a stack of max size = 100000000\n"
                              "Enter a max stack size: "
                              "Sorry - not enough memory for a stack of max size = 2147483647\n"
                              "Enter a max stack size: " +
                              created("2") + prompt + emptyAnswer + prompt);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(ProgramTest, OutOfMemoryForAWordEndsWithStatusOne) {
    SKIP_UNDER_SANITIZERS();
    RunSetup setup;
    setup.input = "2 a x\n" + std::string(200 << 20, 'w');
    setup.addressSpaceLimit = memoryLimit;
    RunResult result = runProgram(setup);
    EXPECT_EQ(result.out, start + created("2") + prompts(2) + popped("a") + prompt);
    EXPECT_EQ(result.err, "string-stack: out of memory\n");
    EXPECT_EQ(result.exitStatus, 1);
}

std::string manyWords() {
    std::string input = "5\n";
    for (int i = 0; i < 100000; ++i) {
        input += "word x\n";
    }
    return input;
}

TEST(ProgramTest, UnwritableOutputStopsAtOnceWithoutReading) {
    struct {
        RunSetup::Output kind;
        const char* reason;
    } cases[] = {{RunSetup::Output::devFull, "No space left on device"},
                 {RunSetup::Output::closedPipe, "Broken pipe"}};
    for (const auto& unwritable : cases) {
        RunSetup setup;
        setup.input = manyWords();
        setup.inputKind = RunSetup::Input::file;
        setup.outputKind = unwritable.kind;
        setup.ignoreSigpipe = true;
        RunResult result = runProgram(setup);
        EXPECT_EQ(result.err,
                  std::string("string-stack: write error: ") + unwritable.reason + "\n");
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.inputOffset, 0) << "input was read after the output failed";
    }
}

TEST(ProgramTest, ClosedOutputPipeEndsBySigpipe) {
    RunSetup setup;
    setup.input = manyWords();
    setup.outputKind = RunSetup::Output::closedPipe;
    RunResult result = runProgram(setup);
    EXPECT_EQ(result.signal, SIGPIPE);
}

TEST(ProgramTest, UnreadableInputIsAReadError) {
    struct {
        RunSetup::Input kind;
        const char* reason;
    } cases[] = {{RunSetup::Input::directory, "Is a directory"},
                 {RunSetup::Input::closed, "Bad file descriptor"}};
    for (const auto& unreadable : cases) {
        RunSetup setup;
        setup.inputKind = unreadable.kind;
        RunResult result = runProgram(setup);
        EXPECT_EQ(result.out, start);
        EXPECT_EQ(result.err, std::string("string-stack: read error: ") + unreadable.reason + "\n");
        EXPECT_EQ(result.exitStatus, 1);
    }
}

}  // namespace
