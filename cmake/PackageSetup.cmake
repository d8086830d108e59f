# SPDX-FileCopyrightText: 2026 The string-stack developers
# SPDX-License-Identifier: MIT
#
# Read by cpack before it packs: where SOURCE_DATE_EPOCH is not set, the release date stands
# in for every timestamp in the package, so that it does not change with the time of day.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ENV{SOURCE_DATE_EPOCH} ${CPACK_STRING_STACK_RELEASE_EPOCH})
endif()
# cpack's own source package would hold whatever lies in the tree, build trees too.
if(DEFINED CPACK_SOURCE_INSTALLED_DIRECTORIES)
    message(FATAL_ERROR "the source release is git's: cmake --build BUILD_DIR --target dist")
endif()
