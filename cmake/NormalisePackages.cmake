# SPDX-FileCopyrightText: 2026 The string-stack developers
# SPDX-License-Identifier: MIT
#
# Run by cpack on the package it made, to take out what is left of the packer's umask.

# The outer archive of a .deb takes its three members' modes from the umask of the cpack run;
# each becomes 0644, the mode dpkg-deb writes. An ar member's header is 60 bytes: name 16,
# time 12, owner 6, group 6, mode 8, size 10 and a closing 2; its data is padded to an even
# length.
function(normaliseDebMembers package)
    set(modeField "${CPACK_TOPLEVEL_DIRECTORY}/ar-member-mode")
    file(WRITE "${modeField}" "100644  ")
    file(SIZE "${package}" packageSize)
    set(header 8)
    while(header LESS packageSize)
        file(READ "${package}" fields OFFSET ${header} LIMIT 58)
        string(SUBSTRING "${fields}" 48 10 memberSize)
        string(STRIP "${memberSize}" memberSize)
        math(EXPR modeAt "${header} + 40")
        execute_process(COMMAND dd "of=${package}" bs=1 seek=${modeAt} conv=notrunc
                        INPUT_FILE "${modeField}" ERROR_VARIABLE ddReport
                        COMMAND_ERROR_IS_FATAL ANY)
        math(EXPR header "${header} + 60 + ${memberSize} + ${memberSize} % 2")
    endwhile()
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
    normaliseDebMembers("${package}")
endforeach()
