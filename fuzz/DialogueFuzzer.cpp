// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

// Feeds arbitrary bytes to the dialogue, through the same reader and output buffer the program
// uses, and checks every byte it writes against a small model of the dialogue written
// independently here. The first two bytes choose the reader's and the output buffer's block
// sizes, so that words, numbers and messages cross block boundaries anywhere; the next four
// choose the lengths of the reads, taken in turn, so that the reader meets short reads
// anywhere, as from a pipe or a terminal. The rest is the input.
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Dialogue.h"
#include "InputReader.h"
#include "OutputBuffer.h"

namespace {

const std::string loopPrompt =
    "Enter any string to push it,  or enter the character 'x' to pop (then hit return):";

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

class DialogueModel {
  public:
    explicit DialogueModel(std::string_view _input) : input(_input) {}

    // The expected output.
    std::string run() {
        out = "Stack of Strings\n";
        std::optional<long long> capacity;
        while (!capacity) {
            out += "Enter a max stack size: ";
            skipSpaces();
            if (at == input.size()) {
                return out;
            }
            capacity = parseCapacity();
            if (!capacity) {
                out += "Sorry - the max stack size must be a whole number from 0 to 2147483647\n";
                while (at < input.size() && input[at++] != '\n') {
                }
            }
        }
        out += "Creating stack of max size = " + std::to_string(*capacity) + "\n";
        handleWords(static_cast<std::size_t>(*capacity));
        return out;
    }

  private:
    void skipSpaces() {
        while (at < input.size() && isSpace(input[at])) {
            ++at;
        }
    }

    std::optional<long long> parseCapacity() {
        bool negative = input[at] == '-';
        if (input[at] == '+' || input[at] == '-') {
            ++at;
        }
        std::string digits;
        while (at < input.size() && isDigit(input[at])) {
            digits += input[at++];
        }
        std::size_t firstSignificant = digits.find_first_not_of('0');
        std::string significant =
            firstSignificant == std::string::npos ? "" : digits.substr(firstSignificant);
        if (digits.empty() || (negative && !significant.empty()) || significant.size() > 10 ||
            (significant.size() == 10 && significant > "2147483647")) {
            return std::nullopt;
        }
        return significant.empty() ? 0 : std::stoll(significant);
    }

    void handleWords(std::size_t capacity) {
        std::vector<std::string> stack;
        for (;;) {
            out += loopPrompt;
            skipSpaces();
            if (at == input.size()) {
                return;
            }
            std::size_t start = at;
            while (at < input.size() && !isSpace(input[at])) {
                ++at;
            }
            std::string word(input.substr(start, at - start));
            if (word != "x") {
                push(stack, capacity, word);
            } else if (stack.empty()) {
                out += "Sorry - stack is empty. Please push strings first\n";
            } else {
                out += "Popped " + stack.back() + "\n";
                stack.pop_back();
            }
        }
    }

    void push(std::vector<std::string>& stack, std::size_t capacity, const std::string& word) {
        if (stack.size() == capacity) {
            out += "push(): Error: stack is full. Abort\n\n";
            return;
        }
        stack.push_back(word);
        if (stack.size() == capacity) {
            out += "push(): Warning: stack is full.\n\n";
        }
    }

    std::string_view input;
    std::size_t at = 0;
    std::string out;
};

std::string fileContents(int fd) {
    std::string bytes(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
    if (pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        std::abort();
    }
    return bytes;
}

void refill(int fd, std::string_view bytes) {
    if (ftruncate(fd, 0) != 0 ||
        pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) ||
        lseek(fd, 0, SEEK_SET) != 0) {
        std::abort();
    }
}

std::size_t blockSize(std::uint8_t choice, std::size_t defaultSize) {
    return choice == 0 ? defaultSize : choice;
}

constexpr std::size_t headerSize = 6;
using ReadLengths = std::array<std::size_t, 4>;

// A length of 0 stands for a whole block; none is longer.
ReadLengths readLengths(const std::uint8_t* choices, std::size_t block) {
    ReadLengths lengths{};
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        lengths[i] = choices[i] == 0 ? block : std::min<std::size_t>(choices[i], block);
    }
    return lengths;
}

// Sends one packet; false where the reader has gone, as when the dialogue ends before the input.
// A send waits whenever the reader is behind by a socket buffer's worth, which one-byte packets
// fill after a few hundred bytes, and a signal ends that wait with EINTR, nothing sent: the
// fuzzer's alarm has a handler installed without SA_RESTART, and a signal sent to the process
// may be taken by this thread. Giving up there cut the input short, and the dialogue's
// faithful answer to the shorter input was reported as a difference from the model. The packet
// is sent again; any failure other than the reader's going is this thread's, and says so.
bool sendPacket(int fd, std::string_view packet) {
    for (;;) {
        if (send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) >= 0) {
            return true;
        }
        if (errno == EPIPE || errno == ECONNRESET) {
            return false;
        }
        if (errno != EINTR) {
            std::perror("the feeding thread could not send the input");
            std::abort();
        }
    }
}

// Sends the input as packets of the given lengths in turn, then ends it.
void feed(int fd, std::string_view input, ReadLengths lengths) {
    for (std::size_t i = 0; !input.empty(); ++i) {
        std::size_t length = std::min(input.size(), lengths[i % lengths.size()]);
        if (!sendPacket(fd, input.substr(0, length))) {
            break;
        }
        input.remove_prefix(length);
    }
    close(fd);
}

// The input through a socket of packets, fed by a thread of its own: a read takes one packet,
// so it returns exactly as many bytes as were chosen for it.
class PacketInput {
  public:
    PacketInput(std::string_view input, ReadLengths lengths) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
            std::abort();
        }
        readEnd = ends[0];
        feeder = std::thread(feed, ends[1], input, lengths);
    }
    ~PacketInput() {
        close(readEnd);
        feeder.join();
    }
    PacketInput(const PacketInput&) = delete;
    PacketInput& operator=(const PacketInput&) = delete;

    int fd() const { return readEnd; }

  private:
    int readEnd = -1;
    std::thread feeder;
};

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < headerSize) {
        return 0;
    }
    std::string_view input(reinterpret_cast<const char*>(data) + headerSize, size - headerSize);
    const std::string expected = DialogueModel(input).run();
    static const int outputFile = memfd_create("fuzz-output", 0);
    refill(outputFile, "");
    {
        const std::size_t readerBlock = blockSize(data[0], InputReader::defaultBlockSize);
        PacketInput packets(input, readLengths(data + 2, readerBlock));
        OutputBuffer output(outputFile, blockSize(data[1], OutputBuffer::defaultBlockSize));
        InputReader reader(packets.fd(), output, readerBlock);
        runDialogue(reader, output);
    }
    if (fileContents(outputFile) != expected) {
        (void)std::fputs("the dialogue's output differs from the model's\n", stderr);
        std::abort();
    }
    return 0;
}
