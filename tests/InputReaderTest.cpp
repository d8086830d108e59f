// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CapturedOutput.h"
#include "InputReader.h"

namespace {

// Input from a pipe that already holds all its bytes and whose writing end is closed.
class PipedInput {
  public:
    // All bytes are written before anything reads them, so they must fit in the pipe's capacity: a
    // longer input would block here for good, with no reader to drain it.
    explicit PipedInput(const std::string& bytes) {
        int ends[2];
        if (pipe(ends) != 0 ||
            write(ends[1], bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
            ADD_FAILURE() << "cannot fill the pipe";
        }
        // With this end left open, a read past the last byte would wait instead of reporting the
        // end of input.
        close(ends[1]);
        fd = ends[0];
    }
    ~PipedInput() { close(fd); }
    // The object owns fd, and a copy's destructor would close the same descriptor a second time.
    PipedInput(const PipedInput&) = delete;
    PipedInput& operator=(const PipedInput&) = delete;
    int fd;
};

std::vector<std::string> readAllWords(const std::string& bytes, std::size_t blockSize) {
    CapturedOutput captured;
    PipedInput piped(bytes);
    InputReader reader(piped.fd, captured.output(), blockSize);
    std::vector<std::string> words;
    std::string_view word;
    while (reader.readWord(word)) {
        // A string_view owns no bytes, so the word is copied before the next readWord() call.
        words.emplace_back(word);
    }
    return words;
}

TEST(InputReaderTest, SplitsOnTheSixWhiteSpaceBytesOnly) {
    const char literal[] = "  one\ttwo\nthree\rfour\vfive\fsix \x01\x7f\x80\xff nul\0in\r\n";
    // The explicit length keeps the zero byte inside the literal, where a plain C string would
    // end, and leaves out the terminator.
    std::string bytes(literal, sizeof literal - 1);
    std::vector<std::string> expected = {"one",
                                         "two",
                                         "three",
                                         "four",
                                         "five",
                                         "six",
                                         "\x01\x7f\x80\xff",
                                         std::string("nul\0in", 6)};
    // Size 1 splits the input between every two bytes, while 64 has room for all 43 at once; the
    // words must not depend on where blocks end.
    for (std::size_t blockSize : {1, 2, 3, 7, 64}) {
        EXPECT_EQ(readAllWords(bytes, blockSize), expected) << "block size " << blockSize;
    }
}

TEST(InputReaderTest, WordEndsAtEndOfInput) {
    EXPECT_EQ(readAllWords("a bc", 1), (std::vector<std::string>{"a", "bc"}));
    // White space alone gives no word at all, rather than an empty one.
    EXPECT_EQ(readAllWords(" \n\t ", 2), std::vector<std::string>{});
    EXPECT_EQ(readAllWords("", 2), std::vector<std::string>{});
}

// Words within a block, across blocks and longer than the buffer's room of 8 bytes, each taken
// or only looked at in turn: takeWord() gives the word just read, never a long word that was
// left untaken before it.
TEST(InputReaderTest, TakeWordGivesTheWordJustRead) {
    const std::vector<std::string> words = {"ab",
                                            std::string(20, 'l'),
                                            "c",
                                            std::string(5, 'm'),
                                            std::string(30, 'n'),
                                            std::string(25, 'o'),
                                            "de"};
    std::string bytes;
    for (const std::string& word : words) {
        bytes += word + ' ';
    }
    for (bool takeEven : {true, false}) {
        CapturedOutput captured;
        PipedInput piped(bytes);
        InputReader reader(piped.fd, captured.output(), 2);
        std::string_view word;
        for (std::size_t i = 0; i < words.size(); ++i) {
            ASSERT_TRUE(reader.readWord(word)) << "word " << i;
            // With takeEven, the 20 l's are left untaken just before "c" is taken; without it, the
            // 30 n's are left just before the 25 o's are taken, one long word after another.
            if ((i % 2 == 0) == takeEven) {
                EXPECT_EQ(reader.takeWord(word), words[i]) << "word " << i << " taken";
            } else {
                EXPECT_EQ(word, words[i]) << "word " << i << " looked at";
            }
        }
        EXPECT_FALSE(reader.readWord(word));
    }
}

TEST(InputReaderTest, FlushesTiedOutputOnlyBeforeWaitingForInput) {
    CapturedOutput captured;
    PipedInput piped("a b\n");
    InputReader reader(piped.fd, captured.output());
    std::string_view word;
    captured.output().write("first prompt");
    ASSERT_TRUE(reader.readWord(word));
    EXPECT_EQ(captured.written(), "first prompt");
    captured.output().write(" second prompt");
    // "b" and the newline that ends it came with the first read, so no wait is needed and the
    // second prompt stays unflushed.
    ASSERT_TRUE(reader.readWord(word));
    EXPECT_EQ(captured.written(), "first prompt");
    captured.output().write(" third prompt");
    // Only the newline is left, so the reader must ask for more input, and both pending prompts
    // come out first.
    EXPECT_FALSE(reader.readWord(word));
    EXPECT_EQ(captured.written(), "first prompt second prompt third prompt");
}

TEST(InputReaderTest, SkipLineStopsAfterNewline) {
    CapturedOutput captured;
    PipedInput piped("rest of line\nnext");
    // In blocks of 4 the newline starts the fourth, "\nnex", so skipLine() has to cross blocks and
    // still leave "nex" for the next word.
    InputReader reader(piped.fd, captured.output(), 4);
    reader.skipLine();
    std::string_view word;
    ASSERT_TRUE(reader.readWord(word));
    EXPECT_EQ(word, "next");
    // No newline follows "next", so this call has to stop at the end of input.
    reader.skipLine();
    EXPECT_EQ(reader.peek(), InputReader::endOfInput);
}

TEST(InputReaderTest, ReadErrorIsThrown) {
    CapturedOutput captured;
    // No descriptor is -1, so the read fails, which must not pass for the end of input.
    InputReader reader(-1, captured.output());
    EXPECT_THROW(reader.peek(), std::system_error);
}

}  // namespace
