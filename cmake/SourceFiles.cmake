# SPDX-FileCopyrightText: 2026 The string-stack developers
# SPDX-License-Identifier: MIT
#
# Run by cpack to stage the source release: the files the project tracks and nothing else,
# whatever build trees or other files lie beside them. A git checkout names them with
# git ls-files; an unpacked release with the list of them it carries, which this writes into
# every release, so that a release packed again from it is the same to the byte.
set(source "${CPACK_STRING_STACK_SOURCE_DIR}")
set(fileList cmake/SourceFiles.txt)

# The tracked names, one a line in name order, each line ended; and how the tree tracks them.
function(trackedNames outVar outTracker)
    if(EXISTS "${source}/.git")
        find_program(GIT git REQUIRED)
        # git refuses a tree that another user owns, such as a read-only one unpacked for a
        # distribution's build, unless told it is safe; it is to whoever builds from it.
        # Names as they are, not quoted where they hold other than ASCII.
        execute_process(COMMAND "${GIT}" -c "safe.directory=${source}" -c core.quotePath=false
                                -C "${source}" ls-files
                        OUTPUT_VARIABLE names COMMAND_ERROR_IS_FATAL ANY)
        # git still quotes a name that holds a double quote, a backslash or a control
        # character, which the list, a line a name, could not hold as it is either.
        if(names MATCHES "(^|\n)(\"[^\n]*)")
            message(FATAL_ERROR "the source release cannot hold the tracked file "
                                "${CMAKE_MATCH_2}, as git quotes its name: it holds a double "
                                "quote, a backslash or a control character")
        endif()
        # A release imported into git, as a distribution's packaging does, tracks its list too;
        # the list is written anew below.
        string(REPLACE "." "\\." listPattern "${fileList}")
        string(REGEX REPLACE "(^|\n)${listPattern}\n" "\\1" names "${names}")
        set(${outTracker} "git tracks: restore it, or commit its removal" PARENT_SCOPE)
    elseif(EXISTS "${source}/${fileList}")
        file(READ "${source}/${fileList}" names)
        string(REGEX REPLACE "(^|\n)#[^\n]*" "" names "\n${names}")
        string(REGEX REPLACE "^\n" "" names "${names}")
        set(${outTracker} "${fileList} names: restore it" PARENT_SCOPE)
    else()
        message(FATAL_ERROR "${source} is neither a git checkout nor an unpacked release: "
                            "there is no telling its own files from others")
    endif()
    set(${outVar} "${names}" PARENT_SCOPE)
endfunction()

trackedNames(names tracker)
# One name at a time from the text rather than from a CMake list, which would split a name
# at a semicolon or keep two together across an unmatched bracket.
set(rest "${names}")
while(NOT rest STREQUAL "")
    string(FIND "${rest}" "\n" end)
    string(SUBSTRING "${rest}" 0 ${end} file)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${rest}" ${end} -1 rest)
    if(NOT EXISTS "${source}/${file}")
        message(FATAL_ERROR "the tree lacks ${file}, which ${tracker}")
    endif()
    get_filename_component(directory "${CMAKE_INSTALL_PREFIX}/${file}" DIRECTORY)
    file(MAKE_DIRECTORY "${directory}")
    file(COPY_FILE "${source}/${file}" "${CMAKE_INSTALL_PREFIX}/${file}")
endwhile()
# The list carries the licence lines of every file of the release; the markers keep the
# licence checker from reading them as this script's own.
# REUSE-IgnoreStart
string(CONCAT listHeader
       "# SPDX-FileCopyrightText: 2026 The string-stack developers\n"
       "# SPDX-License-Identifier: MIT\n"
       "# The files of this source release besides this list, written when it was packed.\n")
# REUSE-IgnoreEnd
file(WRITE "${CMAKE_INSTALL_PREFIX}/${fileList}" "${listHeader}${names}")
