# SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
# Building code for the 32-bit big-endian SPARC target with Debian's cross
# compiler, through one helper:
#
#   sparc_build(NAME KIND OUTPUT file SOURCES ... [INCLUDES ...] [DEFINES ...]
#               [CFLAGS ...] [LINK objects...] [SCRIPT file.ld])
#
# with KIND one of
#   OBJECT         a relocatable object for boot images: each source compiled
#                  with the freestanding boot flags below, the results
#                  combined with ld -r;
#   LINUX_PROGRAM  a static 32-bit SPARC Linux program, for tests run under
#                  qemu-sparc32plus; LINK names further objects to link in;
#   BARE_PROGRAM   a bare-metal executable (an application for images in the
#                  tests and the samples), linked by SCRIPT with register
#                  windows in use.
# NAME becomes a target that builds OUTPUT. Every source goes through the one
# warning list for target code, KILN_TARGET_WARNINGS. sparc_object and
# sparc_linux_program are shorthands for the first two kinds.

find_program(SPARC_CC sparc64-linux-gnu-gcc REQUIRED)
find_program(SPARC_LD sparc64-linux-gnu-ld REQUIRED)
find_program(SPARC_NM sparc64-linux-gnu-nm REQUIRED)
find_program(SPARC_OBJDUMP sparc64-linux-gnu-objdump REQUIRED)
find_program(SPARC_OBJCOPY sparc64-linux-gnu-objcopy REQUIRED)
find_program(SPARC_SIZE sparc64-linux-gnu-size REQUIRED)
find_program(QEMU_SPARC qemu-sparc32plus)

# The one warning list for code built with the cross compiler.
set(KILN_TARGET_WARNINGS -Wall -Wextra -Werror -Wshadow -Wstrict-prototypes -Wundef
    -Wcast-align)

# Boot image objects.
# -fno-pic: this compiler makes position-independent code unless told not to.
# -mflat: no register-window save/restore in any routine.
# -mcpu=v7: no multiply or divide instructions (the compiler then calls .umul,
#  .div and friends, which boot images do not provide: target code avoids * / %
#  on variables).
set(SPARC_CFLAGS -m32 -mcpu=v7 -mflat -fno-pic -ffreestanding -fno-builtin -O2 -std=gnu99)
# Test programs for SPARC Linux.
set(SPARC_LINUX_CFLAGS -m32 -mcpu=v8 -O2)
# Bare-metal applications, register windows in use.
set(SPARC_BARE_CFLAGS -m32 -mcpu=v8 -O2 -ffreestanding -fno-pic -fno-builtin -std=gnu99)
set(SPARC_BARE_LDFLAGS -nostdlib -nostartfiles -static -no-pie -Wl,--build-id=none
    -Wl,-z,noexecstack)

function(_sparc_compile out_var)
    cmake_parse_arguments(A "" "" "SOURCES;INCLUDES;DEFINES;CFLAGS;PREFIX" ${ARGN})
    set(objs)
    foreach(src IN LISTS A_SOURCES)
        get_filename_component(abs ${src} ABSOLUTE)
        get_filename_component(base ${src} NAME)
        set(obj ${CMAKE_CURRENT_BINARY_DIR}/sparc/${A_PREFIX}/${base}.o)
        set(incs)
        foreach(i IN LISTS A_INCLUDES)
            get_filename_component(iabs ${i} ABSOLUTE)
            list(APPEND incs -I${iabs})
        endforeach()
        set(defs)
        foreach(d IN LISTS A_DEFINES)
            list(APPEND defs -D${d})
        endforeach()
        add_custom_command(OUTPUT ${obj}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/sparc/${A_PREFIX}
            COMMAND ${SPARC_CC} ${A_CFLAGS} ${KILN_TARGET_WARNINGS} ${incs} ${defs}
                -MD -MF ${obj}.d -c ${abs} -o ${obj}
            DEPENDS ${abs}
            DEPFILE ${obj}.d
            COMMENT "SPARC cc ${base}"
            VERBATIM)
        list(APPEND objs ${obj})
    endforeach()
    set(${out_var} ${objs} PARENT_SCOPE)
endfunction()

function(sparc_build name kind)
    cmake_parse_arguments(A "" "OUTPUT;SCRIPT" "SOURCES;INCLUDES;DEFINES;CFLAGS;LINK" ${ARGN})
    set(deps)
    foreach(o IN LISTS A_LINK)
        if(IS_ABSOLUTE ${o})
            list(APPEND deps ${o})
        endif()
    endforeach()
    if(kind STREQUAL "OBJECT")
        _sparc_compile(objs SOURCES ${A_SOURCES} INCLUDES ${A_INCLUDES}
            DEFINES ${A_DEFINES} CFLAGS ${SPARC_CFLAGS} ${A_CFLAGS} PREFIX ${name})
        add_custom_command(OUTPUT ${A_OUTPUT}
            COMMAND ${SPARC_LD} -m elf32_sparc -r -o ${A_OUTPUT} ${objs}
            DEPENDS ${objs}
            COMMENT "SPARC ld -r ${A_OUTPUT}"
            VERBATIM)
    elseif(kind STREQUAL "LINUX_PROGRAM")
        _sparc_compile(objs SOURCES ${A_SOURCES} INCLUDES ${A_INCLUDES}
            DEFINES ${A_DEFINES} CFLAGS ${SPARC_LINUX_CFLAGS} ${A_CFLAGS} PREFIX ${name})
        add_custom_command(OUTPUT ${A_OUTPUT}
            COMMAND ${SPARC_CC} -m32 -static -o ${A_OUTPUT} ${objs} ${A_LINK}
            DEPENDS ${objs} ${deps}
            COMMENT "SPARC link ${A_OUTPUT}"
            VERBATIM)
    elseif(kind STREQUAL "BARE_PROGRAM")
        _sparc_compile(objs SOURCES ${A_SOURCES} INCLUDES ${A_INCLUDES}
            DEFINES ${A_DEFINES} CFLAGS ${SPARC_BARE_CFLAGS} ${A_CFLAGS} PREFIX ${name})
        get_filename_component(script ${A_SCRIPT} ABSOLUTE)
        add_custom_command(OUTPUT ${A_OUTPUT}
            COMMAND ${SPARC_CC} -m32 ${SPARC_BARE_LDFLAGS} -T ${script} -o ${A_OUTPUT}
                ${objs} ${A_LINK}
            DEPENDS ${objs} ${deps} ${script}
            COMMENT "SPARC link ${A_OUTPUT}"
            VERBATIM)
    else()
        message(FATAL_ERROR "sparc_build: unknown kind ${kind}")
    endif()
    add_custom_target(${name} ALL DEPENDS ${A_OUTPUT})
endfunction()

function(sparc_object name)
    sparc_build(${name} OBJECT ${ARGN})
endfunction()

function(sparc_linux_program name)
    sparc_build(${name} LINUX_PROGRAM ${ARGN})
endfunction()
