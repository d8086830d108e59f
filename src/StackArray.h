// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>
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

    // The dialogue calls push() and isEmpty(), and pop() only where the stack holds strings;
    // getSize(), printStack() and pop()'s message on an empty stack belong to the stack's own
    // interface, which its tests check.
    void push(std::string s);
    // Removes the top string and returns it; on an empty stack, writes a message and returns
    // an empty string.
    std::string pop();
    bool isEmpty() const { return currentSize == 0; }
    // How many strings the stack holds.
    int getSize() const { return currentSize; }
    // Writes the strings the stack holds, top first, each followed by a newline.
    void printStack() const;

  private:
    int maxSize;
    SlotReservation slots;
    std::string* pstack;
    int currentSize = 0;
    // Slots below this index hold a constructed string; those above are untouched memory.
    int constructedSize = 0;
    OutputBuffer& output;
};

// push() and pop() are defined here, in the header, so that the dialogue's loop, which calls
// one of them for nearly every word, has them inlined.

inline void StackArray::push(std::string s) {
    if (currentSize == maxSize) {
        output.write("push(): Error: stack is full. Abort\n\n");
        return;
    }
    std::string* slot = pstack + currentSize;
    // A slot above the top holds only the empty string that pop() moved its word out of; it
    // is destroyed and the word built in its place, as in a slot never used before.
    if (currentSize < constructedSize) {
        std::destroy_at(slot);
    } else {
        ++constructedSize;
    }
    ::new (static_cast<void*>(slot)) std::string(std::move(s));
    ++currentSize;
    if (currentSize == maxSize) {
        output.write("push(): Warning: stack is full.\n\n");
    }
}

inline std::string StackArray::pop() {
    if (isEmpty()) {
        output.write("pop(): Stack is empty. Abort\n");
        return {};
    }
    --currentSize;
    // Moved out, not copied: the slot is no longer part of the stack, and nothing reads it
    // before a push overwrites it, so a long word popped is not held twice.
    return std::move(pstack[currentSize]);
}
