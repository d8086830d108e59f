#include "StackArray.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace {

std::allocator<std::string> slotAllocator;

// Filling a large stack would otherwise fault its slots in one small page at a time. Only
// whole pages inside the array are advised, so nothing outside it changes; where the system
// declines, the slots simply stay on small pages.
void preferHugePages(std::string* slots, std::size_t count) {
    const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t bytes = count * sizeof(std::string);
    const std::size_t intoPage = reinterpret_cast<std::uintptr_t>(slots) % pageSize;
    const std::size_t skipped = intoPage == 0 ? 0 : pageSize - intoPage;
    if (bytes > skipped + pageSize) {
        char* firstWholePage = reinterpret_cast<char*>(slots) + skipped;
        madvise(firstWholePage, (bytes - skipped) / pageSize * pageSize, MADV_HUGEPAGE);
    }
}

}  // namespace

StackArray::StackArray(int _maxSize, OutputBuffer& _output)
    : maxSize(_maxSize),
      pstack(slotAllocator.allocate(static_cast<std::size_t>(_maxSize))),
      output(_output) {
    preferHugePages(pstack, static_cast<std::size_t>(maxSize));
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
