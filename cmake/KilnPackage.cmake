# SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
# The Debian package, built by scripts/package with `cpack -G DEB` from the
# same install rules as `cmake --install`, so that the package and an
# installed tree are one layout, and with the project's one version.

set(KILN_PACKAGE_MAINTAINER "Boot Kiln developers <boot-kiln@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

# The documents with the licence; Debian wants the copyright statement and
# a changelog there too, and the changelog's first entry must be this
# version.
set(KILN_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/boot-kiln)
install(FILES README.md bootkiln/INFO.md LICENSE DESTINATION ${KILN_DOC_DIR})
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog KILN_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT KILN_CHANGELOG_TOP MATCHES "^boot-kiln \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog does not begin with an entry for ${PROJECT_VERSION}: "
        "${KILN_CHANGELOG_TOP}")
endif()
set(KILN_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${KILN_CHANGELOG_GZ}
    COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${KILN_CHANGELOG_GZ}
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
    VERBATIM)
add_custom_target(kiln_changelog ALL DEPENDS ${KILN_CHANGELOG_GZ})
install(FILES packaging/copyright ${KILN_CHANGELOG_GZ} DESTINATION ${KILN_DOC_DIR})
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
    RENAME boot-kiln)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME boot-kiln)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "boot PROM images for 32-bit SPARC processors")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KILN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries from the programs themselves; the cross toolchain because
# bootkiln runs it to assemble and link every image.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gcc-sparc64-linux-gnu, binutils-sparc64-linux-gnu")
# The lines below the summary, which comes first by itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Boot Kiln prepares boot PROM images for SPARC processors of the ERC32,
AGGA4 and ORVA families. bootkiln reads the application's ELF files,
compresses their sections, adds start-up code, a boot loader and a
plug-and-play scanner, and links the image with the SPARC cross
toolchain; bootkiln --info reports on an image and verifies it.
kilnpanel is its desktop front end: a form for the clock, memory, UART
and boot options that runs bootkiln and shows the image it built.")
include(CPack)
