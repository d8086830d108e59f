// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "InputReader.h"
#include "OutputBuffer.h"
#include "StackArray.h"

namespace {

// Times stack pushes and pops, pushes onto a full stack, and word reading, with output sent to the
// null device so no terminal or disk speed enters the figures. Each benchmark builds its
// descriptors and output buffer before the timed loop and reports its throughput after it.
int openNull() {
    return open("/dev/null", O_WRONLY | O_CLOEXEC);
}

void pushThenPopAll(benchmark::State& state) {
    const int capacity = static_cast<int>(state.range(0));
    int null = openNull();
    OutputBuffer output(null);
    StackArray stack(capacity, output);
    const std::string word = "word-07";
    for (auto _ : state) {
        // Filling and then emptying completely leaves the stack empty for the next iteration, so
        // one stack serves the whole run.
        for (int i = 0; i < capacity; ++i) {
            stack.push(word);
        }
        for (int i = 0; i < capacity; ++i) {
            benchmark::DoNotOptimize(stack.pop());
        }
    }
    state.SetItemsProcessed(state.iterations() * capacity * 2);
    close(null);
}
BENCHMARK(pushThenPopAll)->Arg(1000)->Arg(1000000);

void refusedPush(benchmark::State& state) {
    int null = openNull();
    OutputBuffer output(null);
    // With capacity 0 the stack is full from the start, so the loop times only the refusal.
    StackArray stack(0, output);
    const std::string word = "kiwi";
    for (auto _ : state) {
        stack.push(word);
    }
    state.SetItemsProcessed(state.iterations());
    close(null);
}
BENCHMARK(refusedPush);

// Words of the given length, one a line, in an in-memory file.
int wordFile(std::size_t wordLength, std::size_t bytes) {
    std::string line(wordLength, 'w');
    line += '\n';
    std::string content;
    // Only whole lines are added, so the size may pass the target: 65536-byte words give 256
    // lines, 256 bytes over 16 MiB.
    while (content.size() < bytes) {
        content += line;
    }
    int fd = memfd_create("words", 0);
    if (write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
        return -1;
    }
    return fd;
}

void readWords(benchmark::State& state) {
    const auto wordLength = static_cast<std::size_t>(state.range(0));
    int words = wordFile(wordLength, std::size_t{16} << 20);
    int null = openNull();
    OutputBuffer output(null);
    std::string_view word;
    std::int64_t count = 0;
    for (auto _ : state) {
        lseek(words, 0, SEEK_SET);
        // A reader that has met the end of input stays ended, so each pass needs a new one besides
        // the rewind.
        InputReader input(words, output);
        while (input.readWord(word)) {
            benchmark::DoNotOptimize(word);
            ++count;
        }
    }
    state.SetItemsProcessed(count);
    // The added 1 counts each word's newline.
    state.SetBytesProcessed(count * static_cast<std::int64_t>(wordLength + 1));
    close(null);
    close(words);
}
// A 65536-byte word fills a whole default block, so reading it has to cross blocks.
BENCHMARK(readWords)->Arg(1)->Arg(7)->Arg(64)->Arg(65536);

}  // namespace
