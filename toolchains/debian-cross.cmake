# SPDX-FileCopyrightText: 2026 The string-stack developers
# SPDX-License-Identifier: MIT
#
# Every cross build here: Debian's cross compiler for the GNU triplet that the architecture's
# line of .ci/variants names, with libraries and headers from that compiler's tree only, never
# from this machine's. Where this machine cannot run the architecture's programs, the line also
# names the qemu-user emulator, which finds the architecture's libraries in the same tree. No
# binfmt_misc handler is assumed: ctest and the tests start every program through it.
#
# The checks that compile a test program read this file again, with only the variables listed
# here from the build's cache.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES
    STRING_STACK_CROSS_TRIPLET STRING_STACK_CROSS_EMULATOR)
if(NOT STRING_STACK_CROSS_TRIPLET)
    message(FATAL_ERROR "a cross build needs STRING_STACK_CROSS_TRIPLET, as .ci/run sets it "
                        "from .ci/variants")
endif()
set(CMAKE_SYSTEM_NAME Linux)
# The triplet's first part: i686, aarch64, arm, powerpc64le and so on.
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR ${STRING_STACK_CROSS_TRIPLET})
set(CMAKE_C_COMPILER ${STRING_STACK_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${STRING_STACK_CROSS_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${STRING_STACK_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(STRING_STACK_CROSS_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        ${STRING_STACK_CROSS_EMULATOR} -L /usr/${STRING_STACK_CROSS_TRIPLET})
endif()
