# SPDX-FileCopyrightText: 2026 The string-stack developers
# SPDX-License-Identifier: MIT
#
# Run by cpack to stage the source release: the files the project tracks and nothing else,
# whatever build trees or other files lie beside them. A git checkout names them with
# git ls-files; an unpacked release with the list of them it carries, which this writes into
# every release, so that a release packed again from it is the same to the byte.
set(source "${CPACK_STRING_STACK_SOURCE_DIR}")
set(fileList cmake/SourceFiles.txt)

function(trackedFiles outVar)
    if(EXISTS "${source}/.git")
        find_program(GIT git REQUIRED)
        # git refuses a tree that another user owns, such as a read-only one unpacked for a
        # distribution's build, unless told it is safe; it is to whoever builds from it.
        # Names as they are, not quoted where they hold other than ASCII.
        execute_process(COMMAND "${GIT}" -c "safe.directory=${source}" -c core.quotePath=false
                                -C "${source}" ls-files
                        OUTPUT_VARIABLE files COMMAND_ERROR_IS_FATAL ANY)
        string(REGEX REPLACE "\n$" "" files "${files}")
        string(REPLACE "\n" ";" files "${files}")
        # A release imported into git, as a distribution's packaging does, tracks its list too;
        # the list is written anew below.
        list(REMOVE_ITEM files ${fileList})
    elseif(EXISTS "${source}/${fileList}")
        file(STRINGS "${source}/${fileList}" files REGEX "^[^#]")
    else()
        message(FATAL_ERROR "${source} is neither a git checkout nor an unpacked release: "
                            "there is no telling its own files from others")
    endif()
    list(SORT files)
    set(${outVar} "${files}" PARENT_SCOPE)
endfunction()

trackedFiles(files)
foreach(file IN LISTS files)
    get_filename_component(directory "${CMAKE_INSTALL_PREFIX}/${file}" DIRECTORY)
    file(MAKE_DIRECTORY "${directory}")
    file(COPY_FILE "${source}/${file}" "${CMAKE_INSTALL_PREFIX}/${file}")
endforeach()
# The list carries this script's licence lines, as every file of the release does.
file(STRINGS "${CMAKE_CURRENT_LIST_FILE}" listLines REGEX "^# SPDX-")
list(APPEND listLines
     "# The files of this source release besides this list, written when it was packed."
     ${files})
list(JOIN listLines "\n" listText)
file(WRITE "${CMAKE_INSTALL_PREFIX}/${fileList}" "${listText}\n")
