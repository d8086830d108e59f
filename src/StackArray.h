#pragma once

#include <string>

#include "OutputBuffer.h"

// A last-in-first-out stack of byte strings whose capacity is fixed at creation. It reports
// its own changes of state (created, just filled, push refused, pop refused) on the output it
// is given, which is standard output in the program.
class StackArray {
  public:
    // Reserves all maxSize slots at once, then writes the creation line. A slot's memory is
    // first touched when a push reaches it, so an unused capacity costs no memory.
    // Throws std::bad_alloc, writing nothing, when the slots cannot be reserved.
    StackArray(int _maxSize, OutputBuffer& _output);
    ~StackArray();
    StackArray(const StackArray&) = delete;
    StackArray& operator=(const StackArray&) = delete;

    void push(std::string s);
    // Returns a copy of the top string and removes it; on an empty stack, writes a message
    // and returns an empty string.
    std::string pop();
    bool isEmpty() const { return currentSize == 0; }
    // How many strings the stack holds.
    int getSize() const { return currentSize; }
    // Writes the strings the stack holds, top first, each followed by a newline.
    void printStack() const;

  private:
    int maxSize;
    std::string* pstack;
    int currentSize = 0;
    // Slots below this index hold a constructed string; those above are untouched memory.
    int constructedSize = 0;
    OutputBuffer& output;
};
