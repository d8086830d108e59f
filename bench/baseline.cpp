// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

// The same dialogue written the straightforward way, for comparison: standard streams tied
// together, every line ended with std::endl, every slot constructed up front. It stops at the
// end of input like string-stack, so both write the same bytes for valid input.
#include <iostream>
#include <string>
#include <utility>

namespace {

class StackArray {
  public:
    explicit StackArray(int _maxSize)
        : maxSize(_maxSize), pstack(new std::string[_maxSize]), currentSize(0) {
        std::cout << "Creating stack of max size = " << maxSize << std::endl;
    }
    ~StackArray() { delete[] pstack; }
    StackArray(const StackArray&) = delete;
    StackArray& operator=(const StackArray&) = delete;

    void push(std::string s) {
        if (currentSize == maxSize) {
            std::cout << "push(): Error: stack is full. Abort\n" << std::endl;
            return;
        }
        pstack[currentSize++] = std::move(s);
        if (currentSize == maxSize) {
            std::cout << "push(): Warning: stack is full.\n" << std::endl;
        }
    }
    std::string pop() {
        if (isEmpty()) {
            std::cout << "pop(): Stack is empty. Abort" << std::endl;
            return "";
        }
        return pstack[--currentSize];
    }
    bool isEmpty() const { return currentSize == 0; }

  private:
    int maxSize;
    std::string* pstack;
    int currentSize;
};

}  // namespace

int main() {
    std::cout << "Stack of Strings\n";
    int maxSize = 10;
    std::cout << "Enter a max stack size: ";
    if (!(std::cin >> maxSize) || maxSize < 0) {
        return 1;
    }
    StackArray myStack(maxSize);
    for (;;) {
        std::string s;
        std::cout << "Enter any string to push it,  or enter the character 'x' to pop (then hit "
                     "return):";
        if (!(std::cin >> s)) {
            return 0;
        }
        if (s == "x") {
            if (myStack.isEmpty()) {
                std::cout << "Sorry - stack is empty. Please push strings first" << std::endl;
            } else {
                std::cout << "Popped " << myStack.pop() << std::endl;
            }
        } else {
            myStack.push(s);
        }
    }
}
