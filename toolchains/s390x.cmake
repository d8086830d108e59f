# Debian's s390x, 64-bit and big-endian, run through qemu-user. No binfmt_misc handler is
# assumed: ctest and the tests start every program through the emulator named here.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(crossTriple s390x-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/${crossTriple})
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
