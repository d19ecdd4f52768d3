# SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
# The one warning list for host code.
function(kiln_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
        -Wno-unused-parameter)
endfunction()
