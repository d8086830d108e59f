# Debian's arm64, run through qemu-user. No binfmt_misc handler is assumed: ctest and the
# tests start every program through the emulator named here.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(crossTriple aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${crossTriple})
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
