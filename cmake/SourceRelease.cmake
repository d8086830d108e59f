# SPDX-FileCopyrightText: 2026 The string-stack developers
# SPDX-License-Identifier: MIT
#
# The dist target, run at build time, when the commit checked out is the one to pack:
#   cmake -D GIT=... -D GZIP=... -D SOURCE_DIR=... -D OUTPUT_DIR=... -D NAME=...
#         -P SourceRelease.cmake
# writes OUTPUT_DIR/NAME-V.tar.gz, the tracked files of that commit as git archives them, where
# V is the version of its changelog at the release's own commit and the snapshot version at
# any later one (SourceVersion.cmake). Its name and its files come from the same commit, so a
# tree with changes not committed is refused: the tarball would leave them out, and a tarball
# of the tree itself would be one that no commit makes again.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/SourceVersion.cmake)

commitVersion(head ${GIT} ${SOURCE_DIR})
if(NOT headChanges STREQUAL "")
    message(FATAL_ERROR "dist: changes not committed, which the source release would leave "
                        "out; commit or stash them:\n${headChanges}")
endif()
if(headKind STREQUAL "unknown")
    message(FATAL_ERROR "dist: this shallow clone lacks the commit that wrote "
                        "src/changelog's first line, which tells whether ${headCommit} is the "
                        "release: git fetch --unshallow")
endif()
if(headKind STREQUAL "release")
    set(version ${headVersion})
else()
    set(version ${headSnapshot})
    message(STATUS "dist: a snapshot, ${version}: ${headCommit} comes after the release of "
                   "${headVersion}")
endif()

# The packer's git settings, and attributes from outside the tree, would change the archive's
# modes, line ends or files: each is set as git has it by default, and the one attributes file
# that no setting turns off, the repository's own, is refused.
execute_process(COMMAND ${GIT} -c safe.directory=${SOURCE_DIR} -C ${SOURCE_DIR} rev-parse
                        --path-format=absolute --git-path info/attributes
                OUTPUT_VARIABLE localAttributes OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
if(EXISTS ${localAttributes})
    file(STRINGS ${localAttributes} attributes REGEX "^[ \t]*[^# \t]")
    if(attributes)
        message(FATAL_ERROR "dist: ${localAttributes} would change the archive's files: move it "
                            "away")
    endif()
endif()
set(ENV{GIT_ATTR_NOSYSTEM} 1)
set(tarball ${OUTPUT_DIR}/${NAME}-${version}.tar)
file(MAKE_DIRECTORY ${OUTPUT_DIR})
execute_process(COMMAND ${GIT} -c safe.directory=${SOURCE_DIR} -c tar.umask=0002
                        -c core.autocrlf=false -c core.eol=lf -c core.attributesFile=/dev/null
                        -C ${SOURCE_DIR} archive --format=tar --prefix=${NAME}-${version}/
                        --output=${tarball} ${headCommit}
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${GZIP} -9nf ${tarball} COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "dist: ${tarball}.gz")
