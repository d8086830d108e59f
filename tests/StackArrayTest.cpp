// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "AddressSpace.h"
#include "CapturedOutput.h"
#include "ProcessStatus.h"
#include "StackArray.h"

namespace {

const std::string fullWarning = "push(): Warning: stack is full.\n\n";
const std::string fullError = "push(): Error: stack is full. Abort\n\n";
const std::string emptyMessage = "pop(): Stack is empty. Abort\n";

class StackArrayTest : public ::testing::Test {
  protected:
    CapturedOutput captured;
};

// One step of a stack's script: a push of word, or a pop that must return word, the size the
// stack has after it, and what the stack writes at that step.
struct Step {
    enum class Action { push, pop };
    Action action;
    std::string word;
    int sizeAfter;
    std::string output;
};

Step push(const std::string& word, int sizeAfter, const std::string& output = "") {
    return {Step::Action::push, word, sizeAfter, output};
}
Step pop(const std::string& word, int sizeAfter, const std::string& output = "") {
    return {Step::Action::pop, word, sizeAfter, output};
}

struct Script {
    const char* name;
    int maxSize;
    std::vector<Step> steps;
};

// Names each case in the test log; GoogleTest looks this function up by its name.
// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const Script& script, std::ostream* stream) {
    *stream << script.name;
}

class ScriptTest : public StackArrayTest, public ::testing::WithParamInterface<Script> {};

// After each step, besides its output and what a pop returned, the size it leaves: a push the
// stack writes its full error for keeps it, as does a pop of an empty stack.
TEST_P(ScriptTest, EveryStepWritesItsAnswer) {
    const Script& script = GetParam();
    StackArray stack(script.maxSize, captured.output());
    EXPECT_EQ(captured.take(),
              "Creating stack of max size = " + std::to_string(script.maxSize) + "\n");
    EXPECT_TRUE(stack.isEmpty());
    for (std::size_t i = 0; i < script.steps.size(); ++i) {
        const Step& step = script.steps[i];
        SCOPED_TRACE("step " + std::to_string(i + 1) +
                     (step.action == Step::Action::push ? ", push " : ", pop ") + step.word);
        if (step.action == Step::Action::push) {
            stack.push(step.word);
        } else {
            EXPECT_EQ(stack.pop(), step.word);
        }
        EXPECT_EQ(captured.take(), step.output);
        EXPECT_EQ(stack.getSize(), step.sizeAfter);
        EXPECT_EQ(stack.isEmpty(), step.sizeAfter == 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    StackArray, ScriptTest,
    ::testing::Values(
        Script{"CapacityZeroIsEmptyAndFullAtOnce",
               0,
               {push("a", 0, fullError), push("b", 0, fullError), pop("", 0, emptyMessage)}},
        Script{"CapacityOneWarnsOnFirstPushAndRefusesSecond",
               1,
               {push("only", 1, fullWarning), push("refused", 1, fullError), pop("only", 0)}},
        Script{"PopsInReverseOrderThenReportsEmpty",
               3,
               {push("a", 1), push("b", 2), push("c", 3, fullWarning), pop("c", 2), pop("b", 1),
                pop("a", 0), pop("", 0, emptyMessage)}},
        Script{"RefusedPushKeepsContents",
               2,
               {push("bottom", 1), push("top", 2, fullWarning), push("refused", 2, fullError),
                push("refused again", 2, fullError), pop("top", 1), pop("bottom", 0)}},
        Script{"FreedSlotIsReusedAndRefillingWarnsAgain",
               2,
               {push("a", 1), push("b", 2, fullWarning), pop("b", 1), push("c", 2, fullWarning),
                pop("c", 1), pop("a", 0)}}),
    [](const ::testing::TestParamInfo<Script>& info) { return info.param.name; });

TEST_F(StackArrayTest, StoresCopiesOfAnyBytes) {
    StackArray stack(4, captured.output());
    std::string word("nul\0and\xff", 8);
    stack.push(word);
    word[0] = 'N';
    stack.push("");
    std::string longWord(1 << 20, 'w');
    stack.push(longWord);
    EXPECT_EQ(stack.getSize(), 3);
    EXPECT_EQ(stack.pop(), longWord);
    EXPECT_EQ(stack.pop(), "");
    EXPECT_FALSE(stack.isEmpty());
    EXPECT_EQ(stack.pop(), std::string("nul\0and\xff", 8));
}

// The dialogue's answer to a pop, written from the top slot: in one piece where the texts and
// the word fit in the output's block together, piece by piece where they do not, and a word
// longer than the block handed to the descriptor past it.
TEST_F(StackArrayTest, PopAndWriteWritesTheTopBetweenTheTextsAndRemovesIt) {
    const std::string longWord(100, 'w');
    for (std::size_t blockSize : {64, 8, 3}) {
        SCOPED_TRACE("a block of " + std::to_string(blockSize) + " bytes");
        CapturedOutput small(blockSize);
        StackArray stack(3, small.output());
        stack.push("bottom");
        stack.push(longWord);
        stack.push("top");
        small.take();
        stack.popAndWrite("Popped ", "\n");
        stack.popAndWrite("Popped ", "\n");
        EXPECT_EQ(small.take(), "Popped top\nPopped " + longWord + "\n");
        EXPECT_EQ(stack.getSize(), 1);
        EXPECT_EQ(stack.pop(), "bottom");
    }
}

TEST_F(StackArrayTest, PrintStackWritesTopFirst) {
    StackArray stack(3, captured.output());
    stack.push("a");
    stack.push("b");
    captured.take();
    stack.printStack();
    EXPECT_EQ(captured.take(), "b\na\n");
}

// 100000000, or where the addresses are fewer, one whose slots take a quarter of them.
constexpr int reservableCapacity = largeCapacity < 100000000 ? largeCapacity : 100000000;

TEST_F(StackArrayTest, CreationLineShowsLargeCapacity) {
    StackArray stack(reservableCapacity, captured.output());
    EXPECT_EQ(captured.take(),
              "Creating stack of max size = " + std::to_string(reservableCapacity) + "\n");
    stack.push("a");
    EXPECT_EQ(stack.pop(), "a");
}

bool canMakeLargeStack(OutputBuffer& output) {
    try {
        StackArray stack(largeCapacity, output);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The largest capacity reserves 64 GiB of addresses: stacks that kept their reservation once
// destroyed would use up the address space after about two thousand.
TEST_F(StackArrayTest, DestroyedStackGivesItsReservationBack) {
#ifdef STRING_STACK_EMULATOR
    GTEST_SKIP() << "under an emulator, reserving the whole address space takes hours";
#endif
    if (!canMakeLargeStack(captured.output())) {
        GTEST_SKIP() << "this system cannot reserve the slots of even one large stack";
    }
    for (int made = 1; made < 3000; ++made) {
        ASSERT_TRUE(canMakeLargeStack(captured.output())) << "stack " << made + 1 << " refused";
    }
}

// The stack owns its slots before it writes the creation line, so a write that fails there
// gives them back.
TEST_F(StackArrayTest, SlotsAreGivenBackWhenTheCreationLineCannotBeWritten) {
    const int maxSize = 1 << 24;
    const long slotsKiB = static_cast<long>(maxSize * sizeof(std::string) >> 10);
    long before = statusKiB(getpid(), "VmSize");
    if (before < 0) {
        GTEST_SKIP() << "this system shows no address-space size in /proc/PID/status";
    }
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    OutputBuffer output(full, 1);
    EXPECT_THROW(StackArray(maxSize, output), std::system_error);
    const long after = statusKiB(getpid(), "VmSize");
    EXPECT_GE(after, 0) << "the address-space size could be read before, not after";
    EXPECT_LT(after, before + slotsKiB / 2);
    close(full);
}

}  // namespace
