# SPDX-FileCopyrightText: 2026 The string-stack developers
# SPDX-License-Identifier: MIT
#
# Run by cpack on the staged tree before it packs it: the umask of whoever checked out, built
# or packs leaks into the modes there, and install() cannot widen a directory beyond it.
# Directories and whatever its owner may run become 0755, everything else 0644.
execute_process(COMMAND chmod -R u+rwX,go=u-w "${CPACK_TEMPORARY_INSTALL_DIRECTORY}"
                COMMAND_ERROR_IS_FATAL ANY)
