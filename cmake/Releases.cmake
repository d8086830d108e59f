# SPDX-FileCopyrightText: 2026 The string-stack developers
# SPDX-License-Identifier: MIT
#
# Included by CMakeLists.txt: reads the releases from src/changelog.txt, where each release's
# version, time and notes are written together, newest first. The newest must be the
# project's version; its time is the release date, which CMake's own string(TIMESTAMP) turns
# into every form the release needs.

set(releaseTimeForm "%Y-%m-%dT%H:%M:%SZ")

# The UTC time, in the given string(TIMESTAMP) form, that lies the given seconds after 1970.
# string(TIMESTAMP) formats no other time than the present or SOURCE_DATE_EPOCH, so the
# seconds are lent to it as that variable here, and the caller's own value, or its absence,
# is given back at once.
function(formatTime seconds form outVar)
    set(callerEpochSet FALSE)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        set(callerEpochSet TRUE)
        set(callerEpoch "$ENV{SOURCE_DATE_EPOCH}")
    endif()
    set(ENV{SOURCE_DATE_EPOCH} ${seconds})
    string(TIMESTAMP formatted "${form}" UTC)
    if(callerEpochSet)
        set(ENV{SOURCE_DATE_EPOCH} "${callerEpoch}")
    else()
        unset(ENV{SOURCE_DATE_EPOCH})
    endif()
    set(${outVar} "${formatted}" PARENT_SCOPE)
endfunction()

# The seconds since 1970 of a time written as YYYY-MM-DDTHH:MM:SSZ, counted by the Gregorian
# calendar. The count takes any month, day, hour, minute or second, so the seconds must format
# back to the same text: a text that is no time, such as 30 February or hour 24, or one before
# 1970, stops the configure, naming it.
function(releaseSeconds time where outVar)
    set(twoDigits "([0-9][0-9])")
    if(NOT time MATCHES
           "^([0-9][0-9][0-9][0-9])-${twoDigits}-${twoDigits}T${twoDigits}:${twoDigits}:${twoDigits}Z$")
        message(FATAL_ERROR "${where}: the time \"${time}\" is not of the form "
                            "YYYY-MM-DDTHH:MM:SSZ, a time in UTC such as 2026-12-21T00:00:00Z")
    endif()
    set(year ${CMAKE_MATCH_1})
    set(month ${CMAKE_MATCH_2})
    # Years counted from 1 March, so that a leap day ends the year it belongs to: the days
    # before a month are then (153 * months since March + 2) / 5, and those before a year
    # 365 for each year before it, and a leap day for every fourth of them, but not every
    # hundredth, but again every four hundredth.
    if(month LESS_EQUAL 2)
        math(EXPR year "${year} - 1")
        math(EXPR monthsSinceMarch "${month} + 9")
    else()
        math(EXPR monthsSinceMarch "${month} - 3")
    endif()
    # 719468: the days from 1 March of year 0 to 1 January 1970.
    math(EXPR days "${year} * 365 + ${year} / 4 - ${year} / 100 + ${year} / 400
                    + (153 * ${monthsSinceMarch} + 2) / 5 + ${CMAKE_MATCH_3} - 1 - 719468")
    math(EXPR seconds
         "((${days} * 24 + ${CMAKE_MATCH_4}) * 60 + ${CMAKE_MATCH_5}) * 60 + ${CMAKE_MATCH_6}")
    set(formatted "")
    if(seconds GREATER_EQUAL 0)
        formatTime(${seconds} "${releaseTimeForm}" formatted)
    endif()
    if(NOT formatted STREQUAL time)
        message(FATAL_ERROR "${where}: the time \"${time}\" is no time in UTC from 1970 on: "
                            "no such day, hour, minute or second")
    endif()
    set(${outVar} ${seconds} PARENT_SCOPE)
endfunction()

# Appends a release's entry in Debian's format to the changelog in changelogVar: its notes
# without the blank lines around them, which must leave some.
function(appendRelease changelogVar version seconds notes where contact)
    string(REGEX REPLACE "^\n+" "" notes "${notes}")
    string(REGEX REPLACE "\n+$" "" notes "${notes}")
    if(notes STREQUAL "")
        message(FATAL_ERROR "${where}: release ${version} has no notes indented under it")
    endif()
    set(changelog "${${changelogVar}}")
    if(NOT changelog STREQUAL "")
        string(APPEND changelog "\n")
    endif()
    formatTime(${seconds} "%a, %d %b %Y %H:%M:%S +0000" changelogDate)
    string(APPEND changelog "${PROJECT_NAME} (${version}) unstable; urgency=medium\n\n"
                            "${notes}\n\n -- ${contact}  ${changelogDate}\n")
    set(${changelogVar} "${changelog}" PARENT_SCOPE)
endfunction()

# Sets STRING_STACK_RELEASE_EPOCH and STRING_STACK_MANUAL_DATE from the newest release, and
# STRING_STACK_CHANGELOG to the package's changelog, every release in Debian's format. A
# release is a line of its version and time, then its notes, indented by two spaces or more;
# other lines are blank or comments starting with #. What Debian's tools refuse stops the
# configure, naming the line: a note indented otherwise or under no release, a release
# without notes, and one not below the release above it in version and in time. A line is
# quoted on a line of its own, where CMake's message keeps every space of it.
function(readReleases source contact)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(READ ${source} rest)
    set(changelog "")
    set(lineNumber 0)
    set(version "")
    set(notes "")
    # A line at a time, rather than as a CMake list, which would split one at a semicolon.
    while(NOT rest STREQUAL "")
        string(FIND "${rest}" "\n" end)
        if(end EQUAL -1)
            set(line "${rest}")
            set(rest "")
        else()
            string(SUBSTRING "${rest}" 0 ${end} line)
            math(EXPR end "${end} + 1")
            string(SUBSTRING "${rest}" ${end} -1 rest)
        endif()
        math(EXPR lineNumber "${lineNumber} + 1")
        set(where "${source}:${lineNumber}")
        set(notesForm "notes are indented by two spaces or more")
        if(line MATCHES "^#")
            continue()
        elseif(line MATCHES "^[ \t]*$")
            string(APPEND notes "\n")
        elseif(line MATCHES "^ *\t")
            message(FATAL_ERROR "${where}: a note indented with a tab, which Debian's changelog "
                                "does not take: ${notesForm}\n  ${line}")
        elseif(line MATCHES "^ [^ ]")
            message(FATAL_ERROR "${where}: a note indented by one space, which Debian's "
                                "changelog does not take: ${notesForm}\n  ${line}")
        elseif(line MATCHES "^  ")
            if(version STREQUAL "")
                message(FATAL_ERROR "${where}: a note under no release: a release's notes come "
                                    "after its line\n  ${line}")
            endif()
            string(APPEND notes "${line}\n")
        elseif(NOT line MATCHES "^([0-9]+\\.[0-9]+\\.[0-9]+) ([^ ]+)$")
            message(FATAL_ERROR "${where}: not a release's line, VERSION YYYY-MM-DDTHH:MM:SSZ "
                                "with one space between, nor a note indented under one\n"
                                "  ${line}")
        else()
            set(lowerVersion ${CMAKE_MATCH_1})
            set(earlierTime ${CMAKE_MATCH_2})
            if(NOT version STREQUAL "")
                appendRelease(changelog ${version} ${seconds} "${notes}"
                              "${source}:${releaseLine}" "${contact}")
                if(NOT lowerVersion VERSION_LESS version)
                    message(FATAL_ERROR "${where}: release ${lowerVersion} is not below release "
                                        "${version} on line ${releaseLine} above it: the "
                                        "releases go newest first, each version lower than "
                                        "the one above")
                endif()
            endif()
            releaseSeconds("${earlierTime}" "${where}: release ${lowerVersion}" earlierSeconds)
            if(version STREQUAL "")
                set(newestVersion ${lowerVersion})
                set(newestSeconds ${earlierSeconds})
            elseif(NOT earlierSeconds LESS seconds)
                message(FATAL_ERROR "${where}: release ${lowerVersion} of ${earlierTime} is not "
                                    "older than release ${version} of ${time} on line "
                                    "${releaseLine} above it: each release is dated before "
                                    "the one above")
            endif()
            set(version ${lowerVersion})
            set(time ${earlierTime})
            set(seconds ${earlierSeconds})
            set(releaseLine ${lineNumber})
            set(notes "")
        endif()
    endwhile()
    if(version STREQUAL "")
        message(FATAL_ERROR "${source} holds no release")
    endif()
    appendRelease(changelog ${version} ${seconds} "${notes}" "${source}:${releaseLine}"
                  "${contact}")
    if(NOT newestVersion STREQUAL PROJECT_VERSION)
        message(FATAL_ERROR "${source}: the newest release is \"${newestVersion}\" but the "
                            "project's version is ${PROJECT_VERSION}: a new version needs its "
                            "notes and time at the top of ${source}")
    endif()
    formatTime(${newestSeconds} "%Y-%m-%d" manualDate)
    set(STRING_STACK_RELEASE_EPOCH ${newestSeconds} PARENT_SCOPE)
    set(STRING_STACK_MANUAL_DATE ${manualDate} PARENT_SCOPE)
    set(STRING_STACK_CHANGELOG "${changelog}" PARENT_SCOPE)
endfunction()
