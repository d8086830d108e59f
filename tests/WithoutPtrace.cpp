// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

// Runs a command where ptrace fails with EPERM for it and everything it starts, as in the
// build sandboxes and containers that forbid tracing, so that the suite can be shown to pass
// there.
// usage: without-ptrace COMMAND [ARGUMENT...]
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// Only the call's number is looked at: the launcher and the tools it starts use the machine's
// own calling convention.
bool refusePtrace() {
    sock_filter program[] = {
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, offsetof(seccomp_data, nr)},
        {BPF_JMP | BPF_JEQ | BPF_K, 0, 1, SYS_ptrace},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ERRNO | EPERM},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW},
    };
    sock_fprog filter{sizeof program / sizeof program[0], program};
    // An ordinary user may install a filter only once it can gain no privileges by exec.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        (void)std::fputs("usage: without-ptrace COMMAND [ARGUMENT...]\n", stderr);
        return 2;
    }
    if (!refusePtrace()) {
        (void)std::fprintf(stderr, "without-ptrace: seccomp: %s\n", std::strerror(errno));
        return 1;
    }
    execvp(argv[1], argv + 1);
    (void)std::fprintf(stderr, "without-ptrace: %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
