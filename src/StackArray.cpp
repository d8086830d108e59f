#include "StackArray.h"

#include <memory>
#include <new>
#include <utility>

namespace {

std::allocator<std::string> slotAllocator;

}  // namespace

StackArray::StackArray(int _maxSize, OutputBuffer& _output)
    : maxSize(_maxSize),
      pstack(slotAllocator.allocate(static_cast<std::size_t>(_maxSize))),
      output(_output) {
    output.write("Creating stack of max size = ");
    output.writeDecimal(maxSize);
    output.write("\n");
}

StackArray::~StackArray() {
    std::destroy_n(pstack, constructedSize);
    slotAllocator.deallocate(pstack, static_cast<std::size_t>(maxSize));
}

void StackArray::push(std::string s) {
    if (currentSize == maxSize) {
        output.write("push(): Error: stack is full. Abort\n\n");
        return;
    }
    if (currentSize < constructedSize) {
        pstack[currentSize] = std::move(s);
    } else {
        ::new (static_cast<void*>(pstack + currentSize)) std::string(std::move(s));
        ++constructedSize;
    }
    ++currentSize;
    if (currentSize == maxSize) {
        output.write("push(): Warning: stack is full.\n\n");
    }
}

std::string StackArray::pop() {
    if (isEmpty()) {
        output.write("pop(): Stack is empty. Abort\n");
        return {};
    }
    --currentSize;
    return pstack[currentSize];
}

void StackArray::printStack() const {
    for (int slot = currentSize - 1; slot >= 0; --slot) {
        output.write(pstack[slot]);
        output.write("\n");
    }
}
