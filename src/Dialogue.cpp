// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#include "Dialogue.h"

#include <climits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "StackArray.h"

namespace {

constexpr std::string_view loopPrompt =
    "Enter any string to push it,  or enter the character 'x' to pop (then hit return):";

// The one word that pops instead of being pushed.
constexpr std::string_view popWord = "x";

enum class CapacityStatus { valid, invalid, endOfInput };

struct Capacity {
    CapacityStatus status;
    int maxSize;
};

bool isDigit(int byte) {
    return byte >= '0' && byte <= '9';
}

// A decimal integer with an optional sign, ending before the first byte that cannot continue
// it. Digits beyond the largest capacity are consumed but cannot overflow the value.
Capacity readCapacity(InputReader& input) {
    if (!input.skipWhiteSpace()) {
        return {CapacityStatus::endOfInput, 0};
    }
    bool negative = false;
    if (input.peek() == '+' || input.peek() == '-') {
        negative = input.peek() == '-';
        input.skip();
    }
    bool anyDigit = false;
    long long value = 0;
    for (int byte = input.peek(); isDigit(byte); byte = input.peek()) {
        anyDigit = true;
        if (value <= INT_MAX) {
            value = value * 10 + (byte - '0');
        }
        input.skip();
    }
    if (!anyDigit || value > INT_MAX || (negative && value != 0)) {
        return {CapacityStatus::invalid, 0};
    }
    return {CapacityStatus::valid, static_cast<int>(value)};
}

// Empty where the system refuses the slots. Only the reservation is answered so: running out
// of memory anywhere else, even while the creation line is written, ends the program.
std::optional<SlotReservation> trySlots(int maxSize) {
    try {
        return std::optional<SlotReservation>(std::in_place, maxSize);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// Asks until a stack could be made; empty when the input ends first.
std::optional<StackArray> createStack(InputReader& input, OutputBuffer& output) {
    for (;;) {
        output.write("Enter a max stack size: ");
        Capacity capacity = readCapacity(input);
        if (capacity.status == CapacityStatus::endOfInput) {
            return std::nullopt;
        }
        if (capacity.status == CapacityStatus::valid) {
            std::optional<SlotReservation> slots = trySlots(capacity.maxSize);
            if (slots) {
                return std::optional<StackArray>(std::in_place, std::move(*slots), output);
            }
            output.write("Sorry - not enough memory for a stack of max size = ");
            output.writeDecimal(capacity.maxSize);
            output.write("\n");
        } else {
            output.write(
                "Sorry - the max stack size must be a whole number from 0 to 2147483647\n");
        }
        input.skipLine();
    }
}

void popAndShow(StackArray& myStack, OutputBuffer& output) {
    if (myStack.isEmpty()) {
        output.write("Sorry - stack is empty. Please push strings first\n");
        return;
    }
    myStack.popAndWrite("Popped ", "\n");
}

void pushOrPopEachWord(StackArray& myStack, InputReader& input, OutputBuffer& output) {
    for (;;) {
        std::string_view s;
        output.write(loopPrompt);
        if (!input.readWord(s)) {
            return;
        }
        if (s == popWord) {
            popAndShow(myStack, output);
        } else if (input.gaveGatheredWord()) {
            myStack.push(input.takeWord(s));
        } else {
            // Copied from the reader's buffer into its slot, and only if the stack takes it.
            myStack.push(s);
        }
    }
}

}  // namespace

void runDialogue(InputReader& input, OutputBuffer& output) {
    output.write("Stack of Strings\n");
    std::optional<StackArray> myStack = createStack(input, output);
    if (myStack) {
        pushOrPopEachWord(*myStack, input, output);
    }
    // The shell's prompt should not start on the line of the program's last prompt.
    if (output.isTerminal()) {
        output.write("\n");
    }
    output.flush();
}
