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
# In a git checkout the package takes the version of the commit checked out
# (SourceVersion.cmake): a later commit's package is a snapshot, as its source release is. A
# build of changes not committed packs as the snapshot of the commit under them, marked
# ".dirty"; a shallow clone that cannot tell whether its commit is the release packs as its
# snapshot.
if(CPACK_STRING_STACK_GIT)
    include(${CMAKE_CURRENT_LIST_DIR}/SourceVersion.cmake)
    commitVersion(head ${CPACK_STRING_STACK_GIT} ${CPACK_STRING_STACK_SOURCE_DIR})
    if(NOT headChanges STREQUAL "")
        set(CPACK_PACKAGE_VERSION ${headSnapshot}.dirty)
    elseif(NOT headKind STREQUAL "release")
        set(CPACK_PACKAGE_VERSION ${headSnapshot})
    endif()
endif()
