# SPDX-FileCopyrightText: 2026 The string-stack developers
# SPDX-License-Identifier: MIT
#
# Read by cpack before it packs: where SOURCE_DATE_EPOCH is not set, the release date stands
# in for every timestamp in the packages, so that they do not change with the time of day.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ENV{SOURCE_DATE_EPOCH} ${CPACK_STRING_STACK_RELEASE_EPOCH})
endif()
# The source release is staged by SourceFiles.cmake with the tracked files alone: cpack copies
# no directory of the source tree itself. Its configuration, unlike the binary one, installs
# no project, whichever generator either is run with.
if(CPACK_INSTALL_CMAKE_PROJECTS STREQUAL "")
    set(CPACK_INSTALL_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/SourceFiles.cmake")
endif()
