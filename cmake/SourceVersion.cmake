# SPDX-FileCopyrightText: 2026 The string-stack developers
# SPDX-License-Identifier: MIT
#
# Which version the commit checked out is, for the source release (SourceRelease.cmake) and the
# package (PackageSetup.cmake). A release is the commit that last changed the first line of
# src/changelog, the newest release's heading: that commit alone is VERSION, and every later
# one is the snapshot VERSION+gitYYYYMMDD.HASH, of its commit date in UTC and the first seven
# digits of its hash, which Debian orders after VERSION and before the next release.

# Runs git on the tree at sourceDir, whoever owns it, and sets outVar to what it writes.
function(gitOutput outVar git sourceDir)
    execute_process(COMMAND ${git} -c safe.directory=${sourceDir} -C ${sourceDir} ${ARGN}
                    OUTPUT_VARIABLE output OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
    set(${outVar} "${output}" PARENT_SCOPE)
endfunction()

# Sets, for the commit checked out at sourceDir:
#   ${prefix}Commit    its hash
#   ${prefix}Version   the version of its changelog's newest release
#   ${prefix}Snapshot  its snapshot version
#   ${prefix}Kind      "release" where it is the release, "later" where it comes after it, and
#                      "unknown" where a shallow clone lacks the history that tells
#   ${prefix}Changes   the tracked files changed and not committed, one "XY PATH" a line
function(commitVersion prefix git sourceDir)
    gitOutput(commit ${git} ${sourceDir} rev-parse --verify HEAD^{commit})
    gitOutput(notes ${git} ${sourceDir} show ${commit}:src/changelog)
    if(NOT notes MATCHES "^[^ ]+ \\(([^)]*)\\)")
        message(FATAL_ERROR "${commit}: the first line of src/changelog names no version")
    endif()
    set(version "${CMAKE_MATCH_1}")
    gitOutput(release ${git} ${sourceDir} log -1 --format=%H -s -L1,1:src/changelog ${commit})
    gitOutput(time ${git} ${sourceDir} log -1 --format=%ct ${commit})
    execute_process(COMMAND date -u -d @${time} +%Y%m%d OUTPUT_VARIABLE day
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(SUBSTRING ${commit} 0 7 shortHash)
    # In a shallow clone, the oldest commit there seems to have written every line it holds.
    gitOutput(shallow ${git} ${sourceDir} rev-parse --is-shallow-repository)
    set(boundaries "")
    if(shallow STREQUAL "true")
        gitOutput(shallowFile ${git} ${sourceDir} rev-parse --path-format=absolute
                  --git-path shallow)
        file(STRINGS ${shallowFile} boundaries)
    endif()
    list(FIND boundaries ${release} boundary)
    if(boundary GREATER -1)
        set(kind unknown)
    elseif(release STREQUAL commit)
        set(kind release)
    else()
        set(kind later)
    endif()
    gitOutput(changes ${git} ${sourceDir} status --porcelain --untracked-files=no)
    set(${prefix}Commit ${commit} PARENT_SCOPE)
    set(${prefix}Version ${version} PARENT_SCOPE)
    set(${prefix}Snapshot "${version}+git${day}.${shortHash}" PARENT_SCOPE)
    set(${prefix}Kind ${kind} PARENT_SCOPE)
    set(${prefix}Changes "${changes}" PARENT_SCOPE)
endfunction()
