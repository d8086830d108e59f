// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "OutputBuffer.h"

// The address space of a stack's slots, reserved at once for the whole capacity and given back
// when the reservation ends. A slot's memory is first touched when a push reaches it, so an
// unused capacity costs no memory.
class SlotReservation {
  public:
    // Throws std::bad_alloc when the system refuses the reservation.
    explicit SlotReservation(int _maxSize);
    ~SlotReservation();
    SlotReservation(SlotReservation&& other) noexcept
        : maxSize(other.maxSize), bytes(other.bytes), slots(std::exchange(other.slots, nullptr)) {}
    SlotReservation(const SlotReservation&) = delete;
    SlotReservation& operator=(const SlotReservation&) = delete;
    SlotReservation& operator=(SlotReservation&&) = delete;

    int getMaxSize() const { return maxSize; }
    std::string* getSlots() const { return slots; }

  private:
    int maxSize;
    std::size_t bytes;
    std::string* slots;
};

// A last-in-first-out stack of byte strings whose capacity is fixed at creation. It reports
// its own changes of state (created, just filled, push refused, pop refused) on the output it
// is given, which is standard output in the program.
class StackArray {
  public:
    // Reserves all maxSize slots at once, then writes the creation line.
    // Throws std::bad_alloc, writing nothing, when the slots cannot be reserved.
    StackArray(int _maxSize, OutputBuffer& _output);
    // Takes over slots already reserved, then writes the creation line. Should writing throw,
    // the slots are given back with the stack.
    StackArray(SlotReservation _slots, OutputBuffer& _output);
    ~StackArray();
    StackArray(const StackArray&) = delete;
    StackArray& operator=(const StackArray&) = delete;

    // The dialogue calls push(), isEmpty() and popAndWrite(), the last only where the stack
    // holds strings; pop(), getSize(), printStack() and pop()'s message on an empty stack
    // belong to the stack's own interface, which its tests check.
    //
    // Copies s into the top slot, where its string is built, only when the stack takes it: a
    // refused push builds nothing.
    void push(std::string_view s);
    // Moves s into the top slot: a long word handed over is held once.
    void push(std::string s);
    // A literal, which would convert to either string as well, is copied.
    void push(const char* s) { push(std::string_view(s)); }
    // Removes the top string and returns it; on an empty stack, writes a message and returns
    // an empty string.
    std::string pop();
    // Removes the top string, writing it between before and after as one piece of output
    // straight from its slot. The stack must hold a string.
    void popAndWrite(std::string_view before, std::string_view after);
    bool isEmpty() const { return currentSize == 0; }
    // How many strings the stack holds.
    int getSize() const { return currentSize; }
    // Writes the strings the stack holds, top first, each followed by a newline.
    void printStack() const;

  private:
    // Whether a push finds a free slot; where it does not, writes the error.
    bool acceptsPush();
    // Counts the string just built in the top slot, writing the warning when it fills the stack.
    void countPushed();

    int maxSize;
    SlotReservation slots;
    std::string* pstack;
    // Slots below currentSize hold a constructed string; those above are memory that holds
    // none, as a pop destroys the string it takes from its slot.
    int currentSize = 0;
    OutputBuffer& output;
};

// push(), pop() and popAndWrite() are defined here, in the header, so that the dialogue's loop,
// which calls one of them for nearly every word, has them inlined. Clang 19 leaves the two that
// the loop calls for short words out of line unless told, which cost 40 instructions a word
// there; a compiler that does not know the attribute ignores it.

inline bool StackArray::acceptsPush() {
    if (currentSize == maxSize) {
        output.write("push(): Error: stack is full. Abort\n\n");
        return false;
    }
    return true;
}

inline void StackArray::countPushed() {
    ++currentSize;
    if (currentSize == maxSize) {
        output.write("push(): Warning: stack is full.\n\n");
    }
}

[[gnu::always_inline]] inline void StackArray::push(std::string_view s) {
    if (acceptsPush()) {
        ::new (static_cast<void*>(pstack + currentSize)) std::string(s);
        countPushed();
    }
}

inline void StackArray::push(std::string s) {
    if (acceptsPush()) {
        ::new (static_cast<void*>(pstack + currentSize)) std::string(std::move(s));
        countPushed();
    }
}

inline std::string StackArray::pop() {
    if (isEmpty()) {
        output.write("pop(): Stack is empty. Abort\n");
        return {};
    }
    --currentSize;
    // Moved out, not copied, and the slot's string destroyed at once: a long word popped is
    // not held twice, nor kept after it.
    std::string top = std::move(pstack[currentSize]);
    std::destroy_at(pstack + currentSize);
    return top;
}

[[gnu::always_inline]] inline void StackArray::popAndWrite(std::string_view before,
                                                           std::string_view after) {
    std::string* top = pstack + currentSize - 1;
    output.write(before, *top, after);
    std::destroy_at(top);
    --currentSize;
}
