# Building code for the 32-bit big-endian SPARC target with Debian's cross
# compiler. Two kinds of product:
#   sparc_object(NAME OUTPUT file.o SOURCES ... [INCLUDES ...] [DEFINES ...])
#       a relocatable object for boot images: each source compiled with the
#       freestanding flags below, the results combined with ld -r.
#   sparc_linux_program(NAME OUTPUT file SOURCES ... [INCLUDES ...] [DEFINES ...]
#                       [CFLAGS ...])
#       a static 32-bit SPARC Linux program, for tests run under qemu-sparc32plus.

find_program(SPARC_CC sparc64-linux-gnu-gcc REQUIRED)
find_program(SPARC_LD sparc64-linux-gnu-ld REQUIRED)
find_program(SPARC_NM sparc64-linux-gnu-nm REQUIRED)
find_program(SPARC_OBJDUMP sparc64-linux-gnu-objdump REQUIRED)
find_program(SPARC_OBJCOPY sparc64-linux-gnu-objcopy REQUIRED)
find_program(SPARC_SIZE sparc64-linux-gnu-size REQUIRED)
find_program(QEMU_SPARC qemu-sparc32plus)

# -fno-pic: this compiler makes position-independent code unless told not to.
# -mflat: no register-window save/restore in any routine.
# -mcpu=v7: no multiply or divide instructions (the compiler then calls .umul,
#  .div and friends, which boot images do not provide: target code avoids * / %
#  on variables).
set(SPARC_CFLAGS -m32 -mcpu=v7 -mflat -fno-pic -ffreestanding -fno-builtin -O2
    -Wall -Wextra -Werror -std=gnu99)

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
            COMMAND ${SPARC_CC} ${A_CFLAGS} ${incs} ${defs} -MD -MF ${obj}.d -c ${abs} -o ${obj}
            DEPENDS ${abs}
            DEPFILE ${obj}.d
            COMMENT "SPARC cc ${base}"
            VERBATIM)
        list(APPEND objs ${obj})
    endforeach()
    set(${out_var} ${objs} PARENT_SCOPE)
endfunction()

function(sparc_object name)
    cmake_parse_arguments(A "" "OUTPUT" "SOURCES;INCLUDES;DEFINES;CFLAGS" ${ARGN})
    _sparc_compile(objs SOURCES ${A_SOURCES} INCLUDES ${A_INCLUDES}
        DEFINES ${A_DEFINES} CFLAGS ${SPARC_CFLAGS} ${A_CFLAGS} PREFIX ${name})
    add_custom_command(OUTPUT ${A_OUTPUT}
        COMMAND ${SPARC_LD} -m elf32_sparc -r -o ${A_OUTPUT} ${objs}
        DEPENDS ${objs}
        COMMENT "SPARC ld -r ${A_OUTPUT}"
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${A_OUTPUT})
endfunction()

function(sparc_linux_program name)
    cmake_parse_arguments(A "" "OUTPUT" "SOURCES;INCLUDES;DEFINES;CFLAGS" ${ARGN})
    _sparc_compile(objs SOURCES ${A_SOURCES} INCLUDES ${A_INCLUDES}
        DEFINES ${A_DEFINES} CFLAGS -m32 -mcpu=v8 -O2 -Wall -Wextra ${A_CFLAGS}
        PREFIX ${name})
    add_custom_command(OUTPUT ${A_OUTPUT}
        COMMAND ${SPARC_CC} -m32 -static -o ${A_OUTPUT} ${objs}
        DEPENDS ${objs}
        COMMENT "SPARC link ${A_OUTPUT}"
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${A_OUTPUT})
endfunction()
