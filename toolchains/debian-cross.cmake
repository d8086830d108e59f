# What every cross build here shares: Debian's cross compiler for the GNU triple the including
# file names in crossTriple, and libraries and headers from that compiler's tree only, never
# from this machine's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${crossTriple}-gcc)
set(CMAKE_CXX_COMPILER ${crossTriple}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${crossTriple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
