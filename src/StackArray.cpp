#include "StackArray.h"

#include <sys/mman.h>

#include <memory>
#include <new>

namespace {

std::size_t slotBytes(int maxSize) {
    return static_cast<std::size_t>(maxSize) * sizeof(std::string);
}

// The slots are reserved address space, not committed memory: the system backs a page only
// when a push first writes into it, so any capacity the address space can hold is created at
// once and an unused slot costs nothing.
std::string* reserveSlots(int maxSize) {
    if (maxSize == 0) {
        return nullptr;
    }
    void* slots = mmap(nullptr, slotBytes(maxSize), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (slots == MAP_FAILED) {
        throw std::bad_alloc();
    }
    return static_cast<std::string*>(slots);
}

}  // namespace

StackArray::StackArray(int _maxSize, OutputBuffer& _output)
    : maxSize(_maxSize), pstack(reserveSlots(_maxSize)), output(_output) {
    output.write("Creating stack of max size = ");
    output.writeDecimal(maxSize);
    output.write("\n");
}

StackArray::~StackArray() {
    std::destroy_n(pstack, constructedSize);
    if (pstack != nullptr) {
        munmap(pstack, slotBytes(maxSize));
    }
}

void StackArray::printStack() const {
    for (int slot = currentSize - 1; slot >= 0; --slot) {
        output.write(pstack[slot]);
        output.write("\n");
    }
}
