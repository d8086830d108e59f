// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#include "StackArray.h"

#include <sys/mman.h>

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace {

// Where std::size_t has 32 bits, a large capacity's slots span more bytes than it can count:
// the product would wrap to a small mapping that the pushes overrun.
std::size_t slotBytes(int maxSize) {
    if (static_cast<std::size_t>(maxSize) > SIZE_MAX / sizeof(std::string)) {
        throw std::bad_alloc();
    }
    return static_cast<std::size_t>(maxSize) * sizeof(std::string);
}

// The slots are reserved address space, not committed memory: the system backs a page only
// when a push first writes into it, so any capacity the address space can hold is created at
// once and an unused slot costs nothing.
std::string* reserveSlots(std::size_t bytes) {
    if (bytes == 0) {
        return nullptr;
    }
    void* slots = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (slots == MAP_FAILED) {
        throw std::bad_alloc();
    }
    return static_cast<std::string*>(slots);
}

}  // namespace

SlotReservation::SlotReservation(int _maxSize)
    : maxSize(_maxSize), bytes(slotBytes(_maxSize)), slots(reserveSlots(bytes)) {}

SlotReservation::~SlotReservation() {
    if (slots != nullptr) {
        munmap(slots, bytes);
    }
}

StackArray::StackArray(int _maxSize, OutputBuffer& _output)
    : StackArray(SlotReservation(_maxSize), _output) {}

StackArray::StackArray(SlotReservation _slots, OutputBuffer& _output)
    : maxSize(_slots.getMaxSize()),
      slots(std::move(_slots)),
      pstack(slots.getSlots()),
      output(_output) {
    output.write("Creating stack of max size = ");
    output.writeDecimal(maxSize);
    output.write("\n");
}

StackArray::~StackArray() {
    std::destroy_n(pstack, currentSize);
}

void StackArray::printStack() const {
    for (int slot = currentSize - 1; slot >= 0; --slot) {
        output.write(pstack[slot]);
        output.write("\n");
    }
}
