// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#pragma once

#include "InputReader.h"
#include "OutputBuffer.h"

// The whole dialogue: the banner, the capacity, then one push or pop for every word until
// the input ends. All output is flushed when it returns. Throws std::system_error on a read
// or write error and std::bad_alloc when memory runs out other than for the stack's slots.
void runDialogue(InputReader& input, OutputBuffer& output);
