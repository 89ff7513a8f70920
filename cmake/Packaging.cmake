# What the .deb holds, and how it is made. `make package` builds the win32
# module, the release programs and the man pages, then runs CPack here; last
# it zips the Windows package (voksfx_windows_zip, below).
#
#   /usr/bin/vokpack, /usr/bin/voksfx-headless
#   /usr/share/voksfx/voksfx.exe                 the module (from the win32 build)
#   /usr/share/voksfx/languages/                 the translations of vokpack --language
#   /usr/share/man/man1/vokpack.1.gz, voksfx-headless.1.gz
#   /usr/share/bash-completion/completions/vokpack, voksfx-headless
#   /usr/share/doc/voksfx/examples/              the example installers' sources
include(GNUInstallDirs)

# Installing never builds everything first: the package needs only the
# programs and pages that `make package` builds.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

install(TARGETS vokpack voksfx-headless RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The module comes from the win32 build; without it there is no package.
set(VOKSFX_MODULE_FILE "${VOKSFX_WIN32_DIR}/voksfx.exe")
install(CODE "
  if(NOT EXISTS \"${VOKSFX_MODULE_FILE}\")
    message(FATAL_ERROR \"${VOKSFX_MODULE_FILE} is missing: the package holds the win32 module, build it first (make win32, or make package)\")
  endif()")
install(FILES "${VOKSFX_MODULE_FILE}" DESTINATION ${CMAKE_INSTALL_DATADIR}/voksfx)
install(DIRECTORY "${CMAKE_SOURCE_DIR}/tools/vokpack/languages/"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/voksfx/languages FILES_MATCHING PATTERN "*.txt")

# Man pages: help2man turns each program's own --help text into its page,
# with the sections of docs/man/NAME.h2m added (examples, files, see also).
find_program(VOKSFX_HELP2MAN help2man)
find_program(VOKSFX_GZIP gzip)
set(voksfx_pages)
foreach(program vokpack voksfx-headless)
  set(page "${CMAKE_BINARY_DIR}/man/${program}.1")
  add_custom_command(OUTPUT "${page}.gz"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/man"
    COMMAND "${VOKSFX_HELP2MAN}" --no-info --no-discard-stderr
            --include "${CMAKE_SOURCE_DIR}/docs/man/${program}.h2m"
            --output "${page}" "$<TARGET_FILE:${program}>"
    COMMAND "${VOKSFX_GZIP}" -9nf "${page}"
    DEPENDS ${program} "${CMAKE_SOURCE_DIR}/docs/man/${program}.h2m"
    COMMENT "Man page ${program}(1)" VERBATIM)
  list(APPEND voksfx_pages "${page}.gz")
  install(FILES "${page}.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES "${CMAKE_SOURCE_DIR}/docs/completion/${program}"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endforeach()
add_custom_target(voksfx_man DEPENDS ${voksfx_pages})

install(DIRECTORY "${CMAKE_SOURCE_DIR}/examples/"
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        USE_SOURCE_PERMISSIONS)
install(FILES "${CMAKE_SOURCE_DIR}/README.md" DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The zip for vendors who build on Windows: the win32 vokpack.exe and
# voksfx.exe, the examples (each with a build.cmd) and docs/windows/README.txt.
add_custom_target(voksfx_windows_zip
  COMMAND "${CMAKE_COMMAND}" -DWIN32_DIR=${VOKSFX_WIN32_DIR} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DVERSION=${PROJECT_VERSION} -DSTAGE=${CMAKE_BINARY_DIR}/package/windows
          -DZIP=${CMAKE_BINARY_DIR}/package/voksfx-${PROJECT_VERSION}-windows.zip
          -P "${CMAKE_SOURCE_DIR}/cmake/WindowsZip.cmake"
  COMMENT "The Windows package" VERBATIM)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME voksfx)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "voksfx developers <voksfx@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-extracting installer module and its packer")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "vokpack writes archives and joins them with the 32-bit Windows module\nvoksfx.exe into self-extracting installers, and signs them;\nvoksfx-headless runs the installer session without a window.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "osslsigncode")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wine")
set(CPACK_STRIP_FILES TRUE)
# The programs know where the module is installed (vokpack --sfx without a
# path), so the package installs under the prefix they were built for:
# make package configures /usr.
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}/package")
include(CPack)

# dpkg -i of the package into a fresh root made by debootstrap. Skipped, with
# the reason, where the machine cannot make one or no package was built;
# `make test` builds the package first. Labelled so that it can be run alone:
#   ctest --test-dir build/host -L package
set(VOKSFX_PACKAGE_DIR "${CMAKE_SOURCE_DIR}/build/host-release/package" CACHE PATH
    "where make package leaves the .deb that the chroot test installs")
add_test(NAME package_chroot
  COMMAND bash "${CMAKE_SOURCE_DIR}/tests/package/chroot-test.sh" "${VOKSFX_PACKAGE_DIR}"
          "${CMAKE_SOURCE_DIR}/build/chroot-cache")
set_tests_properties(package_chroot PROPERTIES LABELS package SKIP_RETURN_CODE 77 TIMEOUT 1800)
