# 32-bit x86 (Debian's i386). Its programs run natively on an amd64 machine that has the i386
# C and C++ runtime libraries (dpkg --add-architecture i386), so no emulator is named.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(crossTriple i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
