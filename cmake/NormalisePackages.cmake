# SPDX-FileCopyrightText: 2026 The string-stack developers
# SPDX-License-Identifier: MIT
#
# Run by cpack on the packages it made, to take out what is left of the packer's machine.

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

# The source tarball: cpack's archive takes the packer's user and group and the order in which
# the file system lists the staged tree, so it is written again from that tree, sorted by name,
# owned by root, every timestamp SOURCE_DATE_EPOCH (which PackageSetup.cmake sets where the
# caller has not).
function(rewriteTarball package)
    get_filename_component(stagedTree "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
    execute_process(
        COMMAND tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
                "--mtime=@$ENV{SOURCE_DATE_EPOCH}" -C "${stagedTree}" -f -
                "${CPACK_PACKAGE_FILE_NAME}"
        COMMAND gzip -9n
        OUTPUT_FILE "${package}"
        COMMAND_ERROR_IS_FATAL ANY)
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(package MATCHES "\\.deb$")
        normaliseDebMembers("${package}")
    elseif(package MATCHES "\\.tar\\.gz$")
        rewriteTarball("${package}")
    endif()
endforeach()
