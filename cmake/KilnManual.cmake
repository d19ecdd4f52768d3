# SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
# Manual pages written at build time by a program of ours (from the option
# table that makes a program's --help, or from one of our documents), kept
# plain in build/man for tests and installed compressed, as man reads them.
set(KILN_MAN_DIR ${CMAKE_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${KILN_MAN_DIR})

# kiln_man_page(<page file, e.g. bootkiln.1> COMMAND <command...> [DEPENDS <files...>])
# The command prints the page on its standard output.
function(kiln_man_page page)
    cmake_parse_arguments(M "" "" "COMMAND;DEPENDS" ${ARGN})
    string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
    set(out ${KILN_MAN_DIR}/${page})
    add_custom_command(OUTPUT ${out} ${out}.gz
        COMMAND ${M_COMMAND} > ${out}
        COMMAND gzip -9 -n -c ${out} > ${out}.gz
        DEPENDS ${M_DEPENDS}
        COMMENT "Writing the manual page ${page}"
        VERBATIM)
    add_custom_target(man_${page} ALL DEPENDS ${out}.gz)
    install(FILES ${out}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
