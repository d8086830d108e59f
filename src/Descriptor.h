// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>

// Reading and writing a descriptor that the program shares with whoever started it. An
// interrupted call is retried, and a descriptor that was left non-blocking is waited for with
// poll() rather than given up on, so it behaves exactly like a blocking one. The descriptor's
// flags are never changed: they belong to everyone who shares it.

// Reads up to size bytes, waiting until at least one is there; returns 0 at end of input.
// Throws std::system_error ("read error") when the descriptor cannot be read.
std::size_t readSome(int fd, char* bytes, std::size_t size);

// Writes some of the size bytes, at least one, waiting until the descriptor takes any; returns
// how many it took. Throws std::system_error ("write error") when the descriptor refuses them.
std::size_t writeSome(int fd, const char* bytes, std::size_t size);

// Writes all size bytes, waiting as writeSome() does, and gives up without a word where the
// descriptor refuses them: for the error message, after which nothing is left to tell. It
// throws nothing, so that it serves even where the runtime could not throw.
void tryToWriteAll(int fd, const char* bytes, std::size_t size) noexcept;

// Closes a descriptor the program has written: some file systems report a failed write only
// then. Throws std::system_error ("write error") when the close reports a failure.
void closeWritten(int fd);

// A larger pipe lets a fast reader take bulk output in fewer, larger pieces. Where the
// descriptor is not a pipe, is already as large, or the system refuses, it stays as it is: the
// pipe is shared with the caller and is never made smaller.
void enlargePipe(int fd);
