// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#pragma once

#include <string>

// What the program writes first, before it reads anything.
inline const std::string banner = "Stack of Strings\nEnter a max stack size: ";

// What the program writes before each word it waits for, on a pipe and on a terminal alike:
// it holds no newline for a terminal to translate.
inline const std::string prompt =
    "Enter any string to push it,  or enter the character 'x' to pop (then hit return):";
