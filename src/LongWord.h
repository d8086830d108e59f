#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A word too long for the reader's buffer, gathered while it is read in pieces of memory of
// its own and then put together in one string of exactly its size. Each piece is given back to
// the system as soon as it is copied, so that resident memory holds the word about once even
// then, and the string carries no spare capacity into the stack. Address space holds it twice
// for that moment, as the string is reserved while the pieces are still mapped: an
// address-space limit must leave room for twice a long word.
class LongWord {
  public:
    LongWord() = default;
    ~LongWord();
    LongWord(const LongWord&) = delete;
    LongWord& operator=(const LongWord&) = delete;

    // Throws std::bad_alloc when memory runs out, or when the word would grow longer than a
    // string can be.
    void append(const char* bytes, std::size_t count);
    // The whole word, leaving this empty. Throws std::bad_alloc when memory runs out.
    std::string take();

  private:
    void addPiece();

    std::vector<char*> pieces;
    std::size_t size = 0;
};
