// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

// A field in KiB from /proc/PID/status, such as VmSize, VmRSS or VmHWM; -1 where the system
// does not show it.
inline long statusKiB(pid_t process, const char* field) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    const std::string label = std::string(field) + ":";
    for (std::string word; status >> word;) {
        if (word == label) {
            long kib = -1;
            return status >> kib ? kib : -1;
        }
    }
    return -1;
}
