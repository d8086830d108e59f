# SPDX-FileCopyrightText: 2026 The string-stack developers
# SPDX-License-Identifier: MIT
#
# Included by CMakeLists.txt at configure time: reads the newest release of the release notes,
# src/changelog, newest first in Debian's changelog format, and sets STRING_STACK_RELEASE_EPOCH
# and STRING_STACK_MANUAL_DATE from its trailer alone. Its version must be the project's, so
# that a new version cannot ship the notes of the one before. Each fault stops the configure,
# naming the file's line.
set(changelog src/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
file(READ ${changelog} releaseNotes)
if(NOT releaseNotes MATCHES "\n$")
    string(APPEND releaseNotes "\n")
endif()

# The line of src/changelog that holds the byte at offset.
function(changelogLine offset outLine)
    string(SUBSTRING "${releaseNotes}" 0 ${offset} before)
    string(REGEX REPLACE "[^\n]" "" newlines "${before}")
    string(LENGTH "${newlines}" count)
    math(EXPR line "${count} + 1")
    set(${outLine} ${line} PARENT_SCOPE)
endfunction()

# Debian's tools read the file as UTF-8: every valid sequence of two to four bytes becomes one
# ASCII byte, and the first byte above 0x7f that is left is the first one that is not UTF-8.
foreach(byte 80 8f 90 9f a0 bf c2 df e0 e1 ec ed ee ef f0 f1 f3 f4 ff)
    math(EXPR code "0x${byte}")
    string(ASCII ${code} x${byte})
endforeach()
set(tail "[${x80}-${xbf}]")
string(CONCAT utf8Sequence
    "[${xc2}-${xdf}]${tail}|${xe0}[${xa0}-${xbf}]${tail}|[${xe1}-${xec}${xee}${xef}]${tail}${tail}"
    "|${xed}[${x80}-${x9f}]${tail}|${xf0}[${x90}-${xbf}]${tail}${tail}"
    "|[${xf1}-${xf3}]${tail}${tail}${tail}|${xf4}[${x80}-${x8f}]${tail}${tail}")
string(REGEX REPLACE "${utf8Sequence}" "u" asciiNotes "${releaseNotes}")
string(REGEX MATCH "^[^${x80}-${xff}]*" validPart "${asciiNotes}")
if(NOT validPart STREQUAL asciiNotes)
    string(REGEX REPLACE "[^\n]" "" newlines "${validPart}")
    string(LENGTH "${newlines}" line)
    math(EXPR line "${line} + 1")
    message(FATAL_ERROR "${changelog}:${line}: not UTF-8")
endif()

if(NOT releaseNotes MATCHES "^${PROJECT_NAME} \\(([^)]*)\\)")
    message(FATAL_ERROR "${changelog}:1: not the line of a release of ${PROJECT_NAME}")
endif()
set(releaseVersion "${CMAKE_MATCH_1}")
if(NOT releaseVersion STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "${changelog}:1: the newest release is ${releaseVersion}, but the "
                        "project's version is ${PROJECT_VERSION}: a new version needs its notes "
                        "there")
endif()

# The newest release runs from its heading to the next line that is neither empty nor indented:
# the next release's heading, or the end of the file. Its trailer is the last of its lines.
string(REGEX MATCH "^[^\n]*\n(([ \t][^\n]*)?\n)*" newestRelease "${releaseNotes}")
string(LENGTH "${newestRelease}" newestLength)
if(NOT newestRelease MATCHES "^(.*\n) -- [^\n]*\n[\n]*$")
    changelogLine(${newestLength} line)
    string(LENGTH "${releaseNotes}" notesLength)
    if(newestLength EQUAL notesLength)
        math(EXPR line "${line} - 1")
        set(where "the end of the file")
    else()
        set(where "the next release's heading")
    endif()
    message(FATAL_ERROR "${changelog}:${line}: the newest release, at line 1, has no trailer "
                        "line \" -- NAME <EMAIL>  DATE\" before ${where}")
endif()
string(LENGTH "${CMAKE_MATCH_1}" trailerOffset)
changelogLine(${trailerOffset} trailerLine)
string(SUBSTRING "${newestRelease}" ${trailerOffset} -1 trailer)
string(STRIP "${trailer}" trailer)
set(weekday "(Mon|Tue|Wed|Thu|Fri|Sat|Sun)")
set(month "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)")
set(d "[0-9]")
set(rfc2822Date "${weekday}, ${d}${d}? ${month} ${d}${d}${d}${d} ${d}${d}:${d}${d}:${d}${d}")
string(APPEND rfc2822Date " [+-]${d}${d}${d}${d}")
if(NOT trailer MATCHES "^-- [^ <][^<]* <[^<>]+>  (${rfc2822Date})$")
    message(FATAL_ERROR "${changelog}:${trailerLine}: not a trailer line \" -- NAME <EMAIL>  "
                        "DATE\", with the date as in \"Mon, 21 Dec 2026 00:00:00 +0000\"")
endif()
set(releaseDate "${CMAKE_MATCH_1}")
execute_process(COMMAND date -u -d "${releaseDate}" +%s OUTPUT_VARIABLE STRING_STACK_RELEASE_EPOCH
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE dateStatus ERROR_QUIET)
if(NOT dateStatus EQUAL 0)
    message(FATAL_ERROR "${changelog}:${trailerLine}: date cannot read \"${releaseDate}\"")
endif()
execute_process(COMMAND date -u -d "${releaseDate}" +%Y-%m-%d
                OUTPUT_VARIABLE STRING_STACK_MANUAL_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

# Debian's own reader, where it is installed, must read the newest release the same, without a
# warning.
find_program(DPKG_PARSECHANGELOG dpkg-parsechangelog)
mark_as_advanced(DPKG_PARSECHANGELOG)
if(DPKG_PARSECHANGELOG)
    execute_process(COMMAND ${DPKG_PARSECHANGELOG} -l ${changelog} --count 1
                    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE parsed
                    ERROR_VARIABLE warnings RESULT_VARIABLE parseStatus)
    if(NOT parseStatus EQUAL 0 OR NOT warnings STREQUAL "")
        message(FATAL_ERROR "${changelog}: dpkg-parsechangelog does not take the newest "
                            "release:\n${warnings}")
    endif()
    if(NOT parsed MATCHES "\nVersion: ([^\n]*)\n.*\nTimestamp: ([^\n]*)\n"
       OR NOT CMAKE_MATCH_1 STREQUAL releaseVersion
       OR NOT CMAKE_MATCH_2 STREQUAL STRING_STACK_RELEASE_EPOCH)
        message(FATAL_ERROR "${changelog}:1: dpkg-parsechangelog reads the newest release "
                            "otherwise:\n${parsed}")
    endif()
endif()
